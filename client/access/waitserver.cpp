/*
 * Runs the connect page: automatic discovery or a typed address, then the connect and the
 * hand-over to the next page. In automatic mode NextPort ticks every 250 ms and every fourth tick
 * takes the next DiscoveryPorts entry P, binds Listner to P and broadcasts a request from Caller
 * to P+1. A valid reply fills eAddr and ePort, sets ServerFound and runs sbConnectClick, which
 * stores both in the data module, asks it to connect and starts ConnectCheck. ConnectCheck looks
 * once a second and either shows the next page, asks for the outlet map and looks again, or
 * connects anew. Manual mode stops NextPort and enables the edits and the button.
 */
#include "client/access/waitserver.h"

#include "client/access/discovery.h"
#include "client/core/data.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/texts.h"
#include "client/shell/guard.h"
#include "client/shell/pagecodes.h"
#include "client/shell/remotemain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUdpSocket>

namespace lb {

namespace {

QLabel* makeLabel(const QString& name, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

// Edits start disabled; SetManualMode enables them only in manual mode.
QLineEdit* makeEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEnabled(false);
    return edit;
}

}  // namespace

Tf_Wait4Server::Tf_Wait4Server(QWidget* parent) : Tf_BaseClientForm(parent)
{
    setObjectName(QStringLiteral("Tf_Wait4Server"));

    // --- The page's controls with their design settings, on pDataEntry (289 x 161) -------
    LocatingServerLabel = makeLabel(QStringLiteral("LocatingServerLabel"), QStringLiteral("* Locating Server *"),
                                    pDataEntry);
    LocatingServerLabel->setAlignment(Qt::AlignCenter);
    LocatingServerLabel->setGeometry(8, 10, 273, 20);
    // Stays hidden until StartDiscovery shows it at the first attempt.
    LocatingServerLabel->hide();

    AddrLabel = makeLabel(QStringLiteral("AddrLabel"), QStringLiteral("Server Address"), pDataEntry);
    AddrLabel->setGeometry(16, 42, 116, 22);
    eAddr = makeEdit(QStringLiteral("eAddr"), pDataEntry);
    eAddr->setGeometry(136, 42, 137, 22);

    PortLabel = makeLabel(QStringLiteral("PortLabel"), QStringLiteral("Server Port"), pDataEntry);
    PortLabel->setGeometry(16, 72, 116, 22);
    ePort = makeEdit(QStringLiteral("ePort"), pDataEntry);
    ePort->setGeometry(136, 72, 137, 22);

    cbSearch = new QCheckBox(pDataEntry);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    cbSearch->setGeometry(16, 113, 18, 20);
    SearchLabel = new ClickableLabel(QStringLiteral("Auto"), pDataEntry);
    SearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchLabel->setGeometry(38, 112, 60, 22);
    SearchLabel->setCursor(Qt::PointingHandCursor);

    sbConnect = new QPushButton(QStringLiteral("Connect"), pDataEntry);
    sbConnect->setObjectName(QStringLiteral("sbConnect"));
    sbConnect->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    sbConnect->setGeometry(136, 108, 137, 30);
    // Enabled only by manual mode; sbConnectClick disables it again while a connect is pending.
    sbConnect->setEnabled(false);

    Caller = new QUdpSocket(this);
    Caller->setObjectName(QStringLiteral("Caller"));
    Listner = new QUdpSocket(this);
    Listner->setObjectName(QStringLiteral("Listner"));

    NextPort = ownedTimer(this, QStringLiteral("NextPort"), NextPortMs, [this] { NextPortTimer(); });
    // Starting at 4 makes the very first tick an attempt (4+1 reaches 4), so discovery does not
    // wait a full second.
    NextPort->Tag = 4;
    // Started only by sbConnectClick, and by its own handler while waiting.
    ConnectCheck = ownedTimer(this, QStringLiteral("ConnectCheck"), ConnectCheckMs, [this] { ConnectCheckTimer(); });

    // The check box reacts to every change of its state, by the operator or by the page.
    connect(cbSearch, &QCheckBox::toggled, this, guarded([this] { cbSearchClick(); }));
    connect(SearchLabel, &ClickableLabel::clicked, this, guarded([this] { cbSearchClick(); }));
    connect(sbConnect, &QPushButton::clicked, this, guarded([this] { sbConnectClick(); }));
    connect(Listner, &QUdpSocket::readyRead, this, guarded([this] { ListnerDataAvailable(); }));

    // --- The page's own set-up ----------------------------------------------------------
    runGuarded([this] {
        Tdm& data = *dm;
        eAddr->setText(data.ServerAddress);
        ePort->setText(data.ServerPort);
        // The signals are connected above so that checking cbSearch here runs cbSearchClick; with
        // AutoConnect true that reapplies automatic mode and starts NextPort.
        SetManualMode(!data.AutoConnect);
    });
    LocatingServerLabel->setText(LookupCaption(TextId::LocatingServer, LocatingServerLabel->text()));
    AddrLabel->setText(LookupCaption(TextId::ServerAddress, AddrLabel->text()));
    PortLabel->setText(LookupCaption(TextId::Port, PortLabel->text()));
    sbConnect->setText(LookupCaption(TextId::Connect, sbConnect->text()));
}

Tf_Wait4Server::~Tf_Wait4Server()
{
    // The sockets go with the page; nothing may react to them while it is torn down.
    NextPort->stop();
    ConnectCheck->stop();
    Listner->disconnect(this);
}

// Switching to automatic checks cbSearch, whose toggled signal reenters here through cbSearchClick
// with the same mode; setChecked to an unchanged state emits nothing, so the reentry stops there.
void Tf_Wait4Server::SetManualMode(bool manual)
{
    sbConnect->setEnabled(manual);
    eAddr->setEnabled(manual);
    ePort->setEnabled(manual);
    cbSearch->setChecked(!manual);  // a change runs cbSearchClick, which comes to the same mode
    // Each automatic start cycles DiscoveryPorts again from its first entry.
    if (!manual)
        PortIndex = 0;
    if (manual)
        NextPort->stop();
    else if (!NextPort->isActive())
        NextPort->start();  // the tick counter goes on where it was
}

void Tf_Wait4Server::cbSearchClick()
{
    const bool automatic = cbSearch->isChecked();
    SetManualMode(!automatic);
    Tdm& data = *dm;
    data.AutoConnect = automatic;
    // Discovery writes each tried port into ePort; going manual puts the stored address and port
    // back.
    if (!automatic) {
        eAddr->setText(data.ServerAddress);
        ePort->setText(data.ServerPort);
    }
}

void Tf_Wait4Server::NextPortTimer()
{
    // Stopped first and restarted at the end, so returning once ServerFound is set ends discovery
    // for good.
    NextPort->stop();
    if (ServerFound)
        return;
    NextPort->Tag += 1;
    // Example: Tag counts 1, 2, 3 on three quiet ticks; the fourth reaches 4, resets to 0 and
    // makes an attempt, so one attempt a second.
    if (NextPort->Tag >= 4) {
        NextPort->Tag = 0;
        const QStringList& ports = dm->DiscoveryPorts;
        // Also wraps when DiscoveryPorts has shrunk since the last attempt.
        if (PortIndex >= ports.size())
            PortIndex = 0;
        // value() gives an empty text rather than failing when the index is past the list, as with
        // an empty DiscoveryPorts.
        ePort->setText(ports.value(PortIndex));
        PortIndex += 1;
        StartDiscovery(discovery::portNumberOr(ePort->text()));
    }
    NextPort->start();
}

void Tf_Wait4Server::StartDiscovery(int port)
{
    Tdm& data = *dm;
    // A new attempt looks for a fresh reply; NextPortTimer goes on only while this stays false.
    ServerFound = false;
    LocatingServerLabel->setVisible(true);

    // Receiver: a reply comes to port P only.
    ++listenGeneration_;
    Listner->close();
    // A port outside 0..65535 is never bound, as the cast would wrap it; the failure is only
    // posted, and the broadcast is still tried.
    const bool listening = port >= 0 && port <= 65535
                           && Listner->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port),
                                            QAbstractSocket::DontShareAddress);
    if (!listening)
        data.postStatus(QStringLiteral("Listen failed on port ") + QString::number(port));

    // Sender: one broadcast to P+1, then the socket is closed again.
    const qint64 target = qint64(port) + 1;
    Caller->close();
    const QByteArray request = discovery::requestBytes();
    // Bound to any free local port; counted as sent only when the whole request went out.
    const bool sent = target >= 1 && target <= 65535 && Caller->bind(QHostAddress::AnyIPv4, 0)
                      && Caller->writeDatagram(request, QHostAddress::Broadcast, static_cast<quint16>(target))
                             == request.size();
    // Caller only sends; the reply is expected on Listner.
    Caller->close();
    if (!sent)
        data.postStatus(QStringLiteral("Broadcast failed on port ") + QString::number(target));
}

