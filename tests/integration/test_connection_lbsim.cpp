// The data module against the simulator over loopback TCP: reconnections, a large user
// list, and malformed packets; and the simulator program itself: its command line and
// its answer to discovery.
#include "client/core/connection/protocol.h"
#include "client/core/data.h"
#include "client/core/dataparts.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillrequests.h"
#include "tests/dispensing/queueentry.h"
#include "tests/integration/clientfixture.h"
#include "tests/support/deadline.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

using lb::Tdm;
using SimConnection = lbtest::ClientFixture;

TEST_F(SimConnection, EveryConnectionAsksForTheSettingsAndKeepsTheDataSets)
{
    // The simulator closes the connection after its first answer, here the settings.
    lbtest::LbSimProcess sim({"--close-after", "1"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    Tdm& t = connectTo(sim);
    ASSERT_TRUE(wait([&] { return !pages.isEmpty(); }));  // closed after the settings
    EXPECT_EQ(pages, QList<int>{2000});
    EXPECT_FALSE(t.Connected);
    EXPECT_EQ(t.SystemSettings->recordCount(), 1);
    const QString port = QString::number(sim.port());
    // mid(1) skips the first status message, the default-server line.
    EXPECT_EQ(t.Messages.StatusMessages.mid(1),
              (QStringList{"Connected to: 127.0.0.1:" + port, "Retrieved System Settings",
                           "Disconnected from: 127.0.0.1:" + port}));

    t.Connect();
    ASSERT_TRUE(wait([&] { return pages.size() == 2; }));
    const QRegularExpression request(QStringLiteral("^recv 6WS-7"));
    const int first = sim.waitForLine(request);
    ASSERT_GE(first, 0);
    // The second connection sent its own settings request, logged after the first one.
    EXPECT_GT(sim.waitForLine(request, first + 1), first);
    // The second answer replaced the settings instead of adding a record, so there is still one.
    EXPECT_EQ(t.SystemSettings->recordCount(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SimConnection, ALargeUserListArrivesWhole)
{
    // Each list is run once: with packets whole, and with packets sent in 3000-byte pieces with a
    // pause between them.
    const QStringList modes[] = {{}, {"--split-packets", "3000", "--split-pause", "1"}};
    for (const QStringList& mode : modes) {
        // 3200 extra users plus the site's own 4 give the 3204 records checked below.
        lbtest::LbSimProcess sim(QStringList{"--big-users", "3200"} + mode);
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        t.RequestUserList();
        ASSERT_TRUE(wait([&] { return t.Users->recordCount() > 0; }));
        EXPECT_EQ(t.Users->recordCount(), 3204);
        // locate moves the current record, so the asText call below reads the located user.
        EXPECT_TRUE(t.Users->locate({"PIN"}, {4199}));
        EXPECT_EQ(t.Users->asText("Name"), "User 3200");
        // More than 100 KiB is over twelve reads of at most 8096 bytes (102400 / 8096 ≈ 12.6), so
        // the packet has to be put back together across reads.
        EXPECT_GT(t.Users->toPacket().size(), 100 * 1024);
        EXPECT_EQ(statusLine.statusText(), "Retrieved User List");
        // The module is destroyed each round, so the next connectTo builds a fresh one for the
        // next simulator.
        tdm.reset();
    }
}

TEST_F(SimConnection, MalformedPacketsLeaveTheDataSetsOpenAndEmpty)
{
    // What a good outlet map left behind must go as well.
    lb::DataSet good(QStringLiteral("ReelData"), lb::reelDataFields());
    // A well-formed one-reel outlet map is built locally. The reply code "5" is put in front, so
    // it can be fed to the module as if the server had sent it.
    good.open();
    good.appendRecord({1, 1, 1, QStringLiteral("Old"), 10.0, 1.0});
    const QByteArray goodMap = "5" + good.toPacket();

    // Each kind of malformed answer gets its own simulator and its own module.
    for (const char* kind : {"field", "value", "xml"}) {
        SCOPED_TRACE(kind);
        lbtest::LbSimProcess sim({"--bad-kind", kind});
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        // Three messages: default server, connected, and the error from the malformed settings.
        ASSERT_TRUE(wait([&] { return t.Messages.StatusMessages.size() >= 3; }));
        // Feeding the good map gives ReelData a record for the malformed map to clear.
        lb::dataModuleParts(t).connection.feed(goodMap);
        ASSERT_EQ(t.ReelData->recordCount(), 1);
        t.RequestOutletMap();
        t.RequestUserList();
        ASSERT_TRUE(wait([&] { return t.Messages.StatusMessages.size() >= 6; }));
        // mid(2) skips the default-server and connected lines. What remains is the settings error,
        // the local map, the bad map and the bad user list.
        const QStringList posted = t.Messages.StatusMessages.mid(2);
        ASSERT_EQ(posted.size(), 4) << posted.join('\n').toStdString();
        EXPECT_TRUE(posted[0].startsWith("SystemSettings: ")) << posted[0].toStdString();
        EXPECT_TRUE(posted[1].startsWith("Retrieved Outlet Map")) << posted[1].toStdString();  // the local one
        EXPECT_TRUE(posted[2].startsWith("ReelData: ")) << posted[2].toStdString();
        EXPECT_TRUE(posted[3].startsWith("Users: ")) << posted[3].toStdString();
        // Each malformed packet leaves its data set open and empty. Even ReelData's record from
        // the good map is gone.
        for (lb::DataSet* set : {t.SystemSettings, t.ReelData, t.Users}) {
            EXPECT_TRUE(set->isOpen()) << set->name().toStdString();
            EXPECT_EQ(set->recordCount(), 0) << set->name().toStdString();
        }
        // A malformed packet does not end the connection.
        EXPECT_TRUE(t.Connected);
        EXPECT_TRUE(errors.isEmpty());
        tdm.reset();
    }
}

// A packet the server cut off is dropped once the server has been silent for the stall
// time, and the data set keeps what it had; the next message is read again.
TEST_F(SimConnection, AHalfPacketIsDroppedAfterTheStallAndTheNextMessageIsRead)
{
    // The stall time is set before connecting, so the module being built uses it.
    packetStallMs = 1500;  // far beyond any pause of the server between the pieces of a packet
    lbtest::LbSimProcess sim({"--bad-kind", "cut"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    Tdm& t = connectTo(sim);
    // The simulator has sent its settings answer, which is cut in this mode.
    ASSERT_GE(sim.waitForLine("send 6"), 0);
    // Counts the status messages that report a dropped, unfinished packet.
    const auto dropped = [&] { return t.Messages.StatusMessages.filter(lb::protocol::unfinishedPacketText()).size(); };
    ASSERT_TRUE(wait([&] { return dropped() == 1; })) << t.Messages.StatusMessages.join('\n').toStdString();
    // In this mode the outlet map is cut as well, so it makes the second drop.
    t.RequestOutletMap();
    ASSERT_TRUE(wait([&] { return dropped() == 2; })) << t.Messages.StatusMessages.join('\n').toStdString();
    for (lb::DataSet* set : {t.SystemSettings, t.ReelData})
        EXPECT_EQ(set->recordCount(), 0);
    EXPECT_TRUE(t.Connected);
}

TEST_F(SimConnection, AServerThatEndsNoMessageWithALineEndIsReadOneMessagePerRead)
{
    lbtest::LbSimProcess sim({"--bare", "--flow", "0", "--progress", "0", "--no-end-report"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    Tdm& t = connectTo(sim);
    ASSERT_TRUE(wait([&] { return t.SystemSettings->recordCount() == 1; }));
    t.RequestOutletMap();
    ASSERT_TRUE(wait([&] { return t.ReelData->recordCount() == 12; }));
    t.RequestUserList();
    ASSERT_TRUE(wait([&] { return t.Users->recordCount() == 4; }));

    lb::DataSet* q = t.DispenseQueue;
    // The queue needs a row for reel 5, because the start and finish reports mark that row.
    lbtest::appendQueueEntry(*q, {.grade = "ATF Dexron III", .reel = 5, .qty = 20.0});
    ASSERT_TRUE(t.SendFillRequest("1234", "ATF Dexron III", "5", "", "", "", "", 20.0, false));
    ASSERT_TRUE(wait([&] { return q->asBoolean("Started"); }));
    // The start report shows the quantity with two decimals.
    EXPECT_EQ(statusLine.statusText(), "Reel 5 started, 20.00 L");
    // Cancelling reel 5 ends the fill. That marks the row Finished, makes the reel inactive and
    // records one transaction.
    t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 5));
    ASSERT_TRUE(wait([&] { return q->asBoolean("Finished"); }));
    EXPECT_FALSE(t.IsReelActive(5));
    EXPECT_EQ(t.Messages.TransactionMessages.size(), 1);
    EXPECT_EQ(statusLine.statusText(), "Reel Inactive : 5");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SimConnection, ACutPacketFromAServerWithoutLineEndsIsDroppedAtItsSilenceAndLaterMessagesAreRead)
{
    // Every other packet is cut in half: settings cut, outlet map whole, user list cut,
    // outlet map whole. The cuts of the built-in site fall inside a tag.
    const struct {
        // The name shown by SCOPED_TRACE for this mode.
        const char* what;
        // Extra simulator options for this mode, added to the common ones.
        QStringList options;
    } modes[] = {
        {"one message per write", {}},
        // Packets in writes smaller than a report. Reports themselves stay whole here: a
        // report cut on a stream without line ends is two messages by the protocol's own
        // rule, and whether its pieces meet the next message in one read is the network's
        // timing; the framer's byte-level table covers those reads.
        {"packets in writes smaller than a report", {"--split-packets", "7", "--split-pause", "2"}},
        {"messages merged into one write", {"--merge", "--merge-window", "50"}},
    };
    packetStallMs = 1500;  // far beyond any pause of the server between the pieces of a packet
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        lbtest::LbSimProcess sim(QStringList{"--bare", "--bad-kind", "cut,sound", "--flow", "0", "--progress", "0"}
                                 + mode.options);
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        // The cut settings answer has gone out, so the silence that leads to the drop has begun.
        ASSERT_GE(sim.waitForLine("send 6"), 0);

        // Once the cut settings packet is dropped, the report that follows is read.
        const auto dropped = [&] { return t.Messages.StatusMessages.filter(lb::protocol::unfinishedPacketText()).size(); };
        ASSERT_TRUE(wait([&] { return dropped() == 1; })) << t.Messages.StatusMessages.join('\n').toStdString();
        lb::DataSet* q = t.DispenseQueue;
        lbtest::appendQueueEntry(*q, {.grade = "ATF Dexron III", .reel = 5, .qty = 20.0});
        ASSERT_TRUE(t.SendFillRequest("1234", "ATF Dexron III", "5", "", "", "", "", 20.0, false));
        ASSERT_TRUE(wait([&] { return q->asBoolean("Started"); })) << t.Messages.StatusMessages.join('\n').toStdString();
        // The report after the drop was read on its own and was not joined to the dropped bytes.
        ASSERT_EQ(t.Messages.StatusMessages.size(), 4);  // default server, connected, dropped, report
        // The dropped settings were never loaded.
        EXPECT_EQ(t.SystemSettings->recordCount(), 0);
        t.RequestOutletMap();
        ASSERT_TRUE(wait([&] { return t.ReelData->recordCount() == 12; })) << t.Messages.StatusMessages.join('\n').toStdString();

        // A cut user list: what the server sends before its silence goes with it; the
        // outlet map asked for after that arrives whole.
        t.RequestUserList();
        // The second drop is the cut user list.
        ASSERT_TRUE(wait([&] { return dropped() == 2; })) << t.Messages.StatusMessages.join('\n').toStdString();
        t.RequestOutletMap();
        // Two "Retrieved Outlet Map" messages: the one asked for before the user list and the one
        // asked for after its drop.
        ASSERT_TRUE(wait([&] { return t.Messages.StatusMessages.filter("Retrieved Outlet Map").size() == 2; }))
            << t.Messages.StatusMessages.join('\n').toStdString();
        EXPECT_EQ(t.Users->recordCount(), 0);
        EXPECT_EQ(t.ReelData->recordCount(), 12);
        EXPECT_TRUE(t.Connected);
        EXPECT_TRUE(errors.isEmpty());
        // The module is destroyed before the next mode's simulator replaces this one.
        tdm.reset();
    }
}

TEST_F(SimConnection, TheSiteFileAndTheSwitchTurnPinsOnAndOff)
{
    // A site of its own with PINs off and one reel.
    const QString sitePath = dir.filePath("site.json");
    QFile site(sitePath);
    ASSERT_TRUE(site.open(QIODevice::WriteOnly));
    // A site with PINs off, gallons, one reel and one user, read by the simulator through --site.
    site.write(R"({"SystemSettings": {"UsePIN": false, "Units": "gal"},
                   "ReelData": [{"Reel": 4, "Tank": "Gear Oil", "MaxQty": 9, "Scalefactor": 1}],
                   "Users": [{"PIN": 1111, "Name": "Eve"}]})");
    site.close();

    // Each case gives the simulator options, the UsePIN expected in the settings and the units
    // expected.
    const struct {
        QStringList options;
        bool usePin;
        QString units;
    } cases[] = {
        {{}, true, "L"},  // the built-in site
        {{"--use-pin", "0"}, false, "L"},
        {{"--use-pin", "1"}, true, "L"},
        {{"--site", sitePath}, false, "gal"},
        {{"--site", sitePath, "--use-pin", "1"}, true, "gal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        lbtest::LbSimProcess sim(c.options);
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        ASSERT_TRUE(wait([&] { return t.SystemSettings->recordCount() == 1; }));
        EXPECT_EQ(t.SystemSettings->asBoolean("UsePIN"), c.usePin);
        EXPECT_EQ(t.SystemSettings->asText("Units"), c.units);
        // The simulator logs which PIN setting it used.
        EXPECT_GE(sim.waitForLine(c.usePin ? "site: PINs on" : "site: PINs off"), 0);
        tdm.reset();
    }
}

TEST_F(SimConnection, UnansweredRequestsLetTheClientsRepeatsBeSeen)
{
    // Only outlet map requests, code 5, are left unanswered, and only the first two.
    lbtest::LbSimProcess sim({"--unanswered", "5:2"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    Tdm& t = connectTo(sim);
    ASSERT_TRUE(wait([&] { return t.SystemSettings->recordCount() == 1; }));  // other codes are answered
    for (int request = 1; request <= 2; ++request) {
        t.RequestOutletMap();
        // Waiting for each log line before the next request makes sure the third request is the
        // answered one.
        ASSERT_GE(sim.waitForLine(QStringLiteral("unanswered: request %1 of code 5").arg(request)), 0);
    }
    EXPECT_EQ(t.ReelData->recordCount(), 0);
    t.RequestOutletMap();
    ASSERT_TRUE(wait([&] { return t.ReelData->recordCount() == 12; }));
    // Only the third request got an answer.
    EXPECT_EQ(sim.lines().filter(QRegularExpression("^send 5")).size(), 1);
}

// --- The simulator program ------------------------------------------------------------

TEST(SimProgram, HelpExplainsItAndAWrongCommandLineIsRefused)
{
    QProcess help;
    // --help exits with 0 and prints the usage to standard output.
    help.start(lbtest::LbSimProcess::program(), {"--help"});
    ASSERT_TRUE(help.waitForFinished(lbtest::ConditionDeadlineMs));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    EXPECT_TRUE(text.startsWith("Usage: lbsim")) << text.toStdString();
    EXPECT_TRUE(text.contains("--discovery-ports"));

    QProcess wrong;
    wrong.start(lbtest::LbSimProcess::program(), {"--port", "x"});
    ASSERT_TRUE(wrong.waitForFinished(lbtest::ConditionDeadlineMs));
    // A bad option value gives exit code 2. The message goes to standard error, names the option,
    // and nothing is printed to standard output.
    EXPECT_EQ(wrong.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(wrong.readAllStandardError());
    EXPECT_TRUE(error.contains("--port")) << error.toStdString();
    EXPECT_TRUE(wrong.readAllStandardOutput().isEmpty());

    QProcess noSite;
    noSite.start(lbtest::LbSimProcess::program(), {"--site", "/no/such/site.json", "--port", "0"});
    ASSERT_TRUE(noSite.waitForFinished(lbtest::ConditionDeadlineMs));
    // A missing site file gives exit code 1 and a message naming the path.
    EXPECT_EQ(noSite.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(noSite.readAllStandardError()).contains("/no/such/site.json"));
}

TEST(SimProgram, StopsCleanlyWhenAskedTo)
{
    lbtest::LbSimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    // stop() returns the simulator's exit code, and the simulator logs "stop".
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_TRUE(sim.lines().contains("stop"));
}

TEST(SimDiscovery, ARequestIsAnsweredWithTheTcpPortOnTheSendersDiscoveryPort)
{
    const quint16 p = lbtest::LbSimProcess::freeDiscoveryPort();
    // 0 means no free port was found.
    ASSERT_NE(p, 0);
    lbtest::LbSimProcess sim({"--discovery-ports", QString::number(p)});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    QUdpSocket listener;
    // Replies come to the discovery port p, while requests go to p + 1. So the caller's own
    // ephemeral port never gets the reply.
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, p));

    const struct {
        const char* what;
        QHostAddress to;
        QByteArray request;
        bool answered;
    } cases[] = {
        {"a broadcast", QHostAddress(QHostAddress::Broadcast), "RavEderiduClient", true},
        {"sent to the server directly", QHostAddress(QHostAddress::LocalHost), "RavEderiduClient", true},
        {"another text", QHostAddress(QHostAddress::Broadcast), "RavEderiduclient", false},
        {"the request with a line end", QHostAddress(QHostAddress::LocalHost), "RavEderiduClient\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lines logged before this request are skipped when looking for its "ignore udp" line.
        const int from = sim.lines().size();
        QUdpSocket caller;
        // writeDatagram returns the number of bytes sent, here the whole request.
        ASSERT_EQ(caller.writeDatagram(c.request, c.to, quint16(p + 1)), c.request.size());
        if (!c.answered) {
            // The simulator has heard it and said why it stays silent.
            ASSERT_GE(sim.waitForLine("ignore udp", from), 0) << sim.lines().join('\n').toStdString();
            // Events are run once after the log line appears, so a stray reply would already be
            // waiting.
            QCoreApplication::processEvents();
            EXPECT_FALSE(listener.hasPendingDatagrams());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingDatagrams(); }, lbtest::ConditionDeadlineMs))
            << sim.lines().join('\n').toStdString();
        const QNetworkDatagram reply = listener.receiveDatagram();
        EXPECT_EQ(reply.data(), "RavEderiduServer:" + QByteArray::number(sim.port()));
        // Compared as a plain IPv4 address, so the form in which the sender address is reported
        // does not matter.
        EXPECT_EQ(QHostAddress(reply.senderAddress().toIPv4Address()), QHostAddress(QHostAddress::LocalHost));
        EXPECT_FALSE(listener.hasPendingDatagrams());  // one request, one reply
    }
}

TEST(SimDiscovery, EveryPortOfTheListIsAnswered)
{
    // Three discovery ports whose request ports (P+1) are all distinct from every P.
    QList<quint16> ports;
    // Up to 50 tries for three ports, none equal or next to another. Having picked 40000, for
    // example, both 39999 and 40001 are refused, since each is the other's request port.
    for (int attempt = 0; attempt < 50 && ports.size() < 3; ++attempt) {
        const quint16 p = lbtest::LbSimProcess::freeDiscoveryPort();
        ASSERT_NE(p, 0);
        bool clash = false;
        for (quint16 q : ports)
            clash = clash || q == p || q + 1 == p || p + 1 == q;
        if (!clash)
            ports << p;
    }
    ASSERT_EQ(ports.size(), 3);
    QStringList list;
    for (quint16 p : ports)
        list << QString::number(p);
    // The simulator takes the discovery ports as one comma-separated list.
    lbtest::LbSimProcess sim({"--discovery-ports", list.join(',')});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();

    for (quint16 p : ports) {
        SCOPED_TRACE(p);
        // Each listener is bound only for its own port and is closed at the end of the round.
        QUdpSocket listener;
        ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, p));
        QUdpSocket caller;
        // 16 is the length of the request text.
        ASSERT_EQ(caller.writeDatagram("RavEderiduClient", QHostAddress(QHostAddress::Broadcast), quint16(p + 1)), 16);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingDatagrams(); }, lbtest::ConditionDeadlineMs))
            << sim.lines().join('\n').toStdString();
        EXPECT_EQ(listener.receiveDatagram().data(), "RavEderiduServer:" + QByteArray::number(sim.port()));
    }
}

TEST(SimDiscovery, AWrongReplyCanBeSentOnPurpose)
{
    const quint16 p = lbtest::LbSimProcess::freeDiscoveryPort();
    ASSERT_NE(p, 0);
    // {port} is replaced with the simulator's TCP port, and \x00 puts a NUL byte in the reply.
    lbtest::LbSimProcess sim({"--discovery-ports", QString::number(p), "--discovery-reply", "RavEderiduServer:\\x00{port}"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, p));
    QUdpSocket caller;
    ASSERT_EQ(caller.writeDatagram("RavEderiduClient", QHostAddress(QHostAddress::LocalHost), quint16(p + 1)), 16);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingDatagrams(); }, lbtest::ConditionDeadlineMs));
    // The explicit length of 18 keeps the NUL, which the char-pointer constructor would stop at.
    EXPECT_EQ(listener.receiveDatagram().data(), QByteArray("RavEderiduServer:\0", 18) + QByteArray::number(sim.port()));
}

}  // namespace
