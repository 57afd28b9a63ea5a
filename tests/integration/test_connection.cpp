// The data module's connection over real loopback TCP against a plain test peer: what
// goes on the wire, the connection events, the socket options and the read path.
// Runs inside the isolation wrapper (scripts/netisolate), like every socket test.
#include "client/core/data.h"
#include "client/core/dataparts.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/core/fills/fillrequests.h"
#include "tests/integration/clientfixture.h"
#include "tests/support/loopbackpeer.h"
#include "tests/support/silentport.h"
#include "tests/support/deadline.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using lb::Tdm;

using Peer = lbtest::LoopbackPeer;
using Connection = lbtest::ClientFixture;

TEST_F(Connection, EveryConnectionAsksForTheSystemSettings)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return t.Connected; }));
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    EXPECT_EQ(peer.lines(), QList<QByteArray>{"6WS-7"});
    EXPECT_EQ(t.Messages.StatusMessages.last(), "Connected to: 127.0.0.1:" + peer.port());
    EXPECT_TRUE(statusLine.history.isEmpty());

    // The server ends the connection: recorded, the connect page asked for.
    peer.sockets.last()->disconnectFromHost();
    ASSERT_TRUE(wait([&] { return !t.Connected; }));
    EXPECT_EQ(t.Messages.StatusMessages.last(), "Disconnected from: 127.0.0.1:" + peer.port());
    EXPECT_EQ(pages, QList<int>{2000});

    // A new connection asks again.
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 2; }));
    EXPECT_EQ(peer.sockets.size(), 2);
    EXPECT_EQ(peer.lines().last(), "6WS-7");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Connection, AConnectionResetByTheServerRunsTheCloseReactionOnce)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    // Linger on with a time-out of 0: the peer's close resets the connection.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(static_cast<int>(peer.sockets.last()->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                           sizeof reset),
              0);
    peer.sockets.last()->abort();
    ASSERT_TRUE(wait([&] { return !pages.isEmpty(); }));
    lbtest::runQueuedEvents();  // a second reaction would come with the events already queued
    EXPECT_EQ(pages, QList<int>{2000});
    EXPECT_FALSE(t.Connected);
    EXPECT_EQ(t.Messages.StatusMessages.count("Disconnected from: 127.0.0.1:" + peer.port()), 1);
    EXPECT_TRUE(errors.isEmpty());
    // And the next Connect opens a new connection.
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 2; }));
    EXPECT_TRUE(t.Connected);
}

TEST_F(Connection, ConnectWhileUpResendsTheRequestAndOpensNothing)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    t.Connect();
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 3; }));
    EXPECT_EQ(peer.lines(), (QList<QByteArray>{"6WS-7", "6WS-7", "6WS-7"}));
    EXPECT_EQ(peer.sockets.size(), 1);
    EXPECT_EQ(t.Messages.StatusMessages.count("Connected to: 127.0.0.1:" + peer.port()), 1);
}

TEST_F(Connection, TheTargetCannotChangeWhileTheSocketIsNotClosed)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    t.ServerPort = "1";
    EXPECT_THROW(t.Connect(), lb::Error);
    t.ServerPort = peer.port();
    t.ServerAddress = "localhost";
    EXPECT_THROW(t.Connect(), lb::Error);
    EXPECT_EQ(peer.lines().size(), 1);  // refused before anything was sent
    t.ServerAddress = "127.0.0.1";
    EXPECT_NO_THROW(t.Connect());
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 2; }));
    EXPECT_TRUE(t.Connected);

    // Once closed, the target may change.
    peer.sockets.last()->disconnectFromHost();
    ASSERT_TRUE(wait([&] { return !t.Connected; }));
    Peer other;
    t.ServerPort = other.port();
    EXPECT_NO_THROW(t.Connect());
    ASSERT_TRUE(wait([&] { return other.lines().size() == 1; }));
}

TEST_F(Connection, ARefusedConnectionIsRecordedAsADisconnectOnly)
{
    QString port;
    {
        Peer gone;
        port = gone.port();
    }  // nothing listens there any more
    Tdm& t = create(port);
    t.Connect();
    ASSERT_TRUE(wait([&] { return !pages.isEmpty(); }));
    EXPECT_EQ(pages, QList<int>{2000});
    EXPECT_FALSE(t.Connected);
    EXPECT_EQ(t.Messages.StatusMessages,
              (QStringList{"Default Server 127.0.0.1:50138", "Disconnected from: 127.0.0.1:" + port}));
    EXPECT_TRUE(errors.isEmpty());
    // A new attempt is possible at once, and again ends the same way.
    t.Connect();
    ASSERT_TRUE(wait([&] { return pages.size() == 2; }));
}

