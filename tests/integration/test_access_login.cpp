// From a typed address to the dispense queue against the simulator: the manual connect,
// the hand-over by UsePIN, the outlet map and user list asked for until they come, and
// logging in on the PIN page. Runs inside the isolation wrapper (scripts/netisolate).
#include "client/access/getpin.h"
#include "client/access/waitserver.h"
#include "client/core/settings/inifile.h"
#include "tests/access/accessfixture.h"
#include "tests/support/deadline.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using lb::PageKind;
using lb::Tf_RequestPIN;
using lb::Tf_Wait4Server;
using lbtest::LbSimProcess;

class Login : public lbtest::AccessFixture {
protected:
    // A client in manual mode whose operator types the simulator's address and port and
    // presses Connect. The remembered server is one that is not there.
    lb::Tdm& connectByHand(LbSimProcess& sim, const QString& operatorPin = {})
    {
        // The settings are written before start() so the client reads them when it starts.
        // AutoConnect=0 keeps it from connecting by itself, so only the typed values can reach the
        // simulator.
        writeSettings("[Client]\r\nAutoConnect=0\r\nAddress=127.0.0.1\r\nPort=1\r\n");
        lb::Tdm& t = start(QStringLiteral("1"));
        // Set before Connect is pressed, so the PIN is already there when the PIN page comes up.
        t.OperatorPIN = operatorPin;
        Tf_Wait4Server* p = page<Tf_Wait4Server>();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void. On a missing page the caller's own page check then fails.
        EXPECT_NE(p, nullptr);
        if (!p)
            return t;
        // keyClicks appends to what the field holds, and the page may already show the remembered
        // address. Clearing first makes the typed text the whole value.
        p->eAddr->clear();
        QTest::keyClicks(p->eAddr, "127.0.0.1");
        p->ePort->clear();
        QTest::keyClicks(p->ePort, QString::number(sim.port()));
        // The click is what passes the typed address and port to the data module. It only starts
        // the connection, so callers wait for Connected themselves.
        QTest::mouseClick(p->sbConnect, Qt::LeftButton);
        return t;
    }

    // The times at which the simulator logs the first `count` lines that match (a line
    // already logged counts as arriving now).
    static QList<qint64> arrivals(LbSimProcess& sim, const QString& prefix, int count)
    {
        // Times are measured from this call. A matching line that was logged earlier is therefore
        // found at once and gets a time near zero.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> times;
        int from = 0;
        while (times.size() < count) {
            // A negative result ends the loop, so fewer than count times come back and the
            // caller's size check fails.
            const int line = sim.waitForLine(prefix, from);
            if (line < 0)
                break;
            times << clock.elapsed();
            // Searching from the next line keeps one log line from being counted twice.
            from = line + 1;
        }
        return times;
    }

    // Only the gaps between arrivals are checked, not the first time, which may be near zero. For
    // example, arrivals at 5, 1010 and 2020 ms give gaps of 1005 and 1010, and both lie inside
    // 700..1800.
    static void expectOnceASecond(const QList<qint64>& times)
    {
        for (qsizetype i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i] - times[i - 1], 700) << i;
            EXPECT_LT(times[i] - times[i - 1], 1800) << i;
        }
    }
};