void Tf_Wait4Server::ListnerDataAvailable(int error)
{
    // A nonzero error means nothing is read.
    if (error != 0)
        return;
    // Every waiting datagram is read: another notice comes only for datagrams yet to come.
    while (Listner->state() == QAbstractSocket::BoundState && Listner->hasPendingDatagrams()) {
        // The loop ends at the first datagram taken as the reply; datagrams after it stay unread.
        const QNetworkDatagram datagram = Listner->receiveDatagram();
        if (!datagram.isValid())
            return;  // a failed read is ignored
        if (takeReply(datagram.data(), datagram.senderAddress()))
            return;
    }
}

bool Tf_Wait4Server::takeReply(const QByteArray& datagram, const QHostAddress& sender)
{
    const std::optional<QString> portText = discovery::replyPortText(datagram);
    if (!portText)
        return false;  // not a reply: dropped without a word, discovery goes on
    try {
        // Deferred, because this runs inside Listner's own readyRead handler.
        closeListnerLater();
        bool isIPv4 = false;
        // An IPv4-mapped IPv6 sender is shown in plain dotted form.
        const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
        eAddr->setText(isIPv4 ? QHostAddress(ipv4).toString() : sender.toString());
        ePort->setText(*portText);
        ServerFound = true;
        sbConnectClick();
    } catch (...) {
        // A failed connect is posted and one new attempt starts on the port the reply named.
        dm->postStatus(errorText(std::current_exception()));
        StartDiscovery(discovery::portNumberOr(ePort->text()));
    }
    // True on failure too, so the read loop stops either way.
    return true;
}

