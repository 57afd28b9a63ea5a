// lbjournal: the totals of journals written by the client's own journal, date ranges,
// damaged lines with their file and line, and the program's output.
#include "client/core/journal/journal.h"
#include "client/core/journal/journalrecord.h"
#include "tools/lbjournal/htmlreport.h"
#include "tools/lbjournal/summary.h"
#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using lbjournal::Summary;

// Builds one record with computer BAY1 and reel 3 fixed, the time read as ISO 8601 with its offset
// and the job put in the first prompt. It returns the record as lb::journalLine writes it, so the
// tests read the client's own line format, quoting included.
QByteArray line(const char* when, const char* op, const char* grade, const char* qty, const char* job,
                const char* units = "L")
{
    lb::JournalRecord r;
    r.when = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
    r.computerName = QStringLiteral("BAY1");
    r.operatorName = QString::fromUtf8(op);
    r.reel = QStringLiteral("3");
    r.quantity = QString::fromLatin1(qty);
    r.units = QString::fromLatin1(units);
    lb::JournalEntryFields e;
    e.grade = QString::fromUtf8(grade);
    e.prompts[0] = QString::fromUtf8(job);
    r.entry = e;
    return lb::journalLine(r);
}

QByteArray header()
{
    return "\xEF\xBB\xBF" + lb::journalHeader().toUtf8() + "\r\n";
}

// Two days of March, a job number with a comma and a line end, an unreadable record.
QByteArray march()
{
    // Carries a quantity of 9 but is marked unreadable, so the summary must count it in
    // unreadable() and leave the 9 out of every total: 5 + 12.5 + 2.25 + 1 = 20.75.
    lb::JournalRecord unreadable;
    unreadable.when = QDateTime::fromString(QStringLiteral("2026-03-02T10:00:00+01:00"), Qt::ISODate);
    unreadable.quantity = QStringLiteral("9");
    unreadable.unreadable = true;
    unreadable.received = QStringLiteral("QTY=9");
    // In file lines: header 1, records 2 and 3, the two-line job at 4 and 5, the unreadable record
    // at 6 and the last record at 7. The program test below relies on this count.
    return header() + line("2026-03-01T08:00:00+01:00", "Ann Fitter", "10W-30", "5.00", "J-17")
           + line("2026-03-01T09:30:00+01:00", "Bob Greaser", "80W-90", "12.5", "J-17")
           + line("2026-03-02T07:15:00+01:00", "Ann Fitter", "10W-30", "2.25", "J-18, \"rear\"\naxle")
           + lb::journalLine(unreadable) + line("2026-03-03T23:59:59+01:00", "Ann Fitter", "10W-30", "1", "");
}

// Returns the map of one group, keyed by grade, job, operator or day text.
std::map<std::string, lbjournal::Total> totals(const Summary& s, Summary::Group g)
{
    return s.totals(g);
}

TEST(LbJournal, TotalsPerGradeJobOperatorAndDay)
{
    Summary s;
    const QByteArray bytes = march();
    s.add(std::string_view(bytes.constData(), size_t(bytes.size())), "march.csv");
    EXPECT_TRUE(s.damaged().empty());
    EXPECT_EQ(s.unreadable(), 1);
    // Worked sums: 10W-30 is 5 + 2.25 + 1 = 8.25 over three dispenses, and J-17 is 5 + 12.5 =
    // 17.5. The record with no job is totalled under the empty key, and the 23:59:59+01:00 record
    // falls on 2026-03-03, its own local day.
    const struct {
        Summary::Group group;
        const char* key;
        long long dispenses;
        double quantity;
    } cases[] = {
        {Summary::Grade, "10W-30", 3, 8.25},         {Summary::Grade, "80W-90", 1, 12.5},
        {Summary::Job, "J-17", 2, 17.5},             {Summary::Job, "J-18, \"rear\"\naxle", 1, 2.25},
        {Summary::Job, "", 1, 1},                    {Summary::Operator, "Ann Fitter", 3, 8.25},
        {Summary::Operator, "Bob Greaser", 1, 12.5}, {Summary::Day, "2026-03-01", 2, 17.5},
        {Summary::Day, "2026-03-02", 1, 2.25},       {Summary::Day, "2026-03-03", 1, 1},
    };
    for (const auto& c : cases) {
        const auto group = totals(s, c.group);
        const auto found = group.find(c.key);
        ASSERT_NE(found, group.end()) << c.key;
        EXPECT_EQ(found->second.dispenses, c.dispenses) << c.key;
        EXPECT_DOUBLE_EQ(found->second.quantity, c.quantity) << c.key;
        EXPECT_EQ(found->second.units, "L") << c.key;
    }
    // Exactly two grades and three days: the unreadable record adds no grade key and no dispense.
    EXPECT_EQ(totals(s, Summary::Grade).size(), 2u);
    EXPECT_EQ(totals(s, Summary::Day).size(), 3u);
    EXPECT_EQ(s.overall().dispenses, 4);
    EXPECT_DOUBLE_EQ(s.overall().quantity, 20.75);
    // The quantities carry at most two decimals, as in "5.00" and "2.25", and decimals() reports
    // 2.
    EXPECT_EQ(s.decimals(), 2);
}

