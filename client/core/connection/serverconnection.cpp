#include "client/core/connection/serverconnection.h"

#include "client/core/clock.h"
#include "client/core/connection/protocol.h"
#include "client/core/error.h"

#include <QTcpSocket>

#ifdef _WIN32
#include <winsock2.h>
using NativeSocket = SOCKET;
#else
#include <sys/socket.h>
using NativeSocket = int;
#endif

namespace lb {

namespace {

// The Winsock code the socket layer reports for a failed attempt; any non-zero value
// means failure to the handlers.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    default: return 10051;
    }
}

}  // namespace

ServerConnection::ServerConnection(int connectTimeoutMs, QObject* parent)
    : QObject(parent), socket_(new QTcpSocket(this)), connectTimeoutMs_(connectTimeoutMs)
{
    connectTimer_.setSingleShot(true);
    packetStall_.setSingleShot(true);
    connect(&packetStall_, &QTimer::timeout, this, &ServerConnection::packetStalled);
    connect(&connectTimer_, &QTimer::timeout, this, &ServerConnection::attemptTimedOut);
    connect(socket_, &QTcpSocket::connected, this, &ServerConnection::socketConnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ServerConnection::socketFailed);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { socketClosed(0); });
    connect(socket_, &QTcpSocket::readyRead, this, &ServerConnection::readAvailable);
}

void ServerConnection::setTarget(const QString& address, const QString& port)
{
    const bool closed = socket_->state() == QAbstractSocket::UnconnectedState;
    if (!closed && address != targetAddress_)
        throw Error(QStringLiteral("Cannot change the address while the connection is not closed"));
    if (!closed && port != targetPort_)
        throw Error(QStringLiteral("Cannot change the port while the connection is not closed"));
    targetAddress_ = address;
    targetPort_ = port;
}

void ServerConnection::open(const QString& address, const QString& port)
{
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    bool portOk = false;
    const quint16 number = port.trimmed().toUShort(&portOk);
    const QString host = address.trimmed();
    if (!portOk || number == 0 || host.isEmpty())
        return;
    resetFramer();
    attempting_ = true;
    sessionOpen_ = true;
    connectTimer_.start(connectTimeoutMs_);
    socket_->connectToHost(host, number);
}

void ServerConnection::sendLine(const QString& text)
{
    if (text.isEmpty())
        return;
    if (socket_->state() != QAbstractSocket::ConnectedState)
        throw Error(QStringLiteral("Socket is not connected"));
    const QByteArray bytes = protocol::lineBytes(text);
    if (socket_->write(bytes) != bytes.size())
        throw Error(socket_->errorString());
}

void ServerConnection::feed(const QByteArray& bytes)
{
    deliver(framer_.feed(bytes));
    if (framer_.insidePacket()) {
        const quint32 now = msSinceStart();
        if (framer_.packetsStarted() != packetCounted_) {
            packetCounted_ = framer_.packetsStarted();
            packetStartMs_ = now;
        } else if (now - packetStartMs_ >= quint32(packetLifetimeMs_)) {
            // A server that goes on sending never lets the stall end a cut packet.
            deliver(framer_.drop(protocol::MessageFramer::Loss::Why::Lifetime));
            packetCounted_ = framer_.packetsStarted();
            packetStartMs_ = now;
        }
    }
    restartStall();
}

void ServerConnection::deliver(const protocol::MessageFramer::Result& result)
{
    qsizetype next = 0;
    for (const protocol::MessageFramer::Loss& loss : result.losses) {
        for (; next < loss.at; ++next)
            emit messageFramed(result.messages[next]);
        // Reports sent meanwhile were taken for the packet's bytes: those recovered
        // have come out, the signal counts them.
        if (loss.why == protocol::MessageFramer::Loss::Why::Cap)
            emit packetOversized(int(loss.recovered));
        else
            emit packetDropped(int(loss.recovered));
    }
    for (; next < result.messages.size(); ++next)
        emit messageFramed(result.messages[next]);
}

void ServerConnection::restartStall()
{
    if (framer_.waiting())
        packetStall_.start(packetStallMs_);
    else
        packetStall_.stop();
}

void ServerConnection::readAvailable()
{
    const QByteArray read = socket_->readAll();
    if (!read.isEmpty())
        feed(read);
}

void ServerConnection::close()
{
    disconnect(socket_, nullptr, this, nullptr);
    connectTimer_.stop();
    sessionOpen_ = false;
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->flush();
    socket_->abort();
}

// As the operating system would after its own time-out: the attempt fails, which
// runs the close reaction as for a refused connection.
void ServerConnection::attemptTimedOut()
{
    if (!attempting_)
        return;
    socket_->abort();
    if (attempting_)
        socketFailed(QAbstractSocket::SocketTimeoutError);
}

// A sound packet is dropped only by this silence, its lifetime or the cap, so that no
// byte of one is taken for another message unless it was lost anyway.
void ServerConnection::packetStalled()
{
    if (socket_->bytesAvailable() > 0) {
        packetStall_.start(packetStallMs_);  // its reading is due: the packet may go on
        return;
    }
    deliver(framer_.drop(protocol::MessageFramer::Loss::Why::Silence));
    restartStall();
}

void ServerConnection::resetFramer()
{
    framer_ = {};
    packetStall_.stop();
}

void ServerConnection::socketConnected()
{
    attempting_ = false;
    connectTimer_.stop();
    resetFramer();
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Linger on with a time-out of 0: closing resets the connection at once.
    const qintptr fd = socket_->socketDescriptor();
    if (fd != -1) {
        linger off{1, 0};
        ::setsockopt(static_cast<NativeSocket>(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off),
                     sizeof off);
    }
    emit attemptEnded(0);
}

void ServerConnection::socketFailed(QAbstractSocket::SocketError error)
{
    if (!attempting_) {
        // A connection that was up: Qt reports the close separately; make sure it
        // happens once even where it does not.
        QTimer::singleShot(0, this, [this] {
            if (socket_->state() == QAbstractSocket::UnconnectedState)
                socketClosed(0);
        });
        return;
    }
    attempting_ = false;
    connectTimer_.stop();
    if (error == QAbstractSocket::HostNotFoundError) {
        // An address that does not resolve is an error while starting: dropped.
        sessionOpen_ = false;
        return;
    }
    const int code = socketErrorCode(error);
    emit attemptEnded(code);
    socketClosed(code);
}

void ServerConnection::socketClosed(int code)
{
    if (!sessionOpen_)
        return;
    sessionOpen_ = false;
    attempting_ = false;
    // A packet cut off by the close is read as it stands, so the operator learns of it
    // (its data set is left open and empty with the reader's error) instead of it
    // vanishing without a word.
    packetStall_.stop();
    deliver(framer_.finish());
    emit closed(code);
}

}  // namespace lb
