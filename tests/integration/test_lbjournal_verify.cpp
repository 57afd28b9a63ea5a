// lbjournal --verify and --html on journals the client's own writer made: what each
// file's chain starts from, the line of a change, journals without the chain, the month
// boundary, and the report page.
#include "client/core/journal/journal.h"
#include "client/core/journal/journalchain.h"
#include "client/core/journal/journalrecord.h"
#include "tests/support/journalfile.h"
#include "tools/lbjournal/htmlreport.h"
#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using lbtest::fileBytes;
using lbtest::replaceFile;

// exitCode stays -1, and out and err stay empty, when the program does not finish within the
// deadline.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun lbjournal(const QStringList& args)
{
    QProcess p;
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbjournal")), args);
    ToolRun run;
    if (!p.waitForFinished(lbtest::ConditionDeadlineMs))
        return run;
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Odd n gives Ann Fitter and even n Bob Greaser, and reels cycle from 1 to 4. The quantity is
// n.25. Every third n gets the grade "ATF, red", whose comma the writer must quote, and the job is
// J-0 or J-1.
lb::JournalRecord dispense(int n)
{
    lb::JournalRecord r;
    r.computerName = QStringLiteral("WS-1");
    r.operatorName = n % 2 ? QStringLiteral("Ann Fitter") : QStringLiteral("Bob Greaser");
    r.reel = QString::number(n % 4 + 1);
    r.quantity = QStringLiteral("%1.25").arg(n);
    r.units = QStringLiteral("L");
    lb::JournalEntryFields e;
    e.grade = n % 3 ? QStringLiteral("SAE30") : QStringLiteral("ATF, red");
    e.prompts[0] = QStringLiteral("J-%1").arg(n % 2);
    r.entry = e;
    return r;
}

// January (5 lines) and February (4 lines) of workstation WS-1, written by the client's
// writer with the month changing while it runs.
class Journals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records 1 to 5 are written hourly from 2026-01-30 08:00. After the fifth, the clock
        // jumps three days to 2026-02-02 12:00, so records 6 to 9 go to February's file.
        QDateTime clock(QDate(2026, 1, 30), QTime(8, 0));
        lb::Journal journal(dir.path(), QStringLiteral("WS-1"), [&] { return clock; });
        for (int i = 1; i <= 9; ++i) {
            ASSERT_EQ(journal.append(dispense(i)), "");
            clock = clock.addSecs(i == 5 ? 3 * 86400 : 3600);
        }
        // The writer's current file must carry the name the tests use for February, so january and
        // february name the files it wrote.
        ASSERT_EQ(QFileInfo(february).fileName(), QFileInfo(journal.currentPath()).fileName());
    }

    // The file's bytes with line `n` (1-based file line, header = 1) replaced by `by`.
    static QByteArray withLine(const QByteArray& bytes, int n, const QByteArray& by)
    {
        // Splits on LF only, so each line keeps its CR. Replacing a line with an empty one leaves
        // an extra LF, which callers remove with replace("\n\n", "\n") or chopped.
        QList<QByteArray> lines = bytes.split('\n');
        lines[n - 1] = by;
        return lines.join('\n');
    }
    // Returns file line n with its trailing CR.
    static QByteArray line(const QByteArray& bytes, int n) { return bytes.split('\n').at(n - 1); }

    // dir is declared before january and february, so it is constructed before their initializers
    // call dir.filePath.
    QTemporaryDir dir;
    QString january = dir.filePath(QStringLiteral("Journal-2026-01-WS-1.csv"));
    QString february = dir.filePath(QStringLiteral("Journal-2026-02-WS-1.csv"));
};

