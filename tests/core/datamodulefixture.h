#pragma once

// The data module without a connection, created in a folder of its own with a scripted
// clock, dialogs and status line; helpers feed it server messages and queue entries.
#include "client/core/clock.h"
#include "client/core/data.h"
#include "client/core/dataparts.h"
#include "client/core/journal/dispensejournal.h"
#include "client/shell/pagecodes.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "tests/support/recordingstatusline.h"
#include "tests/support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lbtest {

using lb::DataSet;
using lb::RecordId;
using lb::Tdm;

class DataModule : public ::testing::Test {
protected:
    QTemporaryDir dir;
    lbtest::ScriptedDialogs dialogs;
    lbtest::RecordingStatusLine statusLine;
    QList<int> pages;  // the pages the shell would show for the data module's events
    QStringList errors;
    quint32 clockMs = 4242;
    QDateTime now{QDate(2024, 3, 9), QTime(14, 5, 7)};
    QLocale savedLocale;
    std::optional<int> packetStallMs = 60000;  // unset: the settings' PacketStallSeconds
    std::unique_ptr<Tdm> tdm;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        lb::setClockForTesting([this] { return clockMs; });
    }

    void TearDown() override
    {
        tdm.reset();
        lb::setClockForTesting({});
        QLocale::setDefault(savedLocale);
    }

    lb::DataModuleEnvironment environment(const QStringList& arguments)
    {
        lb::DataModuleEnvironment env;
        env.programFolder = dir.path();
        env.arguments = arguments;
        env.computerName = QStringLiteral("WS-7");
        env.dialogs = &dialogs;
        env.connectionLost = [this] { pages << lb::PageCode::ConnectionLost; };
        env.reportError = [this](const QString& text) { errors << text; };
        env.localNow = [this] { return now; };
        env.packetStallMs = packetStallMs;
        return env;
    }

    Tdm& create(const QStringList& arguments = {QStringLiteral("Lb_Clnt")})
    {
        tdm = std::make_unique<Tdm>(environment(arguments));
        tdm->Messages.setStatusLine(&statusLine);
        return *tdm;
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void addEntry(int reel, bool started, bool finished, const QString& grade = QStringLiteral("SAE30"))
    {
        DataSet* q = tdm->DispenseQueue;
        q->append();
        q->setValue(QStringLiteral("Grade"), grade);
        q->setValue(QStringLiteral("Reel"), reel);
        q->setValue(QStringLiteral("Qty"), 10.0);
        q->setValue(QStringLiteral("Started"), started);
        q->setValue(QStringLiteral("Finished"), finished);
        q->post();
    }

    QVariant entry(int position, const QString& field) const
    {
        return tdm->DispenseQueue->valueAt(position, field);
    }

    // The fill of the entry at the position went out to its reel, as Start on the queue
    // page leaves it: the data module knows the entry and the reel is active.
    void requestFill(int position)
    {
        const int reel = entry(position, "Reel").toInt();
        std::array<QString, 4> prompts;
        for (int i = 0; i < 4; ++i)
            prompts[static_cast<size_t>(i)] = entry(position, qPrintable(QStringLiteral("P%1").arg(i + 1))).toString();
        const lb::FillRecord record =
            lb::fillRecord(*tdm->Users, *tdm->ReelData, tdm->QueueFile, [this](const QString& text) { errors << text; },
                           tdm->OperatorPIN, reel, entry(position, "Grade").toString(), entry(position, "Qty").toDouble(), prompts);
        tdm->changeFills([&](lb::FillBook& fills) { fills.request(reel, tdm->DispenseQueue->recordIdAt(position), record); });
    }

    // The queue entry whose fill on the reel is outstanding, while it is in the queue.
    std::optional<lb::RecordId> runningEntry(int reel) const
    {
        for (const lb::Fill& f : tdm->fillBook().fills())
            if (f.reel == reel && f.outstanding() && tdm->DispenseQueue->positionOfRecord(f.entry) >= 0)
                return f.entry;
        return std::nullopt;
    }

    // An entry at the end whose fill runs: requested, and the server has reported it started.
    void addRunningEntry(int reel, const QString& grade = QStringLiteral("SAE30"))
    {
        addEntry(reel, true, false, grade);
        requestFill(tdm->DispenseQueue->recordCount() - 1);
        std::optional<lb::Fill> answered;
        tdm->changeFills([&](lb::FillBook& fills) { answered = fills.answer(true, clockMs); });
        ASSERT_TRUE(answered);
    }

    static QByteArray settingsPacket(const QString& units)
    {
        DataSet s(QStringLiteral("SystemSettings"), lb::systemSettingsFields());
        s.open();
        s.append();
        s.setValue(QStringLiteral("UsePIN"), true);
        s.setValue(QStringLiteral("Units"), units);
        s.post();
        return s.toPacket();
    }

    static QByteArray reelPacket(const QList<int>& reels)
    {
        DataSet s(QStringLiteral("ReelData"), lb::reelDataFields());
        s.open();
        for (int reel : reels) {
            s.append();
            s.setValue(QStringLiteral("Reel"), reel);
            s.setValue(QStringLiteral("Tank"), QStringLiteral("SAE30"));
            s.setValue(QStringLiteral("MaxQty"), 200.0);
            s.setValue(QStringLiteral("Scalefactor"), 1.0);
            s.post();
        }
        return s.toPacket();
    }

    void receive(const QByteArray& bytes) { lb::dataModuleParts(*tdm).connection.feed(bytes); }
};

}  // namespace lbtest
