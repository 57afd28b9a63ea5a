/*
 * Keeps one client running per user by holding a QLockFile and serving a QLocalServer, both named
 * after name_ inside folder_. acquire() takes the lock when it is free; when it is held, acquire()
 * asks the holder once to raise its window, then tries to remove a lock whose owner cannot be
 * read, then gives a holder that may still be starting answerWaitMs_ to answer, and finally stores
 * a refusal text. A held lock starts the server at once if the application object exists, or later
 * through listen(). Each received "raise" runs the handler from setRaiseHandler(); release(), also
 * run by the destructor, closes the server and then unlocks.
 */
#include "client/shell/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace lb {
namespace {
// Sent by a later instance; the server side looks for it without its newline anywhere in a chunk
// it reads.
const QByteArray RaiseRequest = "raise\n";
}

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent)
    : QObject(parent), name_(std::move(name)), folder_(std::move(folder))
{
    // The user's runtime folder first, then the temporary folder when the platform names no
    // runtime folder.
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty())
        folder_ = QDir::tempPath();
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockPath() const
{
    // The lock file and the server share one base path, and ".lock" keeps them apart: folder
    // "/tmp" and name "X" give "/tmp/X.lock" and server "/tmp/X".
    return QDir(folder_).filePath(name_ + QStringLiteral(".lock"));
}

QString SingleInstance::serverName() const
{
    return QDir(folder_).filePath(name_);
}

bool SingleInstance::takeLock()
{
    // A timeout of 0 tries once and returns at once. Listening needs the application object, whose
    // event loop delivers connections.
    if (!lock_->tryLock(0))
        return false;
    if (QCoreApplication::instance())
        listen();
    return true;
}

bool SingleInstance::askHolderToRaise(int waitMs) const
{
    // A deadline of 0 has already expired, so askHolderToRaise(0) makes one connection attempt (up
    // to one second) and then gives up; larger waits retry every 50 ms.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(1000)) {
            socket.write(RaiseRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);  // a holder still starting listens once its application exists
    }
}

bool SingleInstance::takeUnreadableLock()
{
    qint64 pid = 0;
    QString host, application;
    // Readable owner details mean a live holder that did not answer, and that lock is left alone.
    if (lock_->getLockInfo(&pid, &host, &application))
        return false;
    // No owner named and nobody answering: the lock of a client that is gone.
    return lock_->removeStaleLockFile() && takeLock();
}

bool SingleInstance::acquire()
{
    refusal_.clear();
    // The runtime or temporary folder may not exist yet, and the lock file cannot be made without
    // it.
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0);  // only a lock whose process is gone is stale
    if (takeLock())
        return true;
    // Any failure other than "held by someone else", such as a folder that cannot be written,
    // leaves the program running unguarded.
    if (lock_->error() != QLockFile::LockFailedError) {
        lock_.reset();
        return true;  // no guard could be made: run without one
    }
    // One quick attempt first, so a running holder is raised without any wait.
    if (askHolderToRaise(0)) {
        lock_.reset();
        return false;
    }
    if (takeUnreadableLock())
        return true;
    if (askHolderToRaise(answerWaitMs_)) {
        lock_.reset();
        return false;
    }
    qint64 pid = 0;
    QString host, application;
    const QString path = QDir::toNativeSeparators(lockPath());
    if (lock_->getLockInfo(&pid, &host, &application))
        refusal_ = QStringLiteral("Remote Client cannot start: another client (process %1) holds the lock file "
                                  "%2 but does not answer. If no client is running, delete that file and "
                                  "start again.")
                       .arg(pid)
                       .arg(path);
    else
        refusal_ = QStringLiteral("Remote Client cannot start: the lock file %1 cannot be read or removed. "
                                  "If no client is running, delete that file and start again.")
                       .arg(path);
    // Dropping the lock here makes a later listen() do nothing and leaves the destructor nothing
    // to unlock.
    lock_.reset();
    return false;
}

void SingleInstance::listen()
{
    // A server made before the application object would never hear of a connection.
    if (!lock_ || server_ || !QCoreApplication::instance())
        return;
    server_ = new QLocalServer(this);
    // Only the same user may connect to the server.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName());  // left behind by an instance that died
    // When listen fails, no connection is ever handled, and later instances get no answer.
    if (server_->listen(serverName()))
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

void SingleInstance::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so all of them are taken.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // An empty raise_ means the request is read and ignored.
            if (socket->readAll().contains(RaiseRequest.trimmed()) && raise_) {
                try {
                    raise_();
                } catch (...) {
                    // Raising the window is a courtesy; a failure changes nothing.
                }
            }
        });
    }
}

void SingleInstance::release()
{
    // Each part is set to null once it is gone, so a second release(), or the destructor after a
    // release(), does nothing.
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}

}  // namespace lb
