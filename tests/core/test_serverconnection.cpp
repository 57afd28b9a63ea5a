// The server connection on its own, over real loopback TCP against a plain test peer: the
// signals it gives for each course a connection can take, and for every sequence of such
// courses on one connection. Runs inside the isolation wrapper (scripts/netisolate), like
// every socket test.
#include "client/core/connection/messageframer.h"
#include "client/core/connection/serverconnection.h"
#include "client/core/error.h"
#include "tests/support/deadline.h"
#include "tests/support/loopbackpeer.h"
#include "tests/support/silentport.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using lb::ServerConnection;
using lbtest::LoopbackPeer;

constexpr int waitMs = lbtest::ConditionDeadlineMs;

bool wait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, waitMs); }

// A connection whose signals are written down in the order they come.
struct Probe {
    explicit Probe(int connectTimeoutMs = waitMs) : connection(connectTimeoutMs)
    {
        QObject::connect(&connection, &ServerConnection::attemptEnded, [this](int e) { log << "ended " + QString::number(e); });
        QObject::connect(&connection, &ServerConnection::closed, [this](int e) { log << "closed " + QString::number(e); });
        QObject::connect(&connection, &ServerConnection::messageFramed,
                         [this](const QByteArray& m) { log << "message " + QString::fromLatin1(m); });
        QObject::connect(&connection, &ServerConnection::packetDropped,
                         [this](int recovered) { log << "dropped " + QString::number(recovered); });
        QObject::connect(&connection, &ServerConnection::packetOversized,
                         [this](int recovered) { log << "oversized " + QString::number(recovered); });
    }
    bool closed() const { return connection.socket()->state() == QAbstractSocket::UnconnectedState; }
    // Waits until the log has grown by `entries` and the socket is in the state asked.
    bool settle(qsizetype entries, bool socketClosed = true)
    {
        return wait([&] { return log.size() >= entries && closed() == socketClosed; });
    }

    ServerConnection connection;
    QStringList log;
};

// A loopback port with nothing listening: connecting is refused at once.
QString refusedPort()
{
    LoopbackPeer gone;
    return gone.port();  // the listener closes when `gone` goes
}

// One course of a connection, from the socket closed to closed again: what it does and
// the signals it must give, in order.
struct Course {
    const char* name;
    std::function<void(Probe&)> run;
    QStringList signalsGiven;
};

// Runs the course and checks that the connection gave its signals and nothing more.
void runCourse(Probe& p, const Course& course)
{
    const qsizetype before = p.log.size();
    course.run(p);
    ASSERT_TRUE(p.settle(before + course.signalsGiven.size())) << course.name << ": " << p.log.join(" | ").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.log.mid(before), course.signalsGiven) << course.name;
}

const std::vector<Course>& courses()
{
    static const std::vector<Course> all{
        {"refused",
         [](Probe& p) { p.connection.open(QStringLiteral("127.0.0.1"), refusedPort()); },
         {"ended 10061", "closed 10061"}},
        {"unanswered until the connect time-out",
         [](Probe& p) {
             auto silent = std::make_shared<lbtest::SilentPort>();
             ASSERT_TRUE(silent->isValid());
             ServerConnection& c = p.connection;
             c.open(QStringLiteral("127.0.0.1"), silent->port());
             // The port is kept until the attempt has ended.
             QObject::connect(&c, &ServerConnection::closed, &c, [silent] {}, Qt::SingleShotConnection);
         },
         {"ended 10060", "closed 10060"}},
        {"a starting error: nothing at all",
         [](Probe& p) {
             for (const auto& [address, port] : std::vector<std::pair<QString, QString>>{
                      {"127.0.0.1", "not a port"}, {"127.0.0.1", "0"}, {"", "50138"}, {"no-such-host.invalid", "50138"}})
                 p.connection.open(address, port);
             ASSERT_TRUE(wait([&] { return p.closed(); }));
         },
         {}},
        {"up, then closed by the server, with reports and a packet cut off by the close",
         [](Probe& p) {
             auto peer = std::make_shared<LoopbackPeer>();
             p.connection.open(QStringLiteral(" 127.0.0.1 "), peer->port() + " ");
             ASSERT_TRUE(wait([&] { return !peer->sockets.isEmpty() && p.log.contains("ended 0"); }));
             const qsizetype messages = p.log.size() + 2;
             peer->send("80  Fill started\r\n");
             ASSERT_TRUE(wait([&] { return p.log.size() == messages - 1; }));
             peer->send("91 bay:3\r\n");
             ASSERT_TRUE(wait([&] { return p.log.size() == messages; }));
             peer->send("7<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\">");
             peer->sockets.last()->disconnectFromHost();
             QObject::connect(&p.connection, &ServerConnection::closed, &p.connection, [peer] {},
                              Qt::SingleShotConnection);
         },
         {"ended 0", "message 80  Fill started", "message 91 bay:3",
          "message 7<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\">", "closed 0"}},
    };
    return all;
}

