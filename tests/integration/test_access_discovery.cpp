// The client finding the simulator by broadcast: with the settings of a fresh
// installation, on a list of discovery ports, past malformed replies, and again after the
// server has closed the connection. Every test broadcasts and so runs only inside the
// isolation wrapper (scripts/netisolate), where 255.255.255.255 stays on loopback.
#include "client/access/waitserver.h"
#include "client/core/settings/inifile.h"
#include "tests/access/accessfixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

namespace {

using lb::PageKind;
using lb::Tf_Wait4Server;
using lbtest::LbSimProcess;

class Discovery : public lbtest::AccessFixture {
protected:
    // Hears what is broadcast to the UDP port (the discovery request for P = port - 1).
    static std::unique_ptr<QUdpSocket> hearer(quint16 port)
    {
        auto socket = std::make_unique<QUdpSocket>();
        EXPECT_TRUE(socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress));
        return socket;
    }

    // Waits for the next datagram on the socket and returns it (empty after the time-out).
    static QByteArray nextDatagram(QUdpSocket& socket)
    {
        if (!wait([&] { return socket.hasPendingDatagrams(); }))
            return {};
        return socket.receiveDatagram().data();
    }
};

TEST_F(Discovery, OnPort50138TheServerIsFoundConnectedAndHandedOverByUsePIN)
{
    LB_REQUIRE_ISOLATION();
    // All in one test: no two tests may use port 50138 at the same time.
    const struct {
        const char* usePin;
        PageKind next;
        QByteArray settings;  // LbRemote.ini; empty: none
    } cases[] = {
        {"1", PageKind::RequestPIN, {}},
        {"0", PageKind::DispenseList, {}},
        {"1", PageKind::RequestPIN, "[Client]\r\nPort=abc\r\n"},  // not a number: 50138 is tried
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usePin + (" " + c.settings).toStdString());
        LbSimProcess sim({"--discovery-ports", "50138", "--use-pin", c.usePin});
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        // The simulator hears the broadcasts to 50139 and answers to 50138.
        ASSERT_GE(sim.waitForLine(QRegularExpression(":50139 \\(discovery port 50138\\)$")), 0);
        const QString tcpPort = QString::number(sim.port());

        QFile::remove(dir.filePath("LbRemote.ini"));  // a fresh installation
        if (!c.settings.isEmpty())
            writeSettings(c.settings);
        built.clear();
        const QString configured = c.settings.isEmpty() ? QStringLiteral("50138") : QStringLiteral("abc");
        lb::Tdm& t = start(configured);
        EXPECT_TRUE(t.AutoConnect);
        EXPECT_EQ(t.DiscoveryPorts, QStringList{configured});
        Tf_Wait4Server* p = page<Tf_Wait4Server>();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->cbSearch->isChecked());

        ASSERT_TRUE(wait([&] { return p->ServerFound; })) << sim.lines().join('\n').toStdString();
        EXPECT_EQ(p->eAddr->text(), "127.0.0.1");
        EXPECT_EQ(p->ePort->text(), tcpPort);
        EXPECT_GE(sim.waitForLine(QRegularExpression("^recv udp [0-9.]+:\\d+ RavEderiduClient$")), 0);
        ASSERT_TRUE(wait([&] { return t.Connected && t.SystemSettings->recordCount() == 1; }));
        EXPECT_EQ(t.ServerAddress, "127.0.0.1");
        EXPECT_EQ(t.ServerPort, tcpPort);

        ASSERT_TRUE(waitForPage(c.next)) << sim.lines().join('\n').toStdString();
        EXPECT_FALSE(built.contains(c.next == PageKind::RequestPIN ? PageKind::DispenseList : PageKind::RequestPIN));
        EXPECT_TRUE(t.Messages.StatusMessages.contains("Connected to: 127.0.0.1:" + tcpPort));
        EXPECT_TRUE(t.Messages.StatusMessages.contains("Retrieved System Settings"));
        // Without PINs the queue needs the outlet map: the connect page asked for it.
        EXPECT_EQ(sim.waitForLine("recv 5WS-7", 0, c.next == PageKind::DispenseList ? 10000 : 0) >= 0,
                  c.next == PageKind::DispenseList);
        EXPECT_TRUE(dialogs.calls.isEmpty());

        // What was found is kept for the next start.
        window.reset();
        tdm.reset();
        lb::IniFile ini(dir.filePath("LbRemote.ini"));
        EXPECT_EQ(ini.readString("Client", "Address"), "127.0.0.1");
        EXPECT_EQ(ini.readString("Client", "Port"), tcpPort);
    }
}

