#pragma once

// A data module wired to a test's own surroundings, for tests over real loopback TCP
// (run inside scripts/netisolate like every socket test).

#include "client/core/clock.h"
#include "client/core/data.h"
#include "client/shell/pagecodes.h"
#include "tests/support/lbsimprocess.h"
#include "tests/support/deadline.h"
#include "tests/support/recordingstatusline.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace lbtest {

class ClientFixture : public ::testing::Test {
protected:
    static constexpr int waitMs = lbtest::ConditionDeadlineMs;

    QTemporaryDir dir;
    RecordingStatusLine statusLine;
    QList<int> pages;  // the pages the shell would show for the data module's events
    QStringList errors;
    quint32 ticks = 0;
    std::unique_ptr<lb::Tdm> tdm;
    int connectTimeoutMs = lb::DataModuleEnvironment{}.connectTimeoutMs;  // for the next create()
    std::optional<int> packetStallMs;  // for the next create(); unset: the settings'
    QStringList arguments{QStringLiteral("Lb_Clnt")};  // the command line of the next create()
    // Runs after the page for a lost connection is recorded (a test's main window, say).
    std::function<void(int)> onPageRequest;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Every reading of the clock is one millisecond later than the one before.
        lb::setClockForTesting([this] { return ++ticks; });
    }

    void TearDown() override
    {
        tdm.reset();
        lb::setClockForTesting({});
    }

    lb::Tdm& create(const QString& port)
    {
        tdm.reset();
        lb::DataModuleEnvironment env;
        env.programFolder = dir.path();
        env.arguments = arguments;
        env.computerName = QStringLiteral("WS-7");
        env.connectionLost = [this] {
            pages << lb::PageCode::ConnectionLost;
            if (onPageRequest)
                onPageRequest(lb::PageCode::ConnectionLost);
        };
        env.reportError = [this](const QString& text) { errors << text; };
        env.connectTimeoutMs = connectTimeoutMs;
        env.packetStallMs = packetStallMs;
        tdm = std::make_unique<lb::Tdm>(env);
        tdm->Messages.setStatusLine(&statusLine);
        tdm->ServerAddress = QStringLiteral("127.0.0.1");
        tdm->ServerPort = port;
        return *tdm;
    }

    // A data module connected to a running simulator, with its system settings.
    lb::Tdm& connectTo(LbSimProcess& sim)
    {
        lb::Tdm& t = create(QString::number(sim.port()));
        t.Connect();
        EXPECT_TRUE(wait([&] { return t.Connected; })) << sim.errorOutput().toStdString();
        return t;
    }

    static bool wait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, waitMs); }

    // The demo's batch of five entries on reels 1, 3, 5, 6 and 9.
    static QString sampleBatch() { return QStringLiteral(LB_ASSETS_DIR "/demo/SampleBatch.xml"); }
};

}  // namespace lbtest
