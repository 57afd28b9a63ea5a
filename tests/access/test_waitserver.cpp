// The connect page in the main window: manual mode, switching modes by the check box and
// its label, the cycle of discovery attempts through the discovery ports, and taking a
// reply. Tests that enter automatic mode broadcast for real and so need the isolation
// wrapper; the manual ones open no socket.
#include "client/access/waitserver.h"
#include "tests/access/accessfixture.h"
#include "tests/dispensing/operatorinput.h"
#include "tests/support/loopbackpeer.h"
#include "tests/support/silentport.h"
#include "tests/support/deadline.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

using lb::PageKind;
using lb::Tf_Wait4Server;
using lbtest::click;

class ConnectPage : public lbtest::AccessFixture {
protected:
    lb::Tdm* data = nullptr;

    enum Mode { Manual, Automatic };

    // The data module and the main window with its first connect page.
    Tf_Wait4Server* open(const QString& port, Mode mode, const QByteArray& moreSections = {})
    {
        writeSettings("[Client]\r\nPort=" + port.toLatin1() + "\r\nAutoConnect=" + (mode == Manual ? "0" : "1")
                      + "\r\n" + moreSections);
        data = &start(port);
        return page<Tf_Wait4Server>();
    }

    // Discovery attempts, seen after each NextPort tick (an attempt sets the tick counter
    // to 0): the tick it came on (the first tick is 1), the port shown and listened on.
    struct Attempt {
        int tick;
        QString shown;
        quint16 listening;
    };
    void recordAttempts(Tf_Wait4Server* p, QList<Attempt>* attempts)
    {
        auto ticks = std::make_shared<int>(0);
        // Connected after the page's own handler, so it runs after it.
        QObject::connect(p->NextPort, &QTimer::timeout, p, [p, attempts, ticks] {
            ++*ticks;
            if (p->NextPort->Tag == 0)
                attempts->append({*ticks, p->ePort->text(), p->Listner->localPort()});
        });
    }

    // Searching: the check box ticked, the fields and Connect locked, the cycle of
    // discovery attempts running. Otherwise the operator types the server in.
    static void expectSearching(const Tf_Wait4Server* p, bool searching)
    {
        SCOPED_TRACE(searching ? "searching" : "manual");
        EXPECT_EQ(p->cbSearch->isChecked(), searching);
        EXPECT_EQ(p->eAddr->isEnabled(), !searching);
        EXPECT_EQ(p->ePort->isEnabled(), !searching);
        EXPECT_EQ(p->sbConnect->isEnabled(), !searching);
        EXPECT_EQ(p->NextPort->isActive(), searching);
    }
};

