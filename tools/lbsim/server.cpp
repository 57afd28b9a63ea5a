/*
 * Runs the simulated server. A TCP listener whose connections become Sessions, UDP sockets that
 * answer discovery, and a Simulator that answers requests from the Site, runs fills on timers and
 * carries out schedule events. A Session buffers incoming bytes into lines. On output it applies
 * the fault options: unanswered requests, merging within a window, splitting into paced pieces,
 * and closing after a message count. Simulator::handleLine dispatches on the first byte. A fill
 * lives in fills_, keyed by reel, from its start until endFill sends its record and writes the
 * truth log. downs_ and refusals_ count outages still in force, and listening resumes only when
 * both are zero.
 */
#include "tools/lbsim/server.h"

#include "client/core/datasets/clientdatasets.h"
#include "client/core/error.h"
#include "tools/lbsim/messages.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <cstdio>
#include <utility>

namespace lbsim {

namespace {

// A request line longer than this cannot be a request of this protocol.
constexpr qsizetype MaxLine = 4 * 1024 * 1024;

QString addressText(const QHostAddress& address, quint16 port)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QString host = isV4 ? QHostAddress(v4).toString() : QLatin1Char('[') + address.toString() + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(port);
}

// The first number or flag field of a data set: the one --bad-kind value spoils.
QString firstNumericField(const lb::DataSet& set)
{
    // Fields are scanned in declared order; a data set with no Integer, Float or Boolean field
    // gives an empty name.
    for (const lb::FieldDef& field : set.fields()) {
        if (field.type == lb::FieldType::Integer || field.type == lb::FieldType::Float
            || field.type == lb::FieldType::Boolean)
            return field.name;
    }
    return {};
}

QString units(const Site& site)
{
    // The shared settings set's cursor is moved to its first record to read Units; a set with no
    // records gives an empty unit.
    lb::DataSet& settings = site.systemSettings();
    if (settings.recordCount() == 0)
        return {};
    settings.first();
    return settings.asText(lb::SettingsField::Units);
}

}  // namespace