void Tf_Wait4Server::closeListnerLater()
{
    // After the receive handler has returned; a listen started meanwhile stays open.
    const quint64 generation = listenGeneration_;
    // Tied to the page, so the close is dropped if the page is gone before it runs.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == listenGeneration_)
            Listner->close();
    });
}

void Tf_Wait4Server::sbConnectClick()
{
    // A connect ends discovery; NextPort runs again only through SetManualMode.
    NextPort->stop();
    sbConnect->setEnabled(false);
    Tdm& data = *dm;
    // The typed or found values become the data module's before it is asked to connect.
    data.ServerAddress = eAddr->text();
    data.ServerPort = ePort->text();
    data.Connect();
    ConnectCheck->start();
}

void Tf_Wait4Server::ConnectCheckTimer()
{
    // Stopped here; each branch below either leaves the page, restarts it or connects anew.
    ConnectCheck->stop();
    Tdm& data = *dm;
    // Needs a live connection and at least one settings record; only record 0 is read.
    if (data.Connected && data.SystemSettings->recordCount() >= 1) {
        if (data.SystemSettings->valueAt(0, SettingsField::UsePIN).toBool()) {
            ShowPage(PageCode::RequestPIN);
            return;
        }
        if (data.ReelData->recordCount() >= 1) {
            ShowPage(PageCode::DispenseList);
            return;
        }
        // A request that cannot be sent ends the waiting with its one error box.
        data.RequestOutletMap();
        ConnectCheck->start();
        return;
    }
    // Not ready yet: connects again with the edits' values, which restarts the one-second wait.
    sbConnectClick();
}

}  // namespace lb
