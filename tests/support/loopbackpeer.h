#pragma once

// A plain server on loopback for the data module to connect to: it records the
// connections it accepts and the bytes it receives, and can send on the latest one.
// Tests that use it open sockets and so run inside scripts/netisolate.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace lbtest {

class LoopbackPeer : public QObject {
public:
    QTcpServer server;
    QList<QTcpSocket*> sockets;
    QByteArray received;

    LoopbackPeer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                sockets << s;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
            }
        });
    }
    QString port() const { return QString::number(server.serverPort()); }
    // The complete lines received, without their line ends.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> out = received.split('\n');
        out.removeLast();  // what follows the last line end
        for (QByteArray& l : out)
            l.chop(l.endsWith('\r') ? 1 : 0);
        return out;
    }
    void send(const QByteArray& bytes)
    {
        ASSERT_FALSE(sockets.isEmpty());
        sockets.last()->write(bytes);
        sockets.last()->flush();
    }
};

}  // namespace lbtest