TEST_F(ConnectPage, ManualModeShowsTheStoredServerAndWaitsForTheOperator)
{
    Tf_Wait4Server* p = open("4000", Manual);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->eAddr->text(), "127.0.0.1");
    EXPECT_EQ(p->ePort->text(), "4000");
    expectSearching(p, false);
    EXPECT_FALSE(p->ConnectCheck->isActive());
    EXPECT_TRUE(p->LocatingServerLabel->isHidden());
    EXPECT_EQ(p->Listner->state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(p->ServerFound);
    EXPECT_EQ(p->PortIndex, 0);

    // Design settings and captions.
    EXPECT_EQ(p->LocatingServerLabel->text(), "* Locating Server *");
    EXPECT_TRUE(p->LocatingServerLabel->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(p->AddrLabel->text(), "Server Address");
    EXPECT_EQ(p->PortLabel->text(), "Server Port");
    EXPECT_EQ(p->SearchLabel->text(), "Auto");
    EXPECT_EQ(p->sbConnect->text(), "Connect");
    EXPECT_FALSE(p->sbConnect->icon().isNull());
    EXPECT_EQ(p->NextPort->interval(), 250);
    EXPECT_EQ(p->NextPort->Tag, 4);
    EXPECT_EQ(p->ConnectCheck->interval(), 1000);
    for (QWidget* w : std::initializer_list<QWidget*>{p->LocatingServerLabel, p->AddrLabel, p->PortLabel, p->eAddr,
                                                      p->ePort, p->cbSearch, p->SearchLabel, p->sbConnect})
        EXPECT_EQ(w->parentWidget(), p->pDataEntry) << w->objectName().toStdString();
    QStringList shown;
    for (lb::TGradBtn* b : p->NavButtons)
        if (!b->isHidden())
            shown << b->Caption();
    EXPECT_EQ(shown, (QStringList{"Help", "Exit"}));
}

TEST_F(ConnectPage, ConnectStoresTheTypedTextsAsTheyAreAndChecksOnceASecond)
{
    Tf_Wait4Server* p = open("4000", Manual);
    ASSERT_NE(p, nullptr);
    // Texts that open no connection: this page does not check them.
    p->eAddr->clear();
    QTest::keyClicks(p->eAddr, " server 7 ");
    p->ePort->clear();
    QTest::keyClicks(p->ePort, "80x");
    click(p->sbConnect);

    EXPECT_EQ(data->ServerAddress, " server 7 ");
    EXPECT_EQ(data->ServerPort, "80x");
    EXPECT_FALSE(p->sbConnect->isEnabled());
    EXPECT_TRUE(p->ConnectCheck->isActive());
    EXPECT_FALSE(p->NextPort->isActive());
    EXPECT_FALSE(data->Connected);

    // No connection at the check: the fields are stored again and the check goes on.
    p->eAddr->setText("server 8");
    p->ConnectCheck->setInterval(10);
    p->ConnectCheck->start();
    ASSERT_TRUE(wait([&] { return data->ServerAddress == "server 8"; }));
    EXPECT_TRUE(p->ConnectCheck->isActive());
    EXPECT_TRUE(p->eAddr->isEnabled());  // manual: the fields stay editable
    EXPECT_TRUE(built == QList<PageKind>{PageKind::Wait4Server});
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(ConnectPage, TheAutoLabelInManualModeReloadsTheStoredServer)
{
    Tf_Wait4Server* p = open("4000", Manual);
    ASSERT_NE(p, nullptr);
    p->eAddr->setText("typed");
    p->ePort->setText("1");
    click(p->SearchLabel);
    EXPECT_EQ(p->eAddr->text(), "127.0.0.1");
    EXPECT_EQ(p->ePort->text(), "4000");
    EXPECT_FALSE(p->cbSearch->isChecked());
    EXPECT_FALSE(data->AutoConnect);
    EXPECT_FALSE(p->NextPort->isActive());
}

TEST_F(ConnectPage, CheckingAutoStartsDiscoveryAndUncheckingReturnsToManual)
{
    LB_REQUIRE_ISOLATION();
    const QString port = freePort();
    Tf_Wait4Server* p = open(port, Manual);
    ASSERT_NE(p, nullptr);
    p->ePort->setText("typed");

    click(p->cbSearch);
    expectSearching(p, true);
    EXPECT_TRUE(data->AutoConnect);
    EXPECT_EQ(p->PortIndex, 0);

    // The first attempt: 250 ms later, on the first port of the list.
    ASSERT_TRUE(wait([&] { return p->Listner->state() == QAbstractSocket::BoundState; }));
    EXPECT_TRUE(p->LocatingServerLabel->isVisible());
    EXPECT_EQ(p->ePort->text(), port);
    EXPECT_EQ(QString::number(p->Listner->localPort()), port);
    EXPECT_EQ(p->PortIndex, 1);

    click(p->cbSearch);
    expectSearching(p, false);
    EXPECT_FALSE(data->AutoConnect);
    EXPECT_EQ(p->eAddr->text(), data->ServerAddress);
    EXPECT_EQ(p->ePort->text(), port);
    // A late reply to the last broadcast could still come: the listener stays, and such a
    // reply starts the connection.
    EXPECT_EQ(p->Listner->state(), QAbstractSocket::BoundState);
    EXPECT_TRUE(p->LocatingServerLabel->isVisible());
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QUdpSocket replier;
    const QByteArray reply = "RavEderiduServer:" + QByteArray::number(server.serverPort());
    ASSERT_EQ(replier.writeDatagram(reply, QHostAddress(QHostAddress::LocalHost), port.toUShort()), reply.size());
    ASSERT_TRUE(wait([&] { return p->ServerFound; }));
    EXPECT_EQ(p->ePort->text(), QString::number(server.serverPort()));
    EXPECT_TRUE(p->ConnectCheck->isActive());
    ASSERT_TRUE(wait([&] { return data->Connected; }));
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(ConnectPage, AttemptsCycleThroughTheDiscoveryPortsOnEveryFourthTick)
{
    LB_REQUIRE_ISOLATION();
    // 50138 is held here, so that the attempt for "abc" cannot listen there and a server
    // another test runs meanwhile cannot answer this page.
    QUdpSocket holder;
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.bind(QHostAddress::AnyIPv4, 50138); }, lbtest::ConditionDeadlineMs));
    const QStringList free = freeDiscoveryPorts(2);
    const QString first = free[0], second = free[1];
    Tf_Wait4Server* p = open(first, Automatic, "[Ports]\r\nPort1=" + second.toLatin1() + "\r\nPort2=abc\r\n");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(data->DiscoveryPorts, (QStringList{first, second, "abc"}));
    EXPECT_TRUE(p->cbSearch->isChecked());

    QList<Attempt> attempts;
    recordAttempts(p, &attempts);
    p->NextPort->setInterval(5);
    ASSERT_TRUE(wait([&] { return attempts.size() >= 4; }));
    p->NextPort->stop();

    ASSERT_GE(attempts.size(), 4);
    const QStringList shownOrder{first, second, "abc", first};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(attempts[i].tick, 1 + 4 * i);
        EXPECT_EQ(attempts[i].shown, shownOrder[i]);  // the field keeps the text
    }
    EXPECT_EQ(QString::number(attempts[0].listening), first);
    EXPECT_EQ(QString::number(attempts[1].listening), second);
    // "abc" is no number: the attempt is made on 50138.
    EXPECT_TRUE(data->Messages.StatusMessages.contains("Listen failed on port 50138"));
    EXPECT_FALSE(data->Messages.StatusMessages.contains("Broadcast failed on port 50139"));
    EXPECT_TRUE(p->LocatingServerLabel->isVisible());
}

