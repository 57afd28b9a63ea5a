#pragma once

// The guard that keeps one client running per user: a lock file plus a local server,
// both named "LubelineRemoteClient". The first instance holds the lock and listens; a
// second instance finds the lock held, asks the first over the local socket to bring its
// main window to the front, and ends. Only the lock's existence is tested: a lock left
// by a process that no longer runs counts as free, and so does one whose contents cannot
// be read (left by a crash or a full disk) when nobody answers on the socket. When the
// lock cannot be created at all, the client simply runs without a guard.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace lb {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* DefaultName = "LubelineRemoteClient";

    // folder: where the lock file and the server's socket live; empty: the user's runtime
    // folder (so the guard is local to the user's logon).
    explicit SingleInstance(QString name = QString::fromLatin1(DefaultName), QString folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only instance (or no guard could be made): the program runs.
    // False when another instance runs; it has been asked to raise its window. False
    // with a refusal() text when the lock is held by a client that does not answer.
    // The test needs no application object; answering later instances does: when none
    // exists yet, listen() must follow once it does.
    bool acquire();
    // Starts answering later instances' requests to raise the window. Needs the
    // application object (its event loop delivers the requests); does nothing without a
    // held guard or when already listening.
    void listen();
    // Gives the guard up (lock released, server closed). Done also at destruction.
    void release();

    // Called in the first instance when a second one asks for the window.
    void setRaiseHandler(std::function<void()> handler) { raise_ = std::move(handler); }

    // Why the client cannot start, after acquire() returned false for a lock whose
    // holder does not answer; empty when the holder answered.
    QString refusal() const { return refusal_; }
    // How long a living holder of the lock (perhaps still starting) is given to answer.
    void setAnswerWait(int ms) { answerWaitMs_ = ms; }

    QString lockPath() const;
    QString serverName() const;

private:
    void onNewConnection();
    bool takeLock();
    bool askHolderToRaise(int waitMs) const;
    bool takeUnreadableLock();
    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
    QString refusal_;
    int answerWaitMs_ = 5000;
};

}  // namespace lb