TEST(LbJournal, ADayRangeKeepsItsEndsAndSeveralFilesAddUp)
{
    // Both files hold the same bytes, so each total doubles. All days give 2 × 20.75 = 41.5, and
    // 2026-03-01 alone gives 2 × 17.5 = 35, showing both ends are inclusive. From 2026-03-02 gives
    // 2 × (2.25 + 1) = 6.5, up to 2026-03-02 gives 2 × (17.5 + 2.25) = 39.5, and April matches
    // nothing. An empty end leaves that side open.
    const struct {
        const char* from;
        const char* to;
        long long dispenses;
        double quantity;
    } cases[] = {{"", "", 8, 41.5},
                 {"2026-03-01", "2026-03-01", 4, 35},
                 {"2026-03-02", "", 4, 6.5},
                 {"", "2026-03-02", 6, 39.5},
                 {"2026-04-01", "", 0, 0}};
    const QByteArray bytes = march();
    for (const auto& c : cases) {
        // A fresh Summary per range, so the totals of one case do not carry into the next.
        Summary s({c.from, c.to});
        s.add(std::string_view(bytes.constData(), size_t(bytes.size())), "a.csv");
        s.add(std::string_view(bytes.constData(), size_t(bytes.size())), "b.csv");
        EXPECT_EQ(s.overall().dispenses, c.dispenses) << c.from << ".." << c.to;
        EXPECT_DOUBLE_EQ(s.overall().quantity, c.quantity) << c.from << ".." << c.to;
    }
}

