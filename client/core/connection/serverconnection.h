#pragma once

// The client's one connection to the server: the socket, the wait for an attempt to be
// answered, the cutting of the received bytes into messages, and the lines sent.
//
// Contract:
//   - An attempt starts only from the closed state and only with an address and a port
//     that can be used; anything else is dropped without a word (the connect page calls
//     again). Every attempt that starts ends with exactly one attemptEnded: 0 when
//     connected, a non-zero code when it failed; a failed attempt is followed by closed.
//     An address that does not resolve is dropped: no signal at all.
//   - While the socket is not closed its target cannot change (setTarget refuses).
//   - closed is emitted once for each connection opened or attempted, never at close():
//     closing at exit runs no close reaction. A data packet cut off by the close is
//     handed on as it stands before closed, so its reader reports it.
//   - Messages come out of messageFramed in the order the framer gives them. A packet
//     left unfinished with no byte arriving for the stall time, one still unfinished
//     when a read comes after its lifetime, and one that the server left between
//     elements for its reports are dropped (packetDropped); one that runs past the
//     framer's cap is dropped (packetOversized). The messages recovered from a dropped
//     packet's bytes come out before its signal, which counts them. Bytes the framer
//     holds back at the end of a read go out at the next read, at the stall or at the
//     close.
//   - The signals may be handled by code that raises errors; the receiver catches them,
//     since an exception must never unwind through Qt's signal delivery.

#include "client/core/connection/messageframer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace lb {

class ServerConnection : public QObject {
    Q_OBJECT
public:
    // connectTimeoutMs: how long an attempt may stay unanswered before it fails as a
    // refused one does (the system's own wait can run to minutes).
    explicit ServerConnection(int connectTimeoutMs, QObject* parent = nullptr);

    QTcpSocket* socket() const { return socket_; }

    // How long a data packet may stay unfinished with no byte arriving.
    void setPacketStallMs(int ms) { packetStallMs_ = ms; }
    // How long a data packet may take from its first byte, by msSinceStart(): a read that
    // finds it older and still unfinished drops it.
    void setPacketLifetimeMs(int ms) { packetLifetimeMs_ = ms; }

    // The target of the next attempt. While the socket is not closed a different value is
    // refused with Error and the socket keeps its target; the same value is accepted.
    void setTarget(const QString& address, const QString& port);

    // Starts an attempt to the address and port (as text, blanks around them ignored)
    // when the socket is closed and both can be used; otherwise nothing happens.
    void open(const QString& address, const QString& port);

    // Sends the text followed by CR LF; an empty text sends nothing. Raises Error when
    // the connection is not up or the bytes cannot be written.
    void sendLine(const QString& text);

    // Frames received bytes as one read (what the socket delivers goes through here).
    void feed(const QByteArray& bytes);

    // Reads everything buffered as one read: reading it in pieces would cut a report that
    // straddles a piece boundary in two.
    void readAvailable();

    // At exit: what is already written still goes out, then the socket is reset; no
    // close reaction follows.
    void close();

signals:
    void attemptEnded(int error);  // 0: connected
    void closed(int error);
    void messageFramed(const QByteArray& message);
    // A packet the server left unfinished was dropped; `recovered` messages were framed
    // from its bytes (given out before this signal).
    void packetDropped(int recovered);
    void packetOversized(int recovered);  // a packet ran past the cap and was dropped

private:
    void attemptTimedOut();
    void packetStalled();
    void resetFramer();
    void deliver(const protocol::MessageFramer::Result& result);
    void restartStall();
    void socketConnected();
    void socketFailed(QAbstractSocket::SocketError error);
    void socketClosed(int code);

    QTcpSocket* socket_;
    protocol::MessageFramer framer_;
    QTimer connectTimer_;  // ends an attempt that the address leaves unanswered
    QTimer packetStall_;   // ends a data packet the server left unfinished
    int connectTimeoutMs_;
    int packetStallMs_ = 10000;
    int packetLifetimeMs_ = 120000;
    quint64 packetCounted_ = 0;  // the framer's packetsStarted() when packetStartMs_ was taken
    quint32 packetStartMs_ = 0;
    bool sessionOpen_ = false;  // the socket is opening or up: a close reaction is due
    bool attempting_ = false;   // a connection attempt has not ended yet
    QString targetAddress_;     // the socket's target, fixed while it is not closed
    QString targetPort_;
};

}  // namespace lb
