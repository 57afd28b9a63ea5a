// The client is killed (SIGKILL) while the server sends a burst of dispense records:
// every dispense the operator had seen on the status line is in the journal, and the
// journal reads cleanly after the next start. The client here is the real data module in
// a windowless program (journalclient) whose status line is its standard output.
#include "client/core/journal/journal.h"
#include "tests/support/journalfile.h"
#include "tests/support/lbsimprocess.h"
#include "tests/support/deadline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int burst = 20000;
constexpr int seenBeforeKill = 300;

class JournalClient {
public:
    explicit JournalClient(const QString& folder)
    {
        process.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbtest_journalclient")));
        process.setArguments({folder});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~JournalClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(lbtest::ConditionDeadlineMs);
        }
    }

    bool start()
    {
        process.start();
        return process.waitForStarted(lbtest::ConditionDeadlineMs) && waitFor([&] { return lines.contains(QStringLiteral("started")); });
    }

    // Reads what the client has printed so far, while the condition does not hold.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = lbtest::ConditionDeadlineMs)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return condition() || process.state() == QProcess::NotRunning;
            },
            timeoutMs)
               && condition();
    }

    void kill()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(lbtest::ConditionDeadlineMs);
        read();
    }

    void read()
    {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).chopped(1);
        if (process.state() == QProcess::NotRunning) {
            const QByteArray rest = process.readAllStandardOutput();
            if (!rest.isEmpty())
                lines << QString::fromUtf8(rest).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
    }

    QProcess process;
    QStringList lines;
};

// The quantities of the dispenses the status line showed ("Reel 3 = 15.00 L : ...").
QStringList acknowledged(const QStringList& lines)
{
    static const QRegularExpression shown(QStringLiteral("^status: Reel (\\d+) = (\\S+) "));
    QStringList quantities;
    for (const QString& line : lines)
        if (const QRegularExpressionMatch m = shown.match(line); m.hasMatch())
            quantities << m.captured(2);
    return quantities;
}

TEST(JournalCrash, EveryDispenseShownBeforeAKillIsInTheJournalWhichReadsCleanlyAfterwards)
{
    lbtest::LbSimProcess sim({QStringLiteral("--burst"), QString::number(burst)});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("LbRemote.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Client]\r\nAutoConnect=0\r\nAddress=127.0.0.1\r\nPort=" + QByteArray::number(sim.port()) + "\r\n");
    }

    QStringList seen;
    {
        JournalClient client(dir.path());
        ASSERT_TRUE(client.start()) << client.lines.join('\n').toStdString();
        ASSERT_TRUE(client.waitFor([&] { return acknowledged(client.lines).size() >= seenBeforeKill; }))
            << client.lines.mid(0, 20).join('\n').toStdString();
        client.kill();
        seen = acknowledged(client.lines);
        EXPECT_TRUE(client.lines.filter(QStringLiteral("error: ")).isEmpty()) << client.lines.join('\n').toStdString();
    }
    ASSERT_GE(seen.size(), seenBeforeKill);
    EXPECT_LT(seen.size(), burst) << "the kill came after the burst";

    // The next start, with the server gone (it would send another burst): the journal is
    // opened, and set right if the kill had cut a line.
    sim.stop();
    {
        JournalClient next(dir.path());
        ASSERT_TRUE(next.start()) << next.lines.join('\n').toStdString();
    }
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("Journal-*.csv")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    QList<lbtest::JournalLine> journal;
    for (const QString& file : files)
        journal += lbtest::readJournal(dir.filePath(file));

    // The burst in its order, each record once, up to where the kill stopped it; every
    // dispense that was shown among them.
    ASSERT_GE(journal.size(), seen.size());
    for (qsizetype i = 0; i < journal.size(); ++i) {
        const lbtest::JournalLine& line = journal.at(i);
        ASSERT_EQ(line["Quantity"], QString::number(i + 1) + ".00") << i;
        EXPECT_EQ(line["Reel"], QString::number(i % 12 + 1)) << i;
        EXPECT_EQ(line["Computer"], "WS-CRASH") << i;
        EXPECT_EQ(line["Status"], "not started here") << i;  // the burst is of no fill of this client
    }
    for (qsizetype i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen.at(i), QString::number(i + 1) + ".00") << i;

    // lbjournal finds nothing damaged either.
    QProcess report;
    report.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbjournal")),
                 QStringList{QStringLiteral("--csv")} + QStringList(files).replaceInStrings(QRegularExpression("^"), dir.path() + '/'));
    ASSERT_TRUE(report.waitForFinished(lbtest::ConditionDeadlineMs));
    EXPECT_EQ(report.exitCode(), 0);
    EXPECT_EQ(report.readAllStandardError(), "");
    EXPECT_TRUE(report.readAllStandardOutput().contains("\r\nnot started here,"));  // summed apart

    // The chain holds across the kill: a line cut by it was set aside, which is no break.
    QProcess verify;
    verify.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbjournal")),
                 QStringList{QStringLiteral("--verify")} + QStringList(files).replaceInStrings(QRegularExpression("^"), dir.path() + '/'));
    ASSERT_TRUE(verify.waitForFinished(lbtest::ConditionDeadlineMs));
    const QString verdict = QString::fromUtf8(verify.readAllStandardOutput());
    EXPECT_EQ(verify.exitCode(), 0) << verdict.toStdString();
    EXPECT_TRUE(verdict.endsWith("Result: intact\n")) << verdict.toStdString();
    EXPECT_TRUE(verdict.contains(QStringLiteral("intact, %1 lines").arg(journal.size()))) << verdict.toStdString();
}

}  // namespace