void logLine(const QString& line)
{
    // Flushed after every line, so a harness reading stdout sees each line as it happens.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------- Session

Session::Session(QTcpSocket* socket, const Options& options, int number, QObject* parent)
    : QObject(parent), socket_(socket), options_(options),
      peer_(addressText(socket->peerAddress(), socket->peerPort())), number_(number)
{
    // The session owns its socket, so the socket goes when the session is deleted.
    socket_->setParent(this);
    // Each write must leave as its own segment, or split pieces would join again.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    pieceTimer_.setSingleShot(true);
    mergeTimer_.setSingleShot(true);
    connect(&pieceTimer_, &QTimer::timeout, this, &Session::drain);
    connect(&mergeTimer_, &QTimer::timeout, this, &Session::flushHeld);
    connect(socket_, &QTcpSocket::readyRead, this, &Session::readLines);
    // The Simulator's handler for finished deletes the session later.
    connect(socket_, &QTcpSocket::disconnected, this, [this] { emit finished(this); });
}

Session::~Session() = default;

QString Session::peer() const
{
    return peer_;
}

int Session::number() const
{
    return number_;
}

bool Session::holdsBack(char code)
{
    // The count goes up before the comparison. With unanswered['5'] = 2, the first two '5'
    // requests get no answer and the third is answered. Held requests count too.
    const int count = ++requests_[code];
    return count <= options_.unanswered.value(code, 0);
}

int Session::requestCount(char code) const
{
    return requests_.value(code, 0);
}

BadKind Session::nextBadKind()
{
    // Only called when badKinds is non-empty (sendPacket checks). Each session cycles on its own;
    // for kinds Field, Sound it gives Field, Sound, Field, ...
    return options_.badKinds.at(badTurn_++ % options_.badKinds.size());
}

void Session::readLines()
{
    received_ += socket_->readAll();
    for (const QByteArray& line : takeLines(&received_))
        emit lineReceived(this, line);
    // After takeLines, the bytes left in received_ have no line end; once they pass MaxLine they
    // are thrown away rather than growing without bound.
    if (received_.size() > MaxLine) {
        logLine(QStringLiteral("drop %1 bytes without a line end from %2").arg(received_.size()).arg(peer_));
        received_.clear();
    }
}

bool Session::send(const QByteArray& message)
{
    // Once closing, every message is logged and dropped, and send reports that it did not reach.
    if (closing_) {
        logLine(QStringLiteral("drop (closing) ") + logText(message));
        return false;
    }
    // Read before writing: it says whether the socket was connected, not whether the bytes arrive.
    // endFill uses it to decide whom the record reached.
    const bool reaches = socket_->state() == QAbstractSocket::ConnectedState;
    logLine(QStringLiteral("send ") + logText(message));
    const QByteArray bytes = options_.bare ? message : message + "\r\n";
    if (options_.merge) {
        held_.append(bytes);
        heldSplits_ = heldSplits_ || splits(message);
        // The window runs from the first held message, not the last, so a steady stream is still
        // written every mergeWindowMs.
        if (!mergeTimer_.isActive())
            mergeTimer_.start(options_.mergeWindowMs);
    } else {
        write(bytes, splits(message));
    }
    // sent_ counts send calls, not writes. With closeAfter 3, the third call marks the session
    // closing and pushes out whatever is queued; drain then disconnects.
    if (options_.closeAfter > 0 && ++sent_ >= options_.closeAfter) {
        logLine(QStringLiteral("closing %1 after %2 messages").arg(peer_).arg(sent_));
        closing_ = true;
        if (options_.merge) {
            mergeTimer_.stop();
            flushHeld();
        } else if (!pieceTimer_.isActive()) {
            drain();
        }
    }
    return reaches;
}

void Session::sendHalfAndClose(const QByteArray& message)
{
    logLine(QStringLiteral("send half, then close: ") + logText(message));
    // Whatever was held goes first, so the half is the last thing the client gets.
    mergeTimer_.stop();
    flushHeld();
    const QByteArray bytes = options_.bare ? message : message + "\r\n";
    // Half of the bytes, line end included: a 101-byte line sends 50 bytes. The half is sent as
    // one unsplit piece.
    write(bytes.left(bytes.size() / 2), false);
    closing_ = true;
    if (!pieceTimer_.isActive())
        drain();
}

void Session::close()
{
    // close discards everything not yet written, held messages and waiting pieces alike.
    closing_ = true;
    mergeTimer_.stop();
    pieceTimer_.stop();
    held_.clear();
    pieces_.clear();
    socket_->disconnectFromHost();
}

void Session::flushHeld()
{
    if (held_.isEmpty())
        return;
    if (held_.size() > 1)
        logLine(QStringLiteral("merge %1 messages into one write").arg(held_.size()));
    // The held messages are joined with no separator; each already carries its own line end unless
    // bare is set.
    const QByteArray bytes = held_.join();
    // If any held message would split, the whole merged write is split.
    const bool split = heldSplits_;
    held_.clear();
    heldSplits_ = false;
    write(bytes, split);
}

bool Session::splits(const QByteArray& message) const
{
    if (options_.split <= 0)
        return false;
    // A packet here is any message starting with '5' to '7', the codes of the data requests it
    // answers; with splitPacketsOnly the rest stay whole.
    const bool packet = !message.isEmpty() && message.at(0) >= '5' && message.at(0) <= '7';
    return packet || !options_.splitPacketsOnly;
}

void Session::write(const QByteArray& bytes, bool split)
{
    // Read before appending, so write knows whether a drain was already under way.
    const bool idle = pieces_.isEmpty();
    if (split) {
        // With split 4, a 10-byte write becomes pieces of 4, 4 and 2 bytes.
        for (qsizetype at = 0; at < bytes.size(); at += options_.split)
            pieces_.append(bytes.mid(at, options_.split));
    } else {
        pieces_.append(bytes);
    }
    // Pieces already waiting keep their pace; a new write after a quiet spell goes now.
    if (idle && !pieceTimer_.isActive())
        drain();
}

void Session::drain()
{
    while (!pieces_.isEmpty()) {
        socket_->write(pieces_.takeFirst());
        socket_->flush();
        // After each piece except the last, drain waits splitPauseMs and the timer calls it again.
        // Without split, every piece goes out in this one loop.
        if (options_.split > 0 && !pieces_.isEmpty()) {
            pieceTimer_.start(options_.splitPauseMs);
            return;
        }
    }
    // Disconnecting waits while merged messages are held; flushHeld writes them and its drain then
    // closes.
    if (closing_ && held_.isEmpty())
        socket_->disconnectFromHost();
}

// -------------------------------------------------------------------------- Simulator

Simulator::Simulator(const Options& options, Site& site, QObject* parent)
    : QObject(parent), options_(options), site_(site), tcp_(new QTcpServer(this)), replier_(new QUdpSocket(this))
{
    // Pending connections are taken in a loop, because one signal can stand for several.
    connect(tcp_, &QTcpServer::newConnection, this, &Simulator::acceptConnections);
}

Simulator::~Simulator() = default;

bool Simulator::listen(QString* error)
{
    // After a down the server comes back on the port it had, as a restarted one does.
    const quint16 port = tcpPort_ != 0 ? tcpPort_ : options_.port;
    if (!tcp_->listen(options_.bind, port)) {
        *error = QStringLiteral("cannot listen on tcp %1: %2").arg(addressText(options_.bind, port), tcp_->errorString());
        return false;
    }
    tcpPort_ = tcp_->serverPort();
    return true;
}

bool Simulator::start(QString* error)
{
    if (!listen(error))
        return false;
    // Port 0: any free port. This socket only sends replies.
    if (!replier_->bind(options_.bind, 0)) {
        *error = QStringLiteral("cannot open the discovery reply socket: %1").arg(replier_->errorString());
        return false;
    }

    QStringList udpLines;
    // The bind address hears requests sent to it; a loopback server also hears the
    // limited broadcast, which is how the client asks.
    QList<QHostAddress> udpAddresses{options_.bind};
    if (options_.bind.protocol() == QAbstractSocket::IPv4Protocol)
        udpAddresses.append(QHostAddress(QHostAddress::Broadcast));
    for (quint16 p : options_.discoveryPorts) {
        // Requests arrive on the discovery port + 1 and replies go to the discovery port itself:
        // 50138 listens on 50139 and answers to 50138.
        const quint16 requestPort = quint16(p + 1);
        for (const QHostAddress& address : udpAddresses) {
            auto* socket = new QUdpSocket(this);
            // Several simulators (parallel tests) may hear the same port.
            if (!socket->bind(address, requestPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
                *error = QStringLiteral("cannot listen on udp %1: %2")
                             .arg(addressText(address, requestPort), socket->errorString());
                return false;
            }
            connect(socket, &QUdpSocket::readyRead, this, [this, socket, p] { answerDiscovery(socket, p); });
            udpLines.append(QStringLiteral("listening udp %1 (discovery port %2)").arg(addressText(address, requestPort)).arg(p));
        }
    }
    // Logged only after every bind has succeeded, so a failed start prints no listening lines.
    logLine(QStringLiteral("listening tcp %1").arg(addressText(options_.bind, tcpPort_)));
    for (const QString& line : udpLines)
        logLine(line);
    return true;
}

void Simulator::acceptConnections()
{
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        // A peer for which replyTarget gives no address is aborted at once and never becomes a
        // session.
        if (!replyTarget(socket->peerAddress())) {
            logLine(QStringLiteral("refuse tcp %1: not on loopback").arg(socket->peerAddress().toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* session = new Session(socket, options_, nextConnection_++, this);
        // Sessions are numbered in order of acceptance; the number names the connection in the log
        // and the truth log.
        sessions_[session->number()] = session;
        logLine(QStringLiteral("accept ") + session->peer());
        truth_.write(QStringLiteral("accept"), {{QStringLiteral("conn"), QString::number(session->number())}});
        connect(session, &Session::lineReceived, this, &Simulator::handleLine);
        // Emitted on disconnect. The session is removed, and deleteLater is used because it is
        // still the sender of this signal.
        connect(session, &Session::finished, this, [this](Session* s) {
            logLine(QStringLiteral("close ") + s->peer());
            truth_.write(QStringLiteral("close"), {{QStringLiteral("conn"), QString::number(s->number())}});
            sessions_.erase(s->number());
            s->deleteLater();
        });
    }
}

void Simulator::answerDiscovery(QUdpSocket* socket, quint16 discoveryPort)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QString from = addressText(datagram.senderAddress(), quint16(datagram.senderPort()));
        logLine(QStringLiteral("recv udp %1 %2").arg(from, logText(datagram.data())));
        // Only an exact match counts; anything else is logged and ignored.
        if (datagram.data() != DiscoveryRequest) {
            logLine(QStringLiteral("ignore udp %1: not a discovery request").arg(from));
            continue;
        }
        // While the server is down or the network is cut, discovery stays silent, so clients
        // cannot find the server.
        if (downs_ > 0 || refusals_ > 0) {
            logLine(QStringLiteral("ignore udp %1: %2").arg(from, downs_ > 0 ? "the server is down" : "the network is cut"));
            continue;
        }
        const std::optional<QHostAddress> target = replyTarget(datagram.senderAddress());
        if (!target) {
            logLine(QStringLiteral("refuse udp %1: not on loopback").arg(from));
            continue;
        }
        // The reply is built from the --discovery-reply template and the TCP port actually bound.
        const QByteArray reply = discoveryReply(tcpPort_, options_.discoveryReply);
        // A write shorter than the reply counts as a failure and is logged, with no retry.
        if (replier_->writeDatagram(reply, *target, discoveryPort) != reply.size()) {
            logLine(QStringLiteral("fail udp %1: %2").arg(addressText(*target, discoveryPort), replier_->errorString()));
            continue;
        }
        logLine(QStringLiteral("send udp %1 %2").arg(addressText(*target, discoveryPort), logText(reply)));
    }
}

void Simulator::handleLine(Session* session, const QByteArray& line)
{
    logLine(QStringLiteral("recv ") + logText(line));
    // An empty line gets code '\0'. It is counted for holdsBack like any code and then ignored.
    const char code = line.isEmpty() ? '\0' : line.at(0);
    if (session->holdsBack(code)) {
        logLine(QStringLiteral("unanswered: request %1 of code %2").arg(session->requestCount(code)).arg(QLatin1Char(code)));
        return;
    }
    // Everything after the code byte; for '8' and '9' it is the FillData packet.
    const QByteArray body = line.mid(1);
    switch (code) {
    case '5':
        sendPacket(session, '5', site_.reelData());
        break;
    case '6':
        sendPacket(session, '6', site_.systemSettings());
        // The burst follows the settings answer on the same connection.
        sendBurst(session);
        break;
    case '7':
        sendPacket(session, '7', site_.users());
        break;
    case '8':
        fillRequest(session, body);
        break;
    case '9':
        cancelRequest(session, body);
        break;
    default:
        logLine(QStringLiteral("ignore: not a request"));
        break;
    }
}

void Simulator::sendBurst(Session* session)
{
    // The property marks the session, so a burst follows only its first settings request.
    if (options_.burst <= 0 || session->property("burstSent").toBool())
        return;
    session->setProperty("burstSent", true);
    logLine(QStringLiteral("burst of %1 dispense records").arg(options_.burst));
    for (int i = 0; i < options_.burst; ++i)
        session->send(dispenseRecord({{QStringLiteral("REEL"), QString::number(i % 12 + 1)},
                                      {QStringLiteral("QTY"), formatQty(i + 1)},
                                      {QStringLiteral("TXN"), QString::number(nextTransaction_++)}}));
}

void Simulator::sendPacket(Session* session, char code, const lb::DataSet& set)
{
    QByteArray packet = set.toPacket();
    // A spoil kind is chosen per packet per session, so each connection walks through the list on
    // its own.
    if (!options_.badKinds.isEmpty()) {
        const BadKind kind = session->nextBadKind();
        if (kind != BadKind::Sound) {
            logLine(QStringLiteral("spoil %1 packet: %2").arg(set.name(), badKindName(kind)));
            packet = spoilPacket(packet, kind, firstNumericField(set));
        }
    }
    // A pending cut takes the next packet of any session, spoiled or sound. std::exchange clears
    // it before the callback runs, so the callback runs once and may set a new cut.
    if (packetCut_) {
        const auto cut = std::exchange(packetCut_, nullptr);
        session->sendHalfAndClose(code + packet);
        truth_.write(QStringLiteral("cut"),
                     {{QStringLiteral("conn"), QString::number(session->number())}, {QStringLiteral("mid"), QStringLiteral("packet")}});
        cut(QStringLiteral("cut conn %1 mid=packet: half of a %2 packet sent, then closed").arg(session->number()).arg(QLatin1Char(code)));
        return;
    }
    session->send(code + packet);
}

// The checks run in order: readable, one record, reel named, reel known, reel free, PIN, grade,
// quantity. The first that fails sends a fill report with its sub-code and writes a refuse line.
void Simulator::fillRequest(Session* session, const QByteArray& packet)
{
    lb::DataSet request(QStringLiteral("FillData"), lb::fillDataFields());
    const auto refuse = [&](char subCode, int reel, const QString& text) {
        logLine(QStringLiteral("refuse fill: ") + text);
        truth_.write(QStringLiteral("refuse"), {{QStringLiteral("conn"), QString::number(session->number())},
                                                {QStringLiteral("reel"), QString::number(reel)},
                                                {QStringLiteral("code"), QStringLiteral("8") + QLatin1Char(subCode)}});
        session->send(fillReport(subCode, reel, text));
    };
    try {
        request.loadFromPacket(packet);
    } catch (const lb::Error& e) {
        refuse(FillCode::Unreadable, 0, QStringLiteral("Fill request not understood: ") + e.text());
        return;
    }
    if (request.recordCount() != 1) {
        refuse(FillCode::Unreadable, 0, QStringLiteral("Fill request holds %1 fills, not one").arg(request.recordCount()));
        return;
    }
    request.first();
    if (request.isNull(lb::FillDataField::Outlet)) {
        refuse(FillCode::Unreadable, 0, QStringLiteral("Fill request names no reel"));
        return;
    }
    const int reelNumber = request.asInteger(lb::FillDataField::Outlet);
    const std::optional<ReelInfo> reel = site_.reel(reelNumber);
    if (!reel) {
        refuse(FillCode::UnknownReel, reelNumber, QStringLiteral("Reel %1 is not in the outlet map").arg(reelNumber));
        return;
    }
    if (fills_.count(reelNumber)) {
        refuse(FillCode::Busy, reelNumber, QStringLiteral("Reel %1 is busy").arg(reelNumber));
        return;
    }
    // The PIN is checked only when the site uses PINs; a null PIN is then refused like an unknown
    // one.
    if (site_.usePin()
        && (request.isNull(lb::FillDataField::PIN) || !site_.knowsPin(request.asInteger(lb::FillDataField::PIN)))) {
        refuse(FillCode::UnknownPin, reelNumber, QStringLiteral("Operator not known on reel %1").arg(reelNumber));
        return;
    }
    const QString grade = request.asText(lb::FillDataField::Grade);
    // The grade must equal the reel's tank exactly.
    if (grade != reel->tank) {
        refuse(FillCode::WrongGrade, reelNumber, QStringLiteral("Reel %1 does not dispense %2").arg(reelNumber).arg(grade));
        return;
    }
    const double qty = request.asFloat(lb::FillDataField::Qty);
    // !(qty > 0) also refuses NaN.
    if (!(qty > 0)) {
        refuse(FillCode::BadQuantity, reelNumber, QStringLiteral("Quantity for reel %1 must be above zero").arg(reelNumber));
        return;
    }

    auto* fill = new Fill;
    fill->setParent(this);
    fill->reel = *reel;
    fill->owner = session;
    fill->ownerNumber = session->number();
    fill->grade = grade;
    fill->pin = request.asText(lb::FillDataField::PIN);
    for (int i = 0; i < 4; ++i)
        fill->prompts[i] = request.asText(lb::FillDataField::Prompt[static_cast<size_t>(i)]);
    // A reel never gives more than its maximum.
    fill->target = reel->maxQty > 0 ? std::min(qty, reel->maxQty) : qty;
    // The reel is busy from here until endFill erases it.
    fills_[reelNumber] = fill;

    const bool wait = request.asBoolean(lb::FillDataField::Wait);
    const QString unit = units(site_);
    logLine(QStringLiteral("fill reel %1 grade \"%2\" qty %3 pin \"%4\" wait %5")
                .arg(reelNumber).arg(grade, formatQty(fill->target), fill->pin).arg(wait ? 1 : 0));
    truth_.write(QStringLiteral("start"), {{QStringLiteral("conn"), QString::number(session->number())},
                                           {QStringLiteral("reel"), QString::number(reelNumber)},
                                           {QStringLiteral("job"), fill->prompts[0]},
                                           {QStringLiteral("qty"), formatQty(fill->target)}});
    // The started report goes out before any timer is set, so it always comes before progress or
    // the end.
    session->send(fillReport(FillCode::Started, reelNumber,
                             wait ? QStringLiteral("Reel %1 waiting for start at keypad").arg(reelNumber)
                                  : QStringLiteral("Reel %1 started, %2 %3").arg(reelNumber).arg(formatQty(fill->target), unit)));

    fill->keypad.setSingleShot(true);
    fill->end.setSingleShot(true);
    // The timers capture the raw fill pointer; endFill stops all three before deleting the fill.
    connect(&fill->keypad, &QTimer::timeout, this, [this, fill] { beginFlow(fill); });
    connect(&fill->end, &QTimer::timeout, this, [this, fill] { endFill(fill, FillEnd::Complete, nullptr); });
    connect(&fill->progress, &QTimer::timeout, this, [this, fill] { reportProgress(fill); });
    // A waiting fill starts to flow after keypadDelayMs, with no keypad input needed.
    if (wait)
        fill->keypad.start(options_.keypadDelayMs);
    else
        beginFlow(fill);
}

void Simulator::beginFlow(Fill* fill)
{
    logLine(QStringLiteral("flow reel %1").arg(fill->reel.reel));
    fill->flowing = true;
    fill->flowClock.start();
    const qint64 duration = fillDurationMs(fill->target, options_.flow);
    // A negative duration leaves the end timer unset, so the fill runs until it is cancelled or
    // the server goes down.
    if (duration >= 0)
        fill->end.start(int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    if (options_.progressMs > 0)
        fill->progress.start(options_.progressMs);
}

void Simulator::reportProgress(Fill* fill)
{
    // No report for a fill with no owning session to send to.
    if (!fill->owner)
        return;
    const double soFar = quantityAfter(fill->target, options_.flow, fill->flowClock.elapsed());
    fill->owner->send(progressReport(QStringLiteral("Reel %1 dispensing %2 of %3 %4")
                                         .arg(fill->reel.reel)
                                         .arg(formatQty(soFar), formatQty(fill->target), units(site_))));
}

void Simulator::cancelRequest(Session* session, const QByteArray& packet)
{
    lb::DataSet request(QStringLiteral("FillData"), lb::fillDataFields());
    try {
        request.loadFromPacket(packet);
        request.first();
        // recordCount is tested after first(); a packet with no records is refused as naming no
        // reel.
        if (request.recordCount() < 1 || request.isNull(lb::FillDataField::Outlet))
            throw lb::Error(QStringLiteral("no reel named"));
    } catch (const lb::Error& e) {
        logLine(QStringLiteral("refuse cancel: ") + e.text());
        session->send(progressReport(QStringLiteral("Cancel request not understood, ") + e.text()));
        return;
    }
    const int reel = request.asInteger(lb::FillDataField::Outlet);
    const auto found = fills_.find(reel);
    truth_.write(QStringLiteral("cancel"), {{QStringLiteral("conn"), QString::number(session->number())},
                                            {QStringLiteral("reel"), QString::number(reel)},
                                            {QStringLiteral("fill"), found == fills_.end() ? "0" : "1"}});
    if (found == fills_.end()) {
        logLine(QStringLiteral("cancel reel %1: no fill").arg(reel));
        // A cancel for an idle reel is still answered, with a reel-released message.
        session->send(reelReleased(QStringLiteral("Reel idle"), reel));
        return;
    }
    logLine(QStringLiteral("cancel reel %1").arg(reel));
    endFill(found->second, FillEnd::Cancelled, session);
}

void Simulator::endFill(Fill* fill, FillEnd how, Session* canceller)
{
    const int reel = fill->reel.reel;
    const bool cancelled = how != FillEnd::Complete;
    // A cancelled or server-down fill reports what has flowed by elapsed time; a fill still
    // waiting for its keypad reports zero.
    const double qty = cancelled ? quantityAfter(fill->target, options_.flow, fill->flowing ? fill->flowClock.elapsed() : 0)
                                 : fill->target;
    // The fill is removed and its timers stopped before any message is sent, so nothing fires for
    // a fill being ended. deleteLater keeps it usable for the rest of this method.
    fills_.erase(reel);
    fill->keypad.stop();
    fill->progress.stop();
    fill->end.stop();
    fill->deleteLater();

    const QString unit = units(site_);
    // Every end takes a transaction number, server-down ends included.
    const QString transaction = QString::number(nextTransaction_++);
    const Items items{
        {QStringLiteral("REEL"), QString::number(reel)},
        {QStringLiteral("QTY"), formatQty(qty)},
        {QStringLiteral("UNITS"), unit},
        {QStringLiteral("GRADE"), fill->grade},
        {QStringLiteral("PIN"), fill->pin},
        {QStringLiteral("P1"), fill->prompts[0]},
        {QStringLiteral("P2"), fill->prompts[1]},
        {QStringLiteral("P3"), fill->prompts[2]},
        {QStringLiteral("P4"), fill->prompts[3]},
        {QStringLiteral("TXN"), transaction},
        {QStringLiteral("STATUS"), cancelled ? QStringLiteral("CANCELLED") : QStringLiteral("COMPLETE")},
    };
    const QString text = cancelled ? QStringLiteral("Reel %1 fill cancelled at %2 %3").arg(reel).arg(formatQty(qty), unit)
                                   : QStringLiteral("Reel %1 fill complete, %2 %3").arg(reel).arg(formatQty(qty), unit);
    logLine(QStringLiteral("end reel %1 qty %2 %3").arg(reel).arg(formatQty(qty), cancelled ? "cancelled" : "complete"));

    // Who got the record: the roles for the truth log, and the connections they had.
    QStringList roles;
    QStringList reached;
    QList<Session*> told;
    // When an owner cancels its own fill, both entries are the same session. It is told once, and
    // both roles are recorded if that one send reached.
    const QPair<Session*, QString> parties[] = {{fill->owner.data(), QStringLiteral("owner")},
                                                {canceller, QStringLiteral("canceller")}};
    for (const auto& [s, role] : parties) {
        // A server going down tells nobody: its connections end with it.
        if (!s || how == FillEnd::ServerDown)
            continue;
        // A repeated session adds its role only if the earlier send reached it.
        if (told.contains(s)) {
            if (reached.contains(QString::number(s->number())))
                roles.append(role);
            continue;
        }
        told.append(s);
        // The dispense record names its reel; the end-of-fill report, which the client
        // reads without a reel, comes after it unless told to come first.
        if (options_.endReportFirst)
            s->send(fillReport(FillCode::Ended, reel, text));
        if (s->send(dispenseRecord(items))) {
            roles.append(role);
            reached.append(QString::number(s->number()));
        }
        if (options_.endReport && !options_.endReportFirst)
            s->send(fillReport(FillCode::Ended, reel, text));
    }
    if (how == FillEnd::ServerDown)
        logLine(QStringLiteral("end reel %1: the server goes down, nobody is told").arg(reel));
    else if (told.isEmpty())
        logLine(QStringLiteral("end reel %1: nobody connected to tell").arg(reel));

    // ServerDown is the only other end kind, so anything that is neither Complete nor Cancelled is
    // written as "down".
    const char* end = how == FillEnd::Complete ? "complete" : how == FillEnd::Cancelled ? "cancel" : "down";
    truth_.write(QStringLiteral("record"),
                 {{QStringLiteral("conn"), reached.isEmpty() ? QStringLiteral("none") : reached.join(QLatin1Char(','))},
                  {QStringLiteral("to"), roles.isEmpty() ? QStringLiteral("nobody") : roles.join(QLatin1Char('+'))},
                  {QStringLiteral("reel"), QString::number(reel)},
                  {QStringLiteral("qty"), formatQty(qty)},
                  {QStringLiteral("job"), fill->prompts[0]},
                  {QStringLiteral("owner"), fill->ownerNumber > 0 ? QString::number(fill->ownerNumber) : QStringLiteral("other")},
                  {QStringLiteral("cancelled"), cancelled ? QStringLiteral("1") : QStringLiteral("0")},
                  {QStringLiteral("end"), QString::fromLatin1(end)},
                  {QStringLiteral("grade"), fill->grade},
                  {QStringLiteral("txn"), transaction}});
}

// ---------------------------------------------------------------------- Schedule events

TruthLog& Simulator::truth()
{
    return truth_;
}

QList<Session*> Simulator::openSessions() const
{
    QList<Session*> open;
    // Entries whose session pointer is null are skipped.
    for (const auto& [number, session] : sessions_)
        if (session)
            open.append(session.data());
    return open;
}

QString Simulator::otherFill(const ScheduleEvent& event)
{
    const std::optional<ReelInfo> reel = site_.reel(event.reel);
    const Items asked{{QStringLiteral("reel"), QString::number(event.reel)}, {QStringLiteral("job"), event.job}};
    const auto skip = [&](const QString& why, const QString& text) {
        truth_.write(QStringLiteral("skip"), asked + Items{{QStringLiteral("why"), why}});
        return QStringLiteral("skipped, ") + text;
    };
    // The down check comes first, so a fill due while the server is away is skipped as "down" even
    // if its reel is also unknown or busy.
    if (downs_ > 0)
        return skip(QStringLiteral("down"), QStringLiteral("the server is down"));
    if (!reel)
        return skip(QStringLiteral("reel"), QStringLiteral("reel %1 is not in the outlet map").arg(event.reel));
    if (fills_.count(event.reel))
        return skip(QStringLiteral("busy"), QStringLiteral("reel %1 is busy").arg(event.reel));

    auto* fill = new Fill;
    fill->setParent(this);
    fill->reel = *reel;
    // With no grade given, the fill takes the reel's tank, so it never mismatches.
    fill->grade = event.grade.isEmpty() ? reel->tank : event.grade;
    fill->prompts[0] = event.job;
    fill->target = reel->maxQty > 0 ? std::min(event.qty, reel->maxQty) : event.qty;
    fills_[event.reel] = fill;
    logLine(QStringLiteral("fill reel %1 grade \"%2\" qty %3 of another workstation")
                .arg(event.reel).arg(fill->grade, formatQty(fill->target)));
    truth_.write(QStringLiteral("start"), Items{{QStringLiteral("conn"), QStringLiteral("none")}} + asked
                                              + Items{{QStringLiteral("qty"), formatQty(fill->target)}});
    fill->end.setSingleShot(true);
    // Only the end timer is connected: another workstation's fill has no keypad wait and no one to
    // send progress to.
    connect(&fill->end, &QTimer::timeout, this, [this, fill] { endFill(fill, FillEnd::Complete, nullptr); });
    beginFlow(fill);
    return QStringLiteral("reel %1 flows, %2").arg(event.reel).arg(formatQty(fill->target));
}

QString Simulator::down()
{
    // downs_ counts overlapping downs; each return in back lowers it by one.
    ++downs_;
    truth_.write(QStringLiteral("down"));
    tcp_->close();
    int ended = 0;
    // endFill erases each fill from fills_, so this loop ends. ServerDown tells nobody and sends
    // no record.
    while (!fills_.empty()) {
        endFill(fills_.begin()->second, FillEnd::ServerDown, nullptr);
        ++ended;
    }
    // Collected first, because closing a session can remove it from sessions_ while the loop runs.
    const QList<Session*> open = openSessions();
    for (Session* session : open)
        session->close();
    return QStringLiteral("not listening, %1 connections closed, %2 fills ended").arg(open.size()).arg(ended);
}

QString Simulator::cutConnections()
{
    QStringList cut;
    for (Session* session : openSessions()) {
        QStringList flowing;
        for (const auto& [reel, fill] : fills_)
            if (fill->owner == session && fill->flowing)
                flowing.append(QString::number(reel));
        truth_.write(QStringLiteral("cut"), {{QStringLiteral("conn"), QString::number(session->number())},
                                             {QStringLiteral("mid"), QStringLiteral("fill")},
                                             {QStringLiteral("flowing"), flowing.isEmpty() ? QStringLiteral("none") : flowing.join(QLatin1Char(','))}});
        cut.append(flowing.isEmpty() ? QStringLiteral("conn %1 (no fill flowing)").arg(session->number())
                                     : QStringLiteral("conn %1 (fill flowing on reel %2)").arg(session->number()).arg(flowing.join(QLatin1Char(','))));
        session->close();
    }
    return cut.isEmpty() ? QStringLiteral("no connection to cut") : QStringLiteral("cut ") + cut.join(QStringLiteral(", "));
}

void Simulator::refuseConnections()
{
    // refusals_ counts like downs_; while it is above zero, discovery is ignored and listening
    // stays closed.
    ++refusals_;
    truth_.write(QStringLiteral("unreachable"));
    tcp_->close();
}

bool Simulator::back(EventKind kind, QString* done)
{
    int& count = kind == EventKind::Down ? downs_ : refusals_;
    // Never below zero, so an extra return cannot cancel a later outage.
    count = std::max(0, count - 1);
    return relisten(done);
}

bool Simulator::relisten(QString* done)
{
    // Another outage is still in force. This is not a failure, so true is returned and the player
    // does not retry.
    if (downs_ + refusals_ > 0) {
        *done = QStringLiteral("still not listening");
        return true;
    }
    if (tcp_->isListening()) {
        *done = QStringLiteral("listening");
        return true;
    }
    QString error;
    // A failed listen returns false, and the player keeps retrying on its ticks.
    if (!listen(&error)) {
        *done = error;
        return false;
    }
    truth_.write(QStringLiteral("up"));
    *done = QStringLiteral("listening again on tcp %1").arg(addressText(options_.bind, tcpPort_));
    return true;
}

void Simulator::cutNextPacket(std::function<void(const QString&)> cut)
{
    // Replaces any earlier cut that no packet has taken yet.
    packetCut_ = std::move(cut);
}

}  // namespace lbsim