TEST_F(ConnectPage, TheAutoLabelInAutomaticModeStartsTheCycleAgainAtTheFirstPort)
{
    LB_REQUIRE_ISOLATION();
    const QStringList ports = freeDiscoveryPorts(3);
    Tf_Wait4Server* p =
        open(ports[0], Automatic, "[Ports]\r\nPort1=" + ports[1].toLatin1() + "\r\nPort2=" + ports[2].toLatin1() + "\r\n");
    ASSERT_NE(p, nullptr);
    QList<Attempt> attempts;
    recordAttempts(p, &attempts);
    p->NextPort->setInterval(5);
    ASSERT_TRUE(wait([&] { return attempts.size() == 2; }));
    click(p->SearchLabel);
    EXPECT_TRUE(p->cbSearch->isChecked());
    EXPECT_EQ(p->PortIndex, 0);
    ASSERT_TRUE(wait([&] { return attempts.size() == 3; }));
    p->NextPort->stop();
    EXPECT_EQ(attempts[0].shown, ports[0]);
    EXPECT_EQ(attempts[1].shown, ports[1]);
    EXPECT_EQ(attempts[2].shown, ports[0]);
    EXPECT_EQ(attempts[2].tick, 9);  // the tick counter was not reset
}

TEST_F(ConnectPage, FailuresToListenOrToBroadcastArePostedAndTheCycleGoesOn)
{
    LB_REQUIRE_ISOLATION();
    const quint16 busy = lbtest::LbSimProcess::freeDiscoveryPort();
    QUdpSocket holder;  // takes the port the page wants to listen on
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, busy));
    QUdpSocket hearer;  // hears the broadcast that is still sent
    ASSERT_TRUE(hearer.bind(QHostAddress::AnyIPv4, quint16(busy + 1), QUdpSocket::ShareAddress));

    Tf_Wait4Server* p = open(QString::number(busy), Automatic, "[Ports]\r\nPort1=65535\r\n");
    ASSERT_NE(p, nullptr);
    const QString listenFailed = "Listen failed on port " + QString::number(busy);
    ASSERT_TRUE(wait([&] { return data->Messages.StatusMessages.contains(listenFailed); }));
    ASSERT_TRUE(wait([&] { return hearer.hasPendingDatagrams(); }));
    EXPECT_EQ(hearer.receiveDatagram().data(), "RavEderiduClient");

    // The next port cannot be broadcast to: 65535 + 1 is no port.
    p->NextPort->setInterval(5);
    ASSERT_TRUE(wait([&] {
        return data->Messages.StatusMessages.contains("Broadcast failed on port 65536");
    })) << data->Messages.StatusMessages.join('\n').toStdString();
    EXPECT_EQ(window->statusText().left(6), data->Messages.StatusMessages.last().left(6));
    // ... and the cycle goes on with the first port.
    ASSERT_TRUE(wait([&] { return data->Messages.StatusMessages.count(listenFailed) >= 2; }));
    EXPECT_TRUE(p->NextPort->isActive());
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(ConnectPage, AnAcceptedReplyFillsTheFieldsFromItsSourceAndConnects)
{
    LB_REQUIRE_ISOLATION();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString tcpPort = QString::number(server.serverPort());
    const QString port = freePort();
    Tf_Wait4Server* p = open(port, Automatic);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(wait([&] { return p->Listner->state() == QAbstractSocket::BoundState; }));

    QUdpSocket replier;
    const QByteArray reply = "RavEderiduServer:" + tcpPort.toLatin1();
    ASSERT_EQ(replier.writeDatagram(reply, QHostAddress(QHostAddress::LocalHost), port.toUShort()), reply.size());
    ASSERT_TRUE(wait([&] { return p->ServerFound; }));
    EXPECT_EQ(p->eAddr->text(), "127.0.0.1");
    EXPECT_EQ(p->ePort->text(), tcpPort);
    EXPECT_EQ(data->ServerAddress, "127.0.0.1");
    EXPECT_EQ(data->ServerPort, tcpPort);
    EXPECT_FALSE(p->NextPort->isActive());
    EXPECT_TRUE(p->ConnectCheck->isActive());
    EXPECT_TRUE(p->cbSearch->isChecked());
    EXPECT_FALSE(p->sbConnect->isEnabled());
    // The listener goes once the receive handler has returned.
    ASSERT_TRUE(wait([&] { return p->Listner->state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(wait([&] { return data->Connected; }));
    EXPECT_TRUE(server.hasPendingConnections());
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(ConnectPage, ATypedAddressThatNeverAnswersGivesWayToAFreshPageOnWhichACorrectedOneConnects)
{
    LB_REQUIRE_ISOLATION();
    lbtest::SilentPort silent;
    ASSERT_TRUE(silent.isValid());
    lbtest::LoopbackPeer server;
    connectTimeoutMs = 200;
    Tf_Wait4Server* p = open("4000", Manual);
    ASSERT_NE(p, nullptr);
    p->ePort->clear();
    QTest::keyClicks(p->ePort, silent.port());
    click(p->sbConnect);
    ASSERT_TRUE(wait([&] { return data->Client->state() == QAbstractSocket::ConnectingState; }));

    // As after a refused connection: the data module asks for a new connect page.
    ASSERT_TRUE(waitForPage(PageKind::Wait4Server, 1));
    EXPECT_EQ(data->Messages.StatusMessages.last(), "Disconnected from: 127.0.0.1:" + silent.port());
    Tf_Wait4Server* fresh = page<Tf_Wait4Server>();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->sbConnect->isEnabled());
    fresh->ePort->clear();
    QTest::keyClicks(fresh->ePort, server.port());
    click(fresh->sbConnect);
    ASSERT_TRUE(wait([&] { return !server.lines().isEmpty(); }));
    EXPECT_EQ(server.lines().first(), "6WS-7");
    EXPECT_TRUE(data->Connected);
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(ConnectPage, AnErrorWhileTakingOverAReplyIsPostedAndDiscoveryStartsAgainOnItsPort)
{
    LB_REQUIRE_ISOLATION();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString port = freePort();
    Tf_Wait4Server* p = open(port, Automatic);
    ASSERT_NE(p, nullptr);
    // The data module is connected elsewhere already: it refuses another port.
    data->ServerPort = QString::number(server.serverPort());
    data->Connect();
    ASSERT_TRUE(wait([&] { return data->Connected; }));
    ASSERT_TRUE(wait([&] { return p->Listner->state() == QAbstractSocket::BoundState; }));

    const quint16 other = lbtest::LbSimProcess::freeDiscoveryPort();
    QUdpSocket replier;
    const QByteArray reply = "RavEderiduServer:" + QByteArray::number(other);
    ASSERT_EQ(replier.writeDatagram(reply, QHostAddress(QHostAddress::LocalHost), port.toUShort()), reply.size());
    ASSERT_TRUE(wait([&] { return p->Listner->localPort() == other; }));
    EXPECT_EQ(data->Messages.StatusMessages.last(), "Cannot change the port while the connection is not closed");
    EXPECT_FALSE(p->ServerFound);
    EXPECT_EQ(p->ePort->text(), QString::number(other));
    EXPECT_EQ(p->Listner->state(), QAbstractSocket::BoundState);  // the deferred close leaves it
    lbtest::runQueuedEvents();
    EXPECT_EQ(p->Listner->state(), QAbstractSocket::BoundState);
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

}  // namespace
