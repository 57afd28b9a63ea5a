#pragma once

// Runs the server simulator lbsim as a child process for a test: started on loopback with
// the test's options, waited for until it listens, its TCP port and log lines read back,
// stopped at the end. Sockets need the isolation wrapper (scripts/netisolate) as always.

#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QUdpSocket>

namespace lbtest {

class LbSimProcess {
public:
    // `options` are lbsim's own (see lbsim --help). "--port 0" is added unless a port is
    // given, and "--discovery-ports none" unless discovery ports are given, so tests
    // running side by side never answer each other's discovery.
    explicit LbSimProcess(QStringList options = {}) : options_(std::move(options))
    {
        if (!options_.contains(QLatin1String("--port")))
            options_ << QStringLiteral("--port") << QStringLiteral("0");
        if (!options_.contains(QLatin1String("--discovery-ports")))
            options_ << QStringLiteral("--discovery-ports") << QStringLiteral("none");
    }
    ~LbSimProcess() { stop(); }
    LbSimProcess(const LbSimProcess&) = delete;
    LbSimProcess& operator=(const LbSimProcess&) = delete;

    // The lbsim beside the test programs (every program lands in the build's bin folder).
    static QString program()
    {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbsim"));
        if (QFileInfo::exists(beside))
            return beside;
        return QDir(QString::fromLocal8Bit(qgetenv("LB_BINARY_DIR"))).filePath(QStringLiteral("bin/lbsim"));
    }

    // Starts lbsim and waits for its "listening tcp" line. False when it does not start
    // or ends first; errorOutput() then says why.
    bool start(int timeoutMs = lbtest::ConditionDeadlineMs)
    {
        process_.setProgram(program());
        process_.setArguments(options_);
        process_.start();
        if (!process_.waitForStarted(timeoutMs))
            return false;
        static const QRegularExpression listening(QStringLiteral("^listening tcp .*:(\\d+)$"));
        const int line = waitForLine(listening, 0, timeoutMs);
        if (line < 0)
            return false;
        port_ = quint16(listening.match(lines_.at(line)).captured(1).toUInt());
        return true;
    }

    quint16 port() const { return port_; }
    const QStringList& options() const { return options_; }

    // Every log line so far.
    const QStringList& lines()
    {
        readOutput();
        return lines_;
    }

    // Waits, handling events meanwhile, for a log line at index `from` or later that
    // matches; returns its index, or -1 after the time-out or when lbsim has ended.
    int waitForLine(const QRegularExpression& pattern, int from = 0, int timeoutMs = lbtest::ConditionDeadlineMs)
    {
        int found = -1;
        const auto scan = [&] {
            readOutput();
            for (int i = from; i < lines_.size() && found < 0; ++i)
                if (pattern.match(lines_.at(i)).hasMatch())
                    found = i;
            return found >= 0;
        };
        // Once lbsim has ended, its last lines may still wait in the pipe.
        if (!QTest::qWaitFor([&] { return scan() || process_.state() == QProcess::NotRunning; }, timeoutMs)
            || found < 0)
            scan();
        return found;
    }
    // The same for a line that starts with `prefix`.
    int waitForLine(const QString& prefix, int from = 0, int timeoutMs = lbtest::ConditionDeadlineMs)
    {
        return waitForLine(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)), from, timeoutMs);
    }

    QString errorOutput()
    {
        errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return errors_;
    }

    // Asks lbsim to stop (it ends its event loop on SIGTERM) and waits; kills it if it
    // does not. Returns its exit code, -1 when it had to be killed or never ran.
    int stop(int timeoutMs = lbtest::ConditionDeadlineMs)
    {
        if (process_.state() == QProcess::NotRunning) {
            readOutput();
            const bool ran = process_.error() != QProcess::FailedToStart;
            return ran && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        }
        process_.terminate();
        if (!process_.waitForFinished(timeoutMs)) {
            process_.kill();
            process_.waitForFinished(timeoutMs);
            return -1;
        }
        readOutput();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    QProcess& process() { return process_; }

    // A UDP port P such that P and P+1 are both free just now: a discovery port pair.
    static quint16 freeDiscoveryPort()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            QUdpSocket first;
            if (!first.bind(QHostAddress::AnyIPv4, 0))
                continue;
            const quint16 p = first.localPort();
            if (p >= 65534)
                continue;
            QUdpSocket second;
            if (second.bind(QHostAddress::AnyIPv4, quint16(p + 1)))
                return p;
        }
        return 0;
    }

private:
    void readOutput()
    {
        pending_ += process_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            lines_.append(QString::fromLocal8Bit(pending_.left(nl)));
            pending_.remove(0, nl + 1);
        }
    }

    QStringList options_;
    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
    QString errors_;
    quint16 port_ = 0;
};

}  // namespace lbtest