using ServerConnectionCourse = ::testing::TestWithParam<size_t>;

TEST_P(ServerConnectionCourse, GivesItsSignalsInOrderAndNothingMore)
{
    Probe p(300);
    runCourse(p, courses()[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(EveryCourse, ServerConnectionCourse, ::testing::Range<size_t>(0, courses().size()));

// The attempt and session state starts afresh after every course: on one connection, every
// sequence of three courses gives each course's own signals.
TEST(ServerConnection, EverySequenceOfCoursesGivesEachCoursesOwnSignals)
{
    const size_t n = courses().size();
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            for (size_t c = 0; c < n; ++c) {
                SCOPED_TRACE(std::string(courses()[a].name) + " / " + courses()[b].name + " / " + courses()[c].name);
                Probe p(300);
                for (size_t i : {a, b, c})
                    ASSERT_NO_FATAL_FAILURE(runCourse(p, courses()[i]));
            }
}

TEST(ServerConnection, ClosingAtExitGivesNoCloseSignal)
{
    Probe p;
    LoopbackPeer peer;
    p.connection.open(QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(wait([&] { return !peer.sockets.isEmpty() && p.log == QStringList{"ended 0"}; }));
    p.connection.close();
    EXPECT_TRUE(p.closed());
    ASSERT_TRUE(wait([&] { return peer.sockets.last()->state() == QAbstractSocket::UnconnectedState; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.log, QStringList{"ended 0"});
}

TEST(ServerConnection, LinesGoOutWithTheirLineEndOnlyWhileUp)
{
    Probe p;
    try {
        p.connection.sendLine(QStringLiteral("5WS-7"));
        ADD_FAILURE() << "sent while not connected";
    } catch (const lb::Error& e) {
        EXPECT_EQ(e.text(), "Socket is not connected");
    }
    p.connection.sendLine(QString());  // nothing to send: no error either
    LoopbackPeer peer;
    p.connection.open(QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(wait([&] { return !peer.sockets.isEmpty() && p.log == QStringList{"ended 0"}; }));
    for (const char* line : {"5WS-7", "", "7WS-7"})
        p.connection.sendLine(QString::fromLatin1(line));
    ASSERT_TRUE(wait([&] { return peer.received.size() >= 14; }));
    EXPECT_EQ(peer.received, "5WS-7\r\n7WS-7\r\n");
}

TEST(ServerConnection, TheTargetIsFixedWhileTheSocketIsNotClosed)
{
    Probe p;
    lbtest::SilentPort silent;
    ASSERT_TRUE(silent.isValid());
    const QString address = QStringLiteral("127.0.0.1");
    p.connection.setTarget(address, silent.port());
    p.connection.open(address, silent.port());
    ASSERT_FALSE(p.closed());
    EXPECT_NO_THROW(p.connection.setTarget(address, silent.port()));  // the value it has
    EXPECT_THROW(p.connection.setTarget(QStringLiteral("127.0.0.2"), silent.port()), lb::Error);
    EXPECT_THROW(p.connection.setTarget(address, QStringLiteral("1")), lb::Error);
    p.connection.close();
    EXPECT_NO_THROW(p.connection.setTarget(QStringLiteral("127.0.0.2"), QStringLiteral("1")));
    EXPECT_TRUE(p.log.isEmpty());
}

TEST(ServerConnection, APacketLeftUnfinishedIsDroppedAfterTheStallAndReadingStartsAfresh)
{
    Probe p;
    p.connection.setPacketStallMs(50);
    LoopbackPeer peer;
    p.connection.open(QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(wait([&] { return !peer.sockets.isEmpty() && p.log == QStringList{"ended 0"}; }));
    peer.send("6<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><ROWDATA>");
    ASSERT_TRUE(wait([&] { return p.log.size() == 2; }));
    peer.send("80  Fill started");
    ASSERT_TRUE(wait([&] { return p.log.size() == 3; }));
    EXPECT_EQ(p.log, (QStringList{"ended 0", "dropped 0", "message 80  Fill started"}));
}

TEST(ServerConnection, APacketRunningPastTheCapIsDroppedAndItsEndIsFollowed)
{
    Probe p;
    p.connection.feed("7<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><ROWDATA>");
    const QByteArray rows = QByteArray(256 * 1024, 'x').prepend("<ROW A=\"").append("\"/>");
    for (qsizetype sent = 0; sent <= lb::protocol::MaxPacketBytes; sent += rows.size())
        p.connection.feed(rows);
    EXPECT_EQ(p.log, QStringList{"oversized 0"});
    p.connection.feed("</ROWDATA></DATAPACKET>");
    p.connection.feed("91 bay:3");
    EXPECT_EQ(p.log, (QStringList{"oversized 0", "message 91 bay:3"}));
}

}  // namespace
