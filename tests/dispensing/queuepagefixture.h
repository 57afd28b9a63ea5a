#pragma once

// The queue page in a main window, with a peer on loopback that receives the client's
// requests (run the tests inside scripts/netisolate, as ctest does) and the server's
// reports fed through the data module's receive path.

#include "client/core/clock.h"
#include "client/core/data.h"
#include "client/core/dataparts.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/dispensing/entrybuffer.h"
#include "client/dispensing/fillcontrol.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/pagetestbed.h"
#include "tests/dispensing/queuepagedriver.h"
#include "tests/support/deadline.h"

#include <QHeaderView>
#include <QTcpServer>
#include <QTcpSocket>

namespace lbtest {

class QueuePage : public PageTestBed {
protected:
    static constexpr int waitMs = lbtest::ConditionDeadlineMs;
    quint32 clockMs = 1000;
    int savedDelay = lb::AutoLogoutDelay;
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray pending;
    QStringList lines;  // what the peer received, one request line each

    void SetUp() override
    {
        lb::setClockForTesting([this] { return clockMs; });
        ASSERT_NO_FATAL_FAILURE(PageTestBed::SetUp());
        tdm->OperatorPIN = QStringLiteral("1234");
        lb::Tf_DispenseList::setLastMousePosition({0, 0});
    }

    void TearDown() override
    {
        PageTestBed::TearDown();
        lb::setClockForTesting({});
        lb::AutoLogoutDelay = savedDelay;
    }

    // --- The data module's state -------------------------------------------------------
    void addReels(const QList<int>& reels)
    {
        for (int reel : reels)
            addReel(reel, QStringLiteral("SAE 30"), 200);
    }

    // Prompts "Job", "Rego", "Odo" and "Tech", shown as the flags say.
    void useSettings(bool p1, bool p2, bool p3, bool p4)
    {
        Prompts p;
        p.use[0] = p1;
        p.use[1] = p2;
        p.use[2] = p3;
        p.use[3] = p4;
        setSettings(p);
    }

    // The reel has a fill of this client outstanding, started from no entry of the queue.
    void holdReel(int reel)
    {
        tdm->changeFills([&](lb::FillBook& fills) { fills.request(reel, 0, {}); });
    }

    // An entry at the end of the queue, the first entry current.
    void addEntry(const QString& grade, int reel, double qty, const QString& p1 = {}, bool done = false)
    {
        addQueueEntry(grade, reel, qty, {p1}, done);
        tdm->DispenseQueue->first();
    }

    QVariant entry(int row, const char* field) const { return tdm->DispenseQueue->valueAt(row, field); }

    QStringList grades() const
    {
        QStringList out;
        for (int r = 0; r < tdm->DispenseQueue->recordCount(); ++r)
            out << entry(r, "Grade").toString();
        return out;
    }

    // --- The window and the page ---------------------------------------------------------
    lb::Tf_DispenseList& open()
    {
        if (!mainWindow)
            startMainWindow(queuePageOnly);
        mainWindow->LoadPage(lb::PageKind::DispenseList);
        QCoreApplication::processEvents();
        auto* page = qobject_cast<lb::Tf_DispenseList*>(mainWindow->CurrentPage);
        EXPECT_NE(page, nullptr);
        return *page;
    }

    // The page code requested since the last call, -1 for none; the request is dropped
    // so that the page stays.
    int takeRequest()
    {
        if (!mainWindow->DelayedFormShow->isActive())
            return -1;
        mainWindow->DelayedFormShow->stop();
        return mainWindow->DelayedFormShow->Tag;
    }

    static void clickTitle(lb::Tf_DispenseList& page, int column)
    {
        QHeaderView* titles = page.FillQ->horizontalHeader();
        const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2, titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
    }

    // What the entry page will show: grade, reel, quantity and prompt 1.
    static QStringList bufferedEntry()
    {
        const lb::DispenseEntryBuffer& buffer = lb::EntryBuffer();
        return {buffer.Grade, buffer.Reel, buffer.Qty, buffer.P1};
    }

    static std::pair<bool, bool> startStop(lb::Tf_DispenseList& page)
    {
        return {page.b2->isEnabled(), page.b3->isEnabled()};
    }

    // Connected, with a queue of "SAE 30" on reel 3 and "ATF" on reel 5 and Start clicked on
    // the first entry; the server has not answered yet.
    lb::Tf_DispenseList& startFirstOfTwoEntries()
    {
        connectPeer();
        addReels({3, 5});
        addEntry("SAE 30", 3, 1);
        addEntry("ATF", 5, 2);
        lb::Tf_DispenseList& page = open();
        click(page.b2);
        return page;
    }

    // A server's message, fed as the socket would deliver it.
    void report(const QByteArray& message) { lb::dataModuleParts(*tdm).connection.feed(message + "\r\n"); }

    // --- The peer on loopback --------------------------------------------------------------
    void connectPeer()
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        tdm->ServerAddress = QStringLiteral("127.0.0.1");
        tdm->ServerPort = QString::number(server.serverPort());
        tdm->Connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tdm->Connected && server.hasPendingConnections(); }, waitMs));
        peer = server.nextPendingConnection();
        waitForLines(1);  // the system settings request that follows every connection
    }

    void readPeer()
    {
        pending += peer->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\r\n")) >= 0) {
            lines << QString::fromLatin1(pending.left(end));
            pending.remove(0, end + 2);
        }
    }

    bool waitForLines(int count)
    {
        return QTest::qWaitFor(
            [&] {
                readPeer();
                return lines.size() >= count;
            },
            waitMs);
    }

    // The FillData record of a fill or cancel request line.
    static QStringList fillRecord(const QString& line)
    {
        lb::DataSet fill(QStringLiteral("FillData"), lb::fillDataFields());
        fill.open();
        fill.loadFromPacket(line.mid(1).toLatin1());
        EXPECT_EQ(fill.recordCount(), 1);
        QStringList values;
        for (const char* field : {"PIN", "Grade", "Outlet", "P1", "P2", "P3", "P4", "Qty", "Wait"})
            values << fill.asText(field);
        return values;
    }

    QString lastStatus() const { return tdm->Messages.StatusMessages.last(); }
};

}  // namespace lbtest
