#pragma once

// The guard that keeps one client running per user: a lock file plus a local server,
// both named "LubelineRemoteClient". The first instance holds the lock and listens; a
// second instance finds the lock held, asks the first over the local socket to bring its
// main window to the front, and ends. Only the lock's existence is tested: a lock left
// by a process that no longer runs counts as free. When the lock cannot be created at
// all, the client simply runs without a guard.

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
    // False when another instance runs; it has been asked to raise its window.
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

    QString lockPath() const;
    QString serverName() const;

private:
    void onNewConnection();
    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
};

}  // namespace lb
