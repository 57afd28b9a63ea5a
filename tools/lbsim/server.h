#pragma once

// The simulator's network side: one TCP connection per client (Session) and the
// server that answers discovery, serves the site and runs the fills (Simulator).

#include "tools/lbsim/options.h"
#include "tools/lbsim/schedule.h"
#include "tools/lbsim/site.h"
#include "tools/lbsim/truth.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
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
    // `number` counts the connections of the run from 1.
    Session(QTcpSocket* socket, const Options& options, int number, QObject* parent = nullptr);
    ~Session() override;

    // Sends one message, shaped by the fault switches; logged as "send ...". False when
    // it cannot reach the client: the connection is closing or closed.
    bool send(const QByteArray& message);
    // Sends the first half of the message alone and closes the connection after it, as
    // a network that drops in the middle of a packet.
    void sendHalfAndClose(const QByteArray& message);
    // Closes the connection now; what is not yet written is not sent.
    void close();
    // The next kind of spoilt packet for this connection (they take turns).
    BadKind nextBadKind();
    // Counts a request of this code; true while it is one of the first ones that
    // --unanswered leaves without an answer on this connection.
    bool holdsBack(char code);
    int requestCount(char code) const;
    QString peer() const;
    int number() const;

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
    int number_;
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
    int ownerNumber = 0;  // the owner's connection; 0: a workstation that is not connected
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

    // Facts go to this truth log from now on.
    TruthLog& truth();

    // The events a schedule plays. Each returns what it did, for the schedule's log line.
    // Another workstation's fill; skipped while the reel is busy or the server is down.
    QString otherFill(const ScheduleEvent& event);
    // The server goes away: running fills end with what has flowed, told to nobody,
    // every connection is closed, and new ones are refused until back().
    QString down();
    // The network drops every connection; fills go on as for any closed connection.
    QString cutConnections();
    // New connections are refused (and discovery is not answered) until back().
    void refuseConnections();
    // Undoes one down() (kind Down) or refuseConnections() (kind Cut) and listens again
    // once none is left. False when it should listen but cannot; `done` says what
    // happened. relisten() tries again.
    bool back(EventKind kind, QString* done);
    bool relisten(QString* done);
    // The next data packet to any client goes out half and its connection closes;
    // `cut` is then called with what happened.
    void cutNextPacket(std::function<void(const QString&)> cut);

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
    enum class FillEnd { Complete, Cancelled, ServerDown };
    void endFill(Fill* fill, FillEnd how, Session* canceller);
    bool listen(QString* error);
    QList<Session*> openSessions() const;

    const Options& options_;
    Site& site_;
    QTcpServer* tcp_;
    QUdpSocket* replier_;
    quint16 tcpPort_ = 0;
    std::map<int, Fill*> fills_;  // by reel; a fill deletes itself later when it ends
    int nextTransaction_ = 1;
    TruthLog truth_;
    int nextConnection_ = 1;
    std::map<int, QPointer<Session>> sessions_;  // by connection number
    int downs_ = 0;                              // server gone away, not yet back
    int refusals_ = 0;                           // network dropped, not yet back
    std::function<void(const QString&)> packetCut_;
};

}  // namespace lbsim
