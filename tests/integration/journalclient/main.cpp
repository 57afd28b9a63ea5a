// A client without windows for the journal crash test: the real data module in the
// folder given, connected to the server its LbRemote.ini names (AutoConnect=0, a
// loopback address). Every text of the status line goes to standard output as
// "status: TEXT", written out before the next message is handled, so what the test
// reads is what the operator had seen when the process was killed.

#include "client/core/data.h"
#include "client/core/messagelists.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

class PrintedStatusLine : public lb::StatusLine {
public:
    void setStatusText(const QString& text) override
    {
        shown_ = text;
        say(QStringLiteral("status: ") + text);
    }
    QString statusText() const override { return shown_; }

private:
    QString shown_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: journalclient FOLDER\n", stderr);
        return 2;
    }
    QLocale::setDefault(QLocale::c());
    lb::DataModuleEnvironment env;
    env.programFolder = QString::fromLocal8Bit(argv[1]);
    env.computerName = QStringLiteral("WS-CRASH");
    env.reportError = [](const QString& text) { say(QStringLiteral("error: ") + text); };
    lb::Tdm tdm(env);
    for (const QString& text : tdm.Messages.StatusMessages)
        say(QStringLiteral("status: ") + text);
    PrintedStatusLine statusLine;
    tdm.Messages.setStatusLine(&statusLine);
    say(QStringLiteral("started"));
    tdm.Connect();
    return app.exec();
}