TEST_F(Connection, AnAttemptLeftUnansweredFailsAfterTheConnectTimeOutAsARefusedOneDoes)
{
    EXPECT_EQ(lb::DataModuleEnvironment{}.connectTimeoutMs, 20000);
    lbtest::SilentPort silent;
    ASSERT_TRUE(silent.isValid());
    connectTimeoutMs = 200;
    Tdm& t = create(silent.port());
    QElapsedTimer clock;
    clock.start();
    t.Connect();
    // Looked at before events run: however slow this machine, the attempt has not ended.
    ASSERT_TRUE(wait([&] { return t.Client->state() == QAbstractSocket::ConnectingState; }));
    EXPECT_TRUE(pages.isEmpty());

    ASSERT_TRUE(wait([&] { return !pages.isEmpty(); }));
    // Ended by the time-out, not before (timers may fire a little early): the address did
    // not answer.
    EXPECT_GE(clock.elapsed(), 180);
    EXPECT_EQ(pages, QList<int>{2000});
    EXPECT_FALSE(t.Connected);
    EXPECT_EQ(t.Client->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(t.Messages.StatusMessages,
              (QStringList{"Default Server 127.0.0.1:50138", "Disconnected from: 127.0.0.1:" + silent.port()}));
    EXPECT_TRUE(errors.isEmpty());

    // A corrected address is taken at once, and the time-out does not end that connection.
    Peer peer;
    t.ServerPort = peer.port();
    t.Connect();
    ASSERT_TRUE(wait([&] { return t.Connected; }));
    QTest::qWait(250);
    EXPECT_TRUE(t.Connected);
    EXPECT_EQ(pages, QList<int>{2000});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Connection, StartingErrorsAreDropped)
{
    Tdm& t = create("not a port");
    t.Connect();
    t.ServerPort = "0";
    t.Connect();
    t.ServerPort = "50138";
    t.ServerAddress = "";
    t.Connect();
    t.ServerAddress = "no-such-host.invalid";
    t.Connect();
    // A failed lookup must not turn into a close reaction.
    ASSERT_TRUE(wait([&] { return t.Client->state() == QAbstractSocket::UnconnectedState; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_EQ(t.Messages.StatusMessages.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Connection, TheSocketKeepsAliveAndResetsOnClose)
{
    // A plain POSIX peer, so that a reset can be told from an orderly close.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Tdm& t = create(QString::number(ntohs(address.sin_port)));
    t.Connect();
    int far = -1;
    ASSERT_TRUE(wait([&] { return (far = ::accept(listener, nullptr, nullptr)) >= 0; }));
    ASSERT_TRUE(wait([&] { return t.Connected; }));

    const int fd = static_cast<int>(t.Client->socketDescriptor());
    int keepAlive = 0;
    socklen_t size = sizeof keepAlive;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &size), 0);
    EXPECT_NE(keepAlive, 0);
    linger l{};
    size = sizeof l;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &size), 0);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);

    // At exit the connection is reset, and no close reaction runs.
    const qsizetype entries = t.Messages.StatusMessages.size();
    t.shutDown();
    char buffer[64];
    int errorSeen = 0;
    ASSERT_TRUE(wait([&] {
        pollfd p{far, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        ssize_t n;
        while ((n = ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }  // the settings request
        if (n < 0 && errno == EAGAIN)
            return false;
        errorSeen = n < 0 ? errno : 0;
        return true;
    }));
    EXPECT_EQ(errorSeen, ECONNRESET);
    EXPECT_EQ(t.Messages.StatusMessages.size(), entries);
    EXPECT_TRUE(pages.isEmpty());
    ::close(far);
    ::close(listener);
}

TEST_F(Connection, RequestsGoOutAsLines)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    t.RequestOutletMap();
    t.RequestUserList();
    t.SendLine(QString());  // nothing at all
    t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 7));
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 4; }));
    const QList<QByteArray> lines = peer.lines();
    EXPECT_EQ(lines[1], "5WS-7");
    EXPECT_EQ(lines[2], "7WS-7");
    EXPECT_TRUE(lines[3].startsWith("9<?xml"));
    EXPECT_TRUE(peer.received.endsWith("</DATAPACKET>\r\n"));
    EXPECT_EQ(peer.received.count("\r\n"), 4);
}