TEST_F(Discovery, ThreeDiscoveryPortsAreTriedInListOrderOnceASecond)
{
    LB_REQUIRE_ISOLATION();
    const QStringList ports = freeDiscoveryPorts(3);
    std::vector<std::unique_ptr<QUdpSocket>> hearers;
    for (const QString& port : ports)
        hearers.push_back(hearer(quint16(port.toUShort() + 1)));

    writeSettings("[Client]\r\nPort=" + ports[0].toLatin1() + "\r\n[Ports]\r\nPort1=" + ports[1].toLatin1()
                  + "\r\nPort2=" + ports[2].toLatin1() + "\r\n");
    QElapsedTimer clock;
    clock.start();
    start(ports[0]);

    struct Heard {
        int list;  // index of the discovery port
        qint64 ms;
        QByteArray payload;
    };
    QList<Heard> heard;
    const bool fourHeard = wait([&] {
        for (size_t i = 0; i < hearers.size(); ++i)
            while (hearers[i]->hasPendingDatagrams())
                heard.append({int(i), clock.elapsed(), hearers[i]->receiveDatagram().data()});
        return heard.size() >= 4;
    });
    ASSERT_TRUE(fourHeard);
    const int order[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].list, order[i]);
        EXPECT_EQ(heard[i].payload, "RavEderiduClient");
        if (i > 0) {
            const qint64 gap = heard[i].ms - heard[i - 1].ms;
            EXPECT_GT(gap, 700);
            EXPECT_LT(gap, 1800);
        }
    }
    EXPECT_LT(heard[0].ms, 1000);  // the first attempt comes on the first tick
    EXPECT_EQ(page<Tf_Wait4Server>()->ePort->text(), ports[0]);
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(Discovery, MalformedRepliesAreDroppedWithoutAWordAndDiscoveryGoesOn)
{
    LB_REQUIRE_ISOLATION();
    LbSimProcess sim;  // the server to connect to in the end; it answers no discovery
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    const QByteArray tcpPort = QByteArray::number(sim.port());
    const QString port = freePort();
    const auto broadcasts = hearer(quint16(port.toUShort() + 1));
    writeSettings("[Client]\r\nPort=" + port.toLatin1() + "\r\n");
    lb::Tdm& t = start(port);
    Tf_Wait4Server* p = page<Tf_Wait4Server>();
    ASSERT_NE(p, nullptr);

    const QByteArray bad[] = {
        "RavEderiduserver:" + tcpPort,            // letter case
        "RAVEDERIDUSERVER:" + tcpPort,
        "RavEderiduServer" + tcpPort,             // no colon
        "RavEderiduServer:0",
        "RavEderiduServer:65535",
        "RavEderiduServer:port",
        "RavEderiduServer:" + tcpPort + QByteArray(60, ' '),  // over 64 bytes
        QByteArray("RavEderidu\0Server:", 18) + tcpPort,    // a zero byte inside
        QByteArray("RavEderiduServer\0:", 18) + tcpPort,
        "",
        "RavEderiduClient",                       // the request itself
    };
    ASSERT_EQ(nextDatagram(*broadcasts), "RavEderiduClient");
    const qsizetype posted = t.Messages.StatusMessages.size();
    QUdpSocket replier;
    for (const QByteArray& reply : bad)
        ASSERT_EQ(replier.writeDatagram(reply, QHostAddress(QHostAddress::LocalHost), port.toUShort()), reply.size());
    // The next attempt comes: discovery went on.
    ASSERT_EQ(nextDatagram(*broadcasts), "RavEderiduClient");
    EXPECT_FALSE(p->ServerFound);
    EXPECT_EQ(p->ePort->text(), port);
    EXPECT_TRUE(p->NextPort->isActive());
    EXPECT_EQ(t.Messages.StatusMessages.size(), posted);
    EXPECT_FALSE(t.Connected);
    EXPECT_LT(sim.waitForLine("accept", 0, 0), 0);

    // A sound reply after all that is taken.
    const QByteArray good = "RavEderiduServer:" + tcpPort;
    ASSERT_EQ(replier.writeDatagram(good, QHostAddress(QHostAddress::LocalHost), port.toUShort()), good.size());
    ASSERT_TRUE(wait([&] { return p->ServerFound; }));
    EXPECT_EQ(p->ePort->text(), QString::fromLatin1(tcpPort));
    ASSERT_GE(sim.waitForLine("accept"), 0);
    ASSERT_TRUE(wait([&] { return t.Connected; }));
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(Discovery, AConnectionClosedByTheServerBringsAFreshConnectPageThatFindsItAgain)
{
    LB_REQUIRE_ISOLATION();
    const QString port = freePort();
    LbSimProcess sim({"--discovery-ports", port, "--close-after", "1"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    const QString tcpPort = QString::number(sim.port());
    writeSettings("[Client]\r\nPort=" + port.toLatin1() + "\r\n");
    lb::Tdm& t = start(port);
    const QPointer<Tf_Wait4Server> first = page<Tf_Wait4Server>();
    ASSERT_FALSE(first.isNull());

    const int accepted = sim.waitForLine("accept");
    ASSERT_GE(accepted, 0) << sim.lines().join('\n').toStdString();
    ASSERT_TRUE(wait([&] { return pages.contains(2000); }));
    ASSERT_TRUE(waitForPage(PageKind::Wait4Server, 1));
    EXPECT_TRUE(first.isNull());  // replaced, not reused
    Tf_Wait4Server* second = page<Tf_Wait4Server>();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->cbSearch->isChecked());
    EXPECT_TRUE(t.Messages.StatusMessages.contains("Disconnected from: 127.0.0.1:" + tcpPort));

    // The fresh page searches again and the simulator sees a second connection.
    EXPECT_GT(sim.waitForLine("accept", accepted + 1), accepted) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(dialogs.calls.isEmpty());
    window.reset();  // before the simulator goes
}

}  // namespace