TEST_F(Journals, IntactJournalsVerifyWithWhatEachStartsFromAndTheNewestLastChain)
{
    // February's last Chain value, which the tool must print for the newest file.
    const std::string lastChain = lb::chain::lastChain(fileBytes(february).toStdString());
    // Given in any order; February found beside January either way.
    for (const QStringList& files : {QStringList{january, february}, QStringList{february, january}}) {
        const ToolRun run = lbjournal(QStringList{QStringLiteral("--verify")} + files);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(january + ": starts from the fixed start value\n")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(february + ": starts from " + january + "\n")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(january + ": intact, 5 lines, last Chain ")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("Newest: " + february + ", 4 lines, last Chain " + QString::fromStdString(lastChain)))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.endsWith("Result: intact\n"));
    }
    // February alone still finds January beside it.
    const ToolRun alone = lbjournal({QStringLiteral("--verify"), february});
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_TRUE(alone.out.contains(february + ": starts from " + january + "\n")) << alone.out.toStdString();
}

TEST_F(Journals, AChangedDeletedOrInsertedLineFailsAndIsNamed)
{
    const QByteArray bytes = fileBytes(january);
    QByteArray changed = line(bytes, 3);
    changed.replace(",2.25,", ",1.25,");
    ASSERT_NE(changed, line(bytes, 3));
    const struct {
        const char* what;
        QByteArray journal;
        int line;
    } cases[] = {
        {"changed quantity", withLine(bytes, 3, changed), 3},
        {"deleted line", withLine(bytes, 4, {}).replace("\n\n", "\n"), 4},
        {"inserted line", withLine(bytes, 5, line(bytes, 2) + '\n' + line(bytes, 5)), 5},
        {"moved lines", withLine(withLine(bytes, 2, line(bytes, 3)), 3, line(bytes, 2)), 2},
    };
    for (const auto& c : cases) {
        replaceFile(january, c.journal);
        const ToolRun run = lbjournal({QStringLiteral("--verify"), january, february});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.out.contains(january + ": BROKEN: changed or missing at line " + QString::number(c.line) + "\n"))
            << c.what << "\n" << run.out.toStdString();
        EXPECT_TRUE(run.out.endsWith("Result: BROKEN\n")) << c.what;
    }
    // Lines cut from the end: January stays intact in itself, but February no longer
    // follows it.
    replaceFile(january, withLine(bytes, 6, {}).chopped(1));
    const ToolRun cut = lbjournal({QStringLiteral("--verify"), january, february});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(cut.out.contains(january + ": intact, 4 lines")) << cut.out.toStdString();
    EXPECT_TRUE(cut.out.contains(february + ": starts from no Chain known here")) << cut.out.toStdString();
    EXPECT_TRUE(cut.out.contains(february + ": BROKEN: changed or missing at line 2")) << cut.out.toStdString();
}

TEST_F(Journals, ADeletedMonthShows)
{
    // Without January, February's start has no known Chain and the run exits with 1.
    ASSERT_TRUE(QFile::remove(january));
    const ToolRun run = lbjournal({QStringLiteral("--verify"), february});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(february + ": starts from no Chain known here: an earlier file of this workstation is missing"))
        << run.out.toStdString();
}

TEST_F(Journals, AJournalWithoutTheChainReadsAndIsReportedNotChained)
{
    lb::JournalRecord r = dispense(3);
    // An explicit date in December 2025, and the lines are written with journalLine directly, so
    // they carry no chain.
    r.when = QDateTime(QDate(2025, 12, 1), QTime(9, 0));
    const QString old = dir.filePath(QStringLiteral("Journal-2025-12.csv"));
    replaceFile(old, "\xEF\xBB\xBF" + lb::journalHeader().toUtf8() + "\r\n" + lb::journalLine(r) + lb::journalLine(r));
    const ToolRun verify = lbjournal({QStringLiteral("--verify"), old, january});
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_TRUE(verify.out.contains(old + ": not chained (written before the chain), 2 lines\n")) << verify.out.toStdString();
    EXPECT_TRUE(verify.out.contains(january + ": starts from the fixed start value")) << verify.out.toStdString();
    // Exit 0: unchained files are reported but do not make the result BROKEN.
    EXPECT_TRUE(verify.out.endsWith("Result: intact where chained; 1 file(s) not chained\n")) << verify.out.toStdString();
    // Summed with the chained ones as before: 2 x 3.25 + 1.25 + ... + 5.25.
    const ToolRun sum = lbjournal({QStringLiteral("--csv"), old, january, february});
    EXPECT_EQ(sum.exitCode, 0);
    EXPECT_EQ(sum.err, "");
    EXPECT_TRUE(sum.out.contains("day,2025-12-01,2,6.50,L\r\n")) << sum.out.toStdString();
    // Ann Fitter has records 1, 3, 5, 7 and 9, plus the two old copies of record 3, making 7.
    EXPECT_TRUE(sum.out.contains("operator,Ann Fitter,7,")) << sum.out.toStdString();
}