TEST_F(Connection, AFillRequestCarriesOneRecordAndMarksTheReelActive)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));

    EXPECT_TRUE(t.SendFillRequest("1234", "SAE 30", "12", "Job 1", "", "x\"y", "", 12.5, true));
    EXPECT_TRUE(t.SendFillRequest("", "SAE 30", "3", "", "", "", "", 1, false));
    EXPECT_TRUE(t.SendFillRequest("1234", "SAE 30", "03", "", "", "", "", 1, false));
    EXPECT_EQ(t.ActiveReels, (QStringList{"12", "3"}));  // sorted, each once
    EXPECT_TRUE(t.IsReelActive(12));
    EXPECT_TRUE(t.IsReelActive(3));
    EXPECT_EQ(t.FillData->recordCount(), 0);
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 4; }));

    const QByteArray first = peer.lines()[1];
    ASSERT_TRUE(first.startsWith('8'));
    lb::DataSet sent(QStringLiteral("FillData"), lb::fillDataFields());
    sent.loadFromPacket(first.mid(1));
    ASSERT_EQ(sent.recordCount(), 1);
    EXPECT_EQ(sent.asInteger("PIN"), 1234);
    EXPECT_EQ(sent.asText("Grade"), "SAE 30");
    EXPECT_EQ(sent.asInteger("Outlet"), 12);
    EXPECT_EQ(sent.asText("P1"), "Job 1");
    EXPECT_EQ(sent.asText("P3"), "x\"y");
    EXPECT_DOUBLE_EQ(sent.asFloat("Qty"), 12.5);
    EXPECT_TRUE(sent.asBoolean("Wait"));
    sent.loadFromPacket(peer.lines()[2].mid(1));
    EXPECT_TRUE(sent.isNull("PIN"));  // no operator logged in

    lb::dataModuleParts(t).fills.clear();
    EXPECT_TRUE(t.ActiveReels.isEmpty());
}

TEST_F(Connection, OneReadTakesAtMost8096Bytes)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    const QByteArray whole = "80  " + QByteArray(8096 - 4, 'w');
    peer.send(whole);
    ASSERT_TRUE(wait([&] { return statusLine.history.size() == 1; }));
    EXPECT_EQ(statusLine.statusText(), QString(8092, 'w'));

    // 9000 bytes: the first 8096 are one message, the rest another, here ignored.
    peer.send("80  " + QByteArray(8096 - 4, 'v') + QByteArray(904, 'x'));
    ASSERT_TRUE(wait([&] { return statusLine.history.size() == 2; }));
    peer.send("80  last");
    ASSERT_TRUE(wait([&] { return statusLine.history.size() == 3; }));
    EXPECT_EQ(statusLine.history[1], QString(8092, 'v'));
    EXPECT_EQ(statusLine.history[2], "last");
}

TEST_F(Connection, ABurstOfReportsLongerThanOneMessageArrivesWhole)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    // One write of about 16 KB on loopback: no report may be cut where a piece of
    // 8096 bytes would end.
    QByteArray burst;
    QStringList expected;
    for (int i = 0; i < 1000; ++i) {
        const QString text = QStringLiteral("report %1").arg(i, 4, 10, QLatin1Char('0'));
        burst += "80  " + text.toLatin1() + "\r\n";
        expected << text;
    }
    ASSERT_GT(burst.size(), 2 * 8096);
    peer.send(burst);
    ASSERT_TRUE(wait([&] { return statusLine.history.size() >= expected.size(); }));
    EXPECT_EQ(statusLine.history, expected);
}

TEST_F(Connection, APacketCutOffByTheCloseIsReportedAndDoesNotSpillIntoTheNextConnection)
{
    Peer peer;
    Tdm& t = create(peer.port());
    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 1; }));
    peer.send("7<?xml version=\"1.0\"?>  <DATAPACKET Version=\"2.0\"><METADATA>");
    peer.sockets.last()->disconnectFromHost();
    ASSERT_TRUE(wait([&] { return !t.Connected; }));
    // The cut packet is read as it stands: its reader's error, the user list open and empty.
    ASSERT_EQ(statusLine.history.size(), 1);
    EXPECT_TRUE(statusLine.statusText().startsWith("Users: ")) << statusLine.statusText().toStdString();
    EXPECT_TRUE(t.Users->isOpen());
    EXPECT_EQ(t.Users->recordCount(), 0);

    t.Connect();
    ASSERT_TRUE(wait([&] { return peer.lines().size() == 2; }));
    peer.send("80  fresh");
    ASSERT_TRUE(wait([&] { return statusLine.history.size() == 2; }));
    EXPECT_EQ(statusLine.statusText(), "fresh");
}

}  // namespace