TEST_F(Login, ManualModeConnectsToTheTypedAddressAndPort)
{
    LB_REQUIRE_ISOLATION();
    LbSimProcess sim({"--use-pin", "1"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = connectByHand(sim);
    Tf_Wait4Server* p = page<Tf_Wait4Server>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(t.ServerAddress, "127.0.0.1");
    EXPECT_EQ(t.ServerPort, QString::number(sim.port()));
    // On failure the whole simulator log is printed to show how far the exchange got.
    ASSERT_TRUE(wait([&] { return t.Connected; })) << sim.lines().join('\n').toStdString();
    EXPECT_FALSE(p->sbConnect->isEnabled());
    EXPECT_TRUE(p->LocatingServerLabel->isHidden());  // nothing was searched for
    EXPECT_EQ(p->Listner->state(), QAbstractSocket::UnconnectedState);
    ASSERT_TRUE(waitForPage(PageKind::RequestPIN));
    // Exactly two pages were built, so nothing came between the connect page and the PIN page.
    EXPECT_EQ(built, (QList<PageKind>{PageKind::Wait4Server, PageKind::RequestPIN}));

    // Both objects are destroyed before the file is read, so the check sees what the client left
    // on disk.
    window.reset();
    tdm.reset();
    lb::IniFile ini(dir.filePath("LbRemote.ini"));
    EXPECT_EQ(ini.readString("Client", "Address"), "127.0.0.1");
    EXPECT_EQ(ini.readString("Client", "Port"), QString::number(sim.port()));
    // Manual mode is still remembered.
    EXPECT_EQ(ini.readString("Client", "AutoConnect"), "0");
}

TEST_F(Login, TheSettingsAreAskedForOnceASecondUntilTheyCome)
{
    LB_REQUIRE_ISOLATION();
    LbSimProcess sim({"--use-pin", "1", "--unanswered", "6:2"});  // the third request is answered
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = connectByHand(sim);
    // The simulator logs "6WS-7" as the settings request. Three arrivals means the two unanswered
    // requests plus the answered one.
    const QList<qint64> times = arrivals(sim, "recv 6WS-7", 3);
    ASSERT_EQ(times.size(), 3) << sim.lines().join('\n').toStdString();
    expectOnceASecond(times);
    ASSERT_TRUE(waitForPage(PageKind::RequestPIN));
    EXPECT_EQ(t.SystemSettings->recordCount(), 1);
    // All the repeats went over the first connection; none came from reconnecting.
    EXPECT_EQ(sim.lines().filter(QRegularExpression("^accept")).size(), 1);  // one connection throughout
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(Login, APortTypedWhileWaitingIsRefusedAsAnErrorAndTheChecksStop)
{
    LB_REQUIRE_ISOLATION();
    // Requests with code 6 stay unanswered far longer than the test runs.
    LbSimProcess sim({"--use-pin", "1", "--unanswered", "6:1000"});  // settings never come
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = connectByHand(sim);
    Tf_Wait4Server* p = page<Tf_Wait4Server>();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(wait([&] { return t.Connected; }));
    EXPECT_TRUE(p->ePort->isEnabled());  // manual mode: still editable
    p->ePort->clear();
    QTest::keyClicks(p->ePort, "50138");

    // Typing into the port field while the socket is open is refused with an error dialog. It is
    // not refused by disconnecting.
    ASSERT_TRUE(wait([&] { return !dialogs.calls.isEmpty(); }));
    EXPECT_EQ(dialogs.texts("error"), QStringList{"Cannot change the port while the connection is not closed"});
    EXPECT_FALSE(p->ConnectCheck->isActive());
    // Nothing more is asked: what is queued runs, and no timer is left to ask again.
    const qsizetype requests = sim.lines().filter(QRegularExpression("^recv 6")).size();
    lbtest::runQueuedEvents();
    EXPECT_FALSE(p->ConnectCheck->isActive());
    EXPECT_FALSE(p->NextPort->isActive());
    EXPECT_EQ(sim.lines().filter(QRegularExpression("^recv 6")).size(), requests);
    // The refusal leaves the page and the connection as they were.
    EXPECT_EQ(page<Tf_Wait4Server>(), p);
    EXPECT_TRUE(t.Connected);
}

TEST_F(Login, WithPinsOnAWrongPinFlashesAndTheRightOneLogsIn)
{
    LB_REQUIRE_ISOLATION();
    LbSimProcess sim({"--use-pin", "1"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = connectByHand(sim);
    ASSERT_TRUE(waitForPage(PageKind::RequestPIN)) << sim.lines().join('\n').toStdString();
    // The PIN page comes as soon as the settings are there, outlet map or not.
    EXPECT_EQ(t.ReelData->recordCount(), 0);
    // No outlet map request, code 5, appears in the simulator log.
    EXPECT_LT(sim.waitForLine("recv 5", 0, 0), 0);

    Tf_RequestPIN* p = page<Tf_RequestPIN>();
    ASSERT_NE(p, nullptr);
    // The PIN field is enabled only once the user list is there, as the next two checks confirm.
    ASSERT_TRUE(wait([&] { return p->ePin->isEnabled(); }));
    EXPECT_GE(sim.waitForLine("recv 7WS-7", 0, 0), 0);
    EXPECT_EQ(t.Users->recordCount(), 4);

    // The fixture clock drives the flash. A wrong entry at 5000 must stop flashing by 6501, that
    // is 1501 ms later.
    now = 5000;
    // The fourth digit triggers the check. A wrong PIN clears the field and adds " !" to the
    // prompt.
    QTest::keyClicks(p->ePin, "9999");
    EXPECT_TRUE(p->flashing());
    EXPECT_EQ(p->ePin->text(), "");
    EXPECT_EQ(p->lbRequestPIN->text(), "Enter 4 digit PIN now !");
    now = 6501;
    ASSERT_TRUE(wait([&] { return !p->flashing(); }));
    EXPECT_EQ(p->lbRequestPIN->text(), "Enter 4 digit PIN now");

    // A right PIN logs in as the fourth digit is typed, so OperatorPIN is set without any waiting.
    QTest::keyClicks(p->ePin, "4321");
    EXPECT_EQ(t.OperatorPIN, "4321");
    EXPECT_EQ(t.Messages.StatusMessages.last(), "Bob Lube is now logged in.");
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(Login, WithPinsOffTheOutletMapIsAskedForOnceASecondUntilItArrives)
{
    LB_REQUIRE_ISOLATION();
    LbSimProcess sim({"--use-pin", "0", "--unanswered", "5:2"});  // the third request is answered
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = connectByHand(sim);
    // Waiting for the settings first means the times of the map requests are measured from there.
    ASSERT_TRUE(wait([&] { return t.SystemSettings->recordCount() == 1; }));
    const QList<qint64> times = arrivals(sim, "recv 5WS-7", 3);
    ASSERT_EQ(times.size(), 3) << sim.lines().join('\n').toStdString();
    expectOnceASecond(times);

    ASSERT_TRUE(waitForPage(PageKind::DispenseList)) << sim.lines().join('\n').toStdString();
    EXPECT_EQ(t.ReelData->recordCount(), 12);
    // With PINs off, the PIN page is never built.
    EXPECT_EQ(built, (QList<PageKind>{PageKind::Wait4Server, PageKind::DispenseList}));
    // Exactly three map requests were made, so the asking stopped once the map arrived.
    EXPECT_EQ(sim.lines().filter(QRegularExpression("^recv 5")).size(), 3);
}

TEST_F(Login, ThePinPageAsksForTheUserListOnceASecondAndARememberedPinLogsInWhenItComes)
{
    LB_REQUIRE_ISOLATION();
    LbSimProcess sim({"--use-pin", "1", "--unanswered", "7:2"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = connectByHand(sim, QStringLiteral("1234"));  // as given by the command line
    ASSERT_TRUE(waitForPage(PageKind::RequestPIN));
    Tf_RequestPIN* p = page<Tf_RequestPIN>();
    ASSERT_NE(p, nullptr);
    // The remembered PIN is shown, but the field stays disabled until the user list comes.
    EXPECT_FALSE(p->ePin->isEnabled());
    EXPECT_EQ(p->ePin->text(), "1234");

    const QList<qint64> times = arrivals(sim, "recv 7WS-7", 3);
    ASSERT_EQ(times.size(), 3) << sim.lines().join('\n').toStdString();
    expectOnceASecond(times);
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
    EXPECT_EQ(t.OperatorPIN, "1234");
    // contains rather than last(), since other status messages may follow the login.
    EXPECT_TRUE(t.Messages.StatusMessages.contains("Ann Fitter is now logged in."));
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

}  // namespace