TEST(LbJournal, DamagedLinesAreReportedWithFileAndLineAndSkipped)
{
    const QByteArray good = line("2026-03-01T08:00:00+01:00", "Ann", "10W-30", "5", "J-17");
    QByteArray wrongCount = good;
    // Adds an unquoted field after the job, so the line has one field too many.
    wrongCount.replace("J-17", "J-17,extra");
    QByteArray noQuantity = good;
    // The pattern ",5,L," matches the quantity followed by its units and turns the quantity into
    // text that is not a number.
    noQuantity.replace(",5,L,", ",5 litres,L,");
    QByteArray stray = good;
    // Puts a quote inside an unquoted field.
    stray.replace("Ann", "An\"n");
    QByteArray noDate = good;
    // Replaces the date and hour, so the time no longer parses.
    noDate.replace("2026-03-01T08", "yesterday");
    // Line numbers count from the header (line 1); the second record spans two lines.
    const QByteArray bytes = header() + good + line("2026-03-01T08:00:00+01:00", "Ann", "10W-30", "1", "two\nlines") + wrongCount
                             + noQuantity + stray + good + noDate + good + good.left(30);
    // Lines: header 1, good 2, the two-line record at 3 and 4, damaged lines at 5, 6 and 7, good
    // 8, damaged 9, good 10, and the first 30 bytes of a record at 11 with no line end. The summed
    // lines give 5 + 1 + 5 + 5 = 16 over four dispenses.
    Summary s;
    s.add(std::string_view(bytes.constData(), size_t(bytes.size())), "j.csv");
    std::vector<std::pair<long long, std::string>> seen;
    for (const lbjournal::Damaged& d : s.damaged()) {
        EXPECT_EQ(d.file, "j.csv");
        seen.emplace_back(d.line, d.reason);
    }
    const std::vector<std::pair<long long, std::string>> expected{{5, "wrong number of fields"},
                                                                  {6, "no quantity"},
                                                                  {7, "a stray quote"},
                                                                  {9, "no date"},
                                                                  {11, "cut off at the end of the file"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(s.overall().dispenses, 4);
    EXPECT_DOUBLE_EQ(s.overall().quantity, 16);
}

// A line with a Status, written as the client writes it: the unreadable record's line
// with the other status.
QByteArray withStatus(const char* when, const char* grade, const char* qty, const char* status)
{
    // The line as written ends with empty Status and Received fields, and the check makes a change
    // in that layout fail here.
    QByteArray l = line(when, "Ann Fitter", grade, qty, "J-17");
    const QByteArray tail = ",,\r\n";  // Status and Received, empty
    EXPECT_TRUE(l.endsWith(tail));
    // Drops those two empty fields and the CRLF, then writes the status and an empty Received
    // field again.
    return l.chopped(tail.size()) + ',' + status + ",\r\n";
}

// The statuses summed apart, each as the table, the CSV and the report name it.
struct ApartCase {
    // status is the text written in the line's Status field, title is the heading in the table and
    // the HTML report, and csvGroup is the first CSV column of that status's rows.
    Summary::Apart which;
    const char* status;
    const char* title;
    const char* csvGroup;
};
const ApartCase apartCases[] = {
    {Summary::NotStartedHere, "not started here", "Not started here", "not started here"},
    {Summary::OwnerUncertain, "owner uncertain", "Owner uncertain", "OwnerUncertain"},
};

TEST(LbJournal, LinesOfEachStatusKeptApartAreSummedApartFromEveryTotal)
{
    for (const ApartCase& c : apartCases) {
        SCOPED_TRACE(c.status);
        // With exactly two entries, the index picks the entry other than c.
        const ApartCase& other = apartCases[c.which == Summary::NotStartedHere ? 1 : 0];
        // Three lines of c's status follow: 4 L of 10W-30 on 2026-03-01, 1.5 L of ATF on 03-02 and
        // 100 L of ATF on 03-09. A fourth line holds 7 L of ATF with the other status on 03-03.
        const QByteArray bytes = march() + withStatus("2026-03-01T11:00:00+01:00", "10W-30", "4", c.status)
                                 + withStatus("2026-03-02T11:00:00+01:00", "ATF", "1.5", c.status)
                                 + withStatus("2026-03-09T11:00:00+01:00", "ATF", "100", c.status)
                                 + withStatus("2026-03-03T11:00:00+01:00", "ATF", "7", other.status);
        // Open-ended, all three are apart: 4 + 1.5 + 100 = 105.5. Up to 2026-03-05 the 03-09 line
        // drops out, leaving 2 dispenses and 5.5. The other status's 03-03 line lies inside both
        // ranges.
        const struct {
            const char* to;
            long long apart;
            double apartQuantity;
        } ranges[] = {{"", 3, 105.5}, {"2026-03-05", 2, 5.5}};
        for (const auto& range : ranges) {
            Summary s({"", range.to}, true);
            s.add(std::string_view(bytes.constData(), size_t(bytes.size())), "march.csv");
            EXPECT_TRUE(s.damaged().empty());
            // The totals are those of the journal without them.
            EXPECT_EQ(s.overall().dispenses, 4) << range.to;
            EXPECT_DOUBLE_EQ(s.overall().quantity, 20.75);
            // 10W-30 stays at 8.25, not 12.25, and its 2026-03-01 share stays at 5, not 9: an
            // apart line is added to no grade, day or day-grade total.
            EXPECT_EQ(s.totals(Summary::Grade).count("ATF"), 0u);
            EXPECT_DOUBLE_EQ(s.totals(Summary::Grade).at("10W-30").quantity, 8.25);
            EXPECT_DOUBLE_EQ(s.totals(Summary::Day).at("2026-03-01").quantity, 17.5);
            EXPECT_DOUBLE_EQ(s.dayGrades().at("2026-03-01").at("10W-30"), 5);
            EXPECT_EQ(s.apartOverall(c.which).dispenses, range.apart) << range.to;
            EXPECT_DOUBLE_EQ(s.apartOverall(c.which).quantity, range.apartQuantity);
            EXPECT_DOUBLE_EQ(s.apart(c.which).at("10W-30").quantity, 4);
            // The other status keeps its own line, counted once, in its own place.
            EXPECT_EQ(s.apartOverall(other.which).dispenses, 1);
            EXPECT_DOUBLE_EQ(s.apart(other.which).at("ATF").quantity, 7);
            // The overall line is followed by a blank line, then a section per status with its own
            // count.
            const std::string table = lbjournal::formatTable(s);
            EXPECT_NE(table.find("All: 4 dispenses, 20.75 L\n\n"), std::string::npos) << table;
            EXPECT_NE(table.find(std::string(c.title) + ": " + std::to_string(range.apart) + " dispenses"), std::string::npos)
                << table;
            EXPECT_NE(table.find(std::string(other.title) + ": 1 dispenses"), std::string::npos) << table;
            // Apart CSV rows use csvGroup as the group, the grade as key and two decimals, as in
            // 4.00.
            const std::string csv = lbjournal::formatCsv(s);
            EXPECT_NE(csv.find("\r\n" + std::string(c.csvGroup) + ",10W-30,1,4.00,L\r\n"), std::string::npos) << csv;
            EXPECT_NE(csv.find("\r\n" + std::string(other.csvGroup) + ",ATF,1,7.00,L\r\n"), std::string::npos) << csv;
            // The report takes the same range as the summary and shows one heading per status.
            const std::string html = lbjournal::htmlReport(s, {}, {"", range.to});
            EXPECT_NE(html.find("<h2>" + std::string(c.title) + "</h2>"), std::string::npos);
            EXPECT_NE(html.find("<h2>" + std::string(other.title) + "</h2>"), std::string::npos);
        }
    }
    // Without such lines the table ends with the overall total, as before.
    Summary plain;
    const QByteArray only = march();
    plain.add(std::string_view(only.constData(), size_t(only.size())), "march.csv");
    for (const ApartCase& c : apartCases) {
        EXPECT_EQ(lbjournal::formatTable(plain).find(c.title), std::string::npos);
        EXPECT_EQ(lbjournal::htmlReport(plain, {}, {}).find(c.title), std::string::npos);
    }
}

// A status the journal never writes is no dispense of this workstation: the line is
// reported damaged, never summed as ours.
TEST(LbJournal, ALineOfAnUnknownStatusIsDamagedNotSummed)
{
    // The unknown status turns the line into one damaged entry. The overall total stays at
    // march()'s 4, and ATF gets no grade key.
    const QByteArray bytes = march() + withStatus("2026-03-01T11:00:00+01:00", "ATF", "9", "someone else's");
    Summary s;
    s.add(std::string_view(bytes.constData(), size_t(bytes.size())), "march.csv");
    ASSERT_EQ(s.damaged().size(), 1u);
    EXPECT_EQ(s.damaged().front().reason, "unknown status");
    EXPECT_EQ(s.overall().dispenses, 4);
    EXPECT_EQ(s.totals(Summary::Grade).count("ATF"), 0u);
}

TEST(LbJournal, AFileWithoutTheHeaderIsReported)
{
    Summary s;
    s.add("just,some\r\ntext\r\n", "other.csv");
    ASSERT_EQ(s.damaged().size(), 1u);
    EXPECT_EQ(s.damaged().front().line, 1);
    EXPECT_EQ(s.overall().dispenses, 0);
}

TEST(LbJournal, QuantitiesAreReadWithAPointOnly)
{
    // Only digits with an optional leading minus and one point are accepted, so a decimal comma,
    // empty text, an exponent, a trailing space and letters all fail. decimals counts the digits
    // after the point: "0.125" gives 3 and "5" gives 0.
    const struct {
        const char* text;
        bool ok;
        double value;
        int decimals;
    } cases[] = {{"5", true, 5, 0},          {"5.25", true, 5.25, 2}, {"-1.5", true, -1.5, 1}, {"0.125", true, 0.125, 3},
                 {"5,25", false, 0, 0},      {"", false, 0, 0},       {"1e3", false, 0, 0},    {"5 ", false, 0, 0},
                 {"abc", false, 0, 0}};
    for (const auto& c : cases) {
        double value = 0;
        // Starts at -1, so an accepted quantity must set decimals for the check to pass.
        int decimals = -1;
        EXPECT_EQ(lbjournal::parseQuantity(c.text, value, decimals), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
            EXPECT_EQ(decimals, c.decimals) << c.text;
        }
    }
}

// The program beside the test programs.
QString lbjournalProgram()
{
    // lbjournal is looked for in the folder of the running test program.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbjournal"));
}

TEST(LbJournalProgram, PrintsATableOrCsvAndReportsDamagedLines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Journal-2026-03.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(march() + "2026-03-04T08:00:00+01:00,broken\r\n");
    }
    QProcess p;
    // Only 2026-03-02 onward counts: 2.25 and 1 of 10W-30 by Ann Fitter, so 2 dispenses and 3.25
    // per grade and operator. Bob Greaser's 12.5 is absent.
    p.start(lbjournalProgram(), {QStringLiteral("--csv"), QStringLiteral("--from"), QStringLiteral("2026-03-02"), file});
    ASSERT_TRUE(p.waitForFinished(lbtest::ConditionDeadlineMs));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Groups come in the order grade, job, operator, day, with quantities in two decimals. The job
    // holding a comma, quotes and a line end is quoted, with each quote doubled and the line end
    // kept.
    EXPECT_EQ(out, "Group,Key,Dispenses,Quantity,Units\r\n"
                   "grade,10W-30,2,3.25,L\r\n"
                   "job,,1,1.00,L\r\n"
                   "job,\"J-18, \"\"rear\"\"\naxle\",1,2.25,L\r\n"
                   "operator,Ann Fitter,2,3.25,L\r\n"
                   "day,2026-03-02,1,2.25,L\r\n"
                   "day,2026-03-03,1,1.00,L\r\n");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(file + ":8: damaged line skipped: wrong number of fields")) << err.toStdString();
    EXPECT_TRUE(err.contains("1 records the client could not read are not summed")) << err.toStdString();
    // Standard error is a pipe here, so it must contain no carriage return.
    EXPECT_FALSE(err.contains('\r')) << "no progress line off a terminal";

    p.start(lbjournalProgram(), {file});
    ASSERT_TRUE(p.waitForFinished(lbtest::ConditionDeadlineMs));
    const QString table = QString::fromUtf8(p.readAllStandardOutput());
    // The table pads columns with spaces and prints the quantity with two decimals, then two
    // spaces and the units.
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\nBob Greaser +1 +12\\.50  L\n")))) << table.toStdString();
    EXPECT_TRUE(table.contains("All: 4 dispenses, 20.75 L")) << table.toStdString();

    // Bad arguments exit with 2, and a file that cannot be read exits with 1.
    const struct {
        QStringList args;
        int exitCode;
        const char* error;
    } wrong[] = {{{QStringLiteral("--from"), QStringLiteral("March")}, 2, "--from wants a day as YYYY-MM-DD"},
                 {{QStringLiteral("--bogus"), file}, 2, "unknown option --bogus"},
                 {{dir.filePath(QStringLiteral("missing.csv"))}, 1, "cannot read"}};
    for (const auto& w : wrong) {
        p.start(lbjournalProgram(), w.args);
        ASSERT_TRUE(p.waitForFinished(lbtest::ConditionDeadlineMs));
        EXPECT_EQ(p.exitCode(), w.exitCode) << w.error;
        const QByteArray error = p.readAllStandardError();
        EXPECT_TRUE(error.contains(w.error)) << error.constData();
    }
}

}  // namespace