TEST_F(Journals, TheHtmlReportIsOnePageWithTheCheckTablesAndCharts)
{
    const QString report = dir.filePath(QStringLiteral("report.html"));
    // 2026-01-30 is the first day with records, so the range keeps every line.
    const ToolRun run = lbjournal({QStringLiteral("--html"), report, QStringLiteral("--from"), QStringLiteral("2026-01-30"), january, february});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Report written to " + report)) << run.out.toStdString();
    const QString page = QString::fromUtf8(fileBytes(report));
    // Besides the check result, the A4 page rule and both charts, the page must stand alone:
    // scripts and any reference to another file or address are refused.
    const struct {
        const char* text;
        bool present;
    } cases[] = {{"<!DOCTYPE html>", true},
                 {"Chain check: intact", true},
                 {"starts from the fixed start value", true},
                 {"@page { size: A4", true},
                 {"aria-label=\"Quantity per day, stacked by grade\"", true},
                 {"aria-label=\"Quantity per operator\"", true},
                 {"ATF, red", true},
                 {"from 2026-01-30 to the last day", true},
                 {"<script", false},
                 {"src=", false},
                 {"href=", false},
                 {"<link", false},
                 {"@import", false}};
    for (const auto& c : cases)
        EXPECT_EQ(page.contains(QLatin1String(c.text)), c.present) << c.text;
    // Two grades appear, SAE30 and "ATF, red", so colours 0 and 1 and the operator colour must
    // each be used as a fill.
    for (const std::string& colour : {lbjournal::gradeColour(0), lbjournal::gradeColour(1), std::string(lbjournal::operatorColour())})
        EXPECT_TRUE(page.contains(QString::fromStdString("fill=\"" + colour + "\""))) << colour;

    // A broken journal: the report still comes, with the break at its top.
    replaceFile(january, withLine(fileBytes(january), 3, {}).replace("\n\n", "\n"));
    // The tool still exits with 0 for --html when the chain is broken.
    ASSERT_EQ(lbjournal({QStringLiteral("--html"), report, january, february}).exitCode, 0);
    const QString broken = QString::fromUtf8(fileBytes(report));
    EXPECT_TRUE(broken.contains("Chain check: BROKEN")) << broken.toStdString();
    EXPECT_TRUE(broken.contains("changed or missing at line 3"));
    // The chain result comes before the first chart.
    EXPECT_LT(broken.indexOf("Chain check"), broken.indexOf("<svg"));
}

TEST(LbJournalOptions, WrongCombinationsAreRefused)
{
    // Each refused combination exits with 2 and either names the problem or prints the usage.
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {{{QStringLiteral("--verify")}, "Usage"},
                 {{QStringLiteral("--html")}, "--html wants the report's file name"},
                 {{QStringLiteral("--verify"), QStringLiteral("--csv"), QStringLiteral("x.csv")}, "Usage"},
                 {{QStringLiteral("--html"), QStringLiteral("r.html"), QStringLiteral("--csv"), QStringLiteral("x.csv")}, "Usage"}};
    for (const auto& c : cases) {
        const ToolRun run = lbjournal(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.error))) << run.err.toStdString();
    }
}

TEST(HtmlReport, TextIsEscaped)
{
    // All five HTML-special characters are replaced. Other text, including non-ASCII letters, is
    // left as it is.
    EXPECT_EQ(lbjournal::escapeHtml("<b>\"Tom\" & 'Jo'</b>"), "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jo&#39;&lt;/b&gt;");
    EXPECT_EQ(lbjournal::escapeHtml("plain Öl"), "plain Öl");
}

}  // namespace
