#pragma once

// The simulator's network side: one TCP connection per client (Session) and the
// server that answers discovery, serves the site and runs the fills (Simulator).

#include "tools/lbsim/options.h"
#include "tools/lbsim/site.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace lbsim {

// One line on standard output, flushed at once, so a test or a person can follow.
void logLine(const QString& line);

class Session : public QObject {
    Q_OBJECT
public:
    Session(QTcpSocket* socket, const Options& options, QObject* parent = nullptr);
    ~Session() override;

    // Sends one message, shaped by the fault switches; logged as "send ...".
    void send(const QByteArray& message);
    // The next kind of spoilt packet for this connection (they take turns).
    BadKind nextBadKind();
    // Counts a request of this code; true while it is one of the first ones that
    // --unanswered leaves without an answer on this connection.
    bool holdsBack(char code);
    int requestCount(char code) const;
    QString peer() const;

signals:
    void lineReceived(lbsim::Session* session, const QByteArray& line);
    void finished(lbsim::Session* session);

private:
    void readLines();
    bool splits(const QByteArray& message) const;
    void write(const QByteArray& bytes, bool split);
    void drain();
    void flushHeld();

    QTcpSocket* socket_;
    const Options& options_;
    QString peer_;
    QByteArray received_;
    QList<QByteArray> pieces_;  // writes not yet made, in order
    QList<QByteArray> held_;    // messages held for a merged write
    bool heldSplits_ = false;
    QTimer pieceTimer_;
    QTimer mergeTimer_;
    int sent_ = 0;
    bool closing_ = false;
    int badTurn_ = 0;
    QMap<char, int> requests_;  // requests received so far, by code
};

// A fill on one reel, from the accepted request to its end.
class Fill : public QObject {
    Q_OBJECT
public:
    ReelInfo reel;
    QPointer<Session> owner;
    QString grade;
    QString pin;
    QString prompts[4];
    double target = 0;
    bool flowing = false;
    QElapsedTimer flowClock;
    QTimer keypad;
    QTimer progress;
    QTimer end;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(const Options& options, Site& site, QObject* parent = nullptr);
    ~Simulator() override;

    // Listens on TCP and on every discovery port and logs where; false with a reason
    // when any of it fails.
    bool start(QString* error);

private:
    void acceptConnections();
    void handleLine(Session* session, const QByteArray& line);
    void answerDiscovery(QUdpSocket* socket, quint16 discoveryPort);
    void sendBurst(Session* session);
    void sendPacket(Session* session, char code, const lb::DataSet& set);
    void fillRequest(Session* session, const QByteArray& packet);
    void cancelRequest(Session* session, const QByteArray& packet);
    void beginFlow(Fill* fill);
    void reportProgress(Fill* fill);
    void endFill(Fill* fill, bool cancelled, Session* canceller);

    const Options& options_;
    Site& site_;
    QTcpServer* tcp_;
    QUdpSocket* replier_;
    quint16 tcpPort_ = 0;
    std::map<int, Fill*> fills_;  // by reel; a fill deletes itself later when it ends
    int nextTransaction_ = 1;
};

}  // namespace lbsim
