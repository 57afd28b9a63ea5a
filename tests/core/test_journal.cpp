// The dispense journal: the CSV line of a record, the monthly file, a cut last line and a
// journal that cannot be written.
#include "client/core/journal/csvscan.h"
#include "client/core/journal/journal.h"
#include "client/core/journal/journalrecord.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using lb::Journal;
using lb::JournalRecord;

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// bytes instead of failing here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every record of the bytes, as texts; a cut or malformed record fails the test.
QList<QStringList> records(const QByteArray& bytes)
{
    // Splits the bytes with the journal's own scanner: each scanRecord call reads one record at
    // `at` and sets `next` to the byte after it. The loop stops at the first scan that is not a
    // whole record, after reporting its byte offset.
    QList<QStringList> all;
    lb::csv::Record record;
    const char* at = bytes.constData();
    const char* end = at + bytes.size();
    const char* next = at;
    while (at < end) {
        const lb::csv::Scan scan = lb::csv::scanRecord(at, end, record, next);
        EXPECT_EQ(scan, lb::csv::Scan::Record) << "at byte " << (at - bytes.constData());
        if (scan != lb::csv::Scan::Record)
            break;
        QStringList fields;
        for (std::string_view f : record.fields)
            fields << QString::fromUtf8(f.data(), qsizetype(f.size()));
        all << fields;
        at = next;
    }
    return all;
}

// A string without an offset parses as local time, so times built from such strings take the
// machine's zone.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Only the first prompt varies. The fourth prompt and its title stay empty, and `when` is left
// unset for the caller to fill.
JournalRecord sample(const QString& p1 = QStringLiteral("J-17"))
{
    JournalRecord r;
    r.computerName = QStringLiteral("BAY2");
    r.operatorName = QStringLiteral("Ann Fitter");
    r.reel = QStringLiteral("3");
    r.quantity = QStringLiteral("5.00");
    r.units = QStringLiteral("L");
    r.promptTitles = {QStringLiteral("Job Number"), QStringLiteral("Registration"), QStringLiteral("Odometer"), QString()};
    lb::JournalEntryFields e;
    e.grade = QStringLiteral("10W-30 Engine Oil");
    e.requestedQuantity = QStringLiteral("5");
    e.prompts = {p1, QStringLiteral("AB 123"), QStringLiteral("42000"), QString()};
    r.entry = e;
    r.batchFile = QStringLiteral("morning.xml");
    return r;
}

// A field is quoted for a comma, a quote, CR, LF or a leading or trailing space, and quotes inside
// are doubled. For example, say "hi" becomes "say ""hi""". Non-ASCII text alone is written bare.
TEST(JournalRecord, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"", ""},
        {"J-17", "J-17"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rlf\r\n", "\"cr\rlf\r\n\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"Größe 5", "Größe 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lb::csvField(QString::fromUtf8(c.text)), QString::fromUtf8(c.written)) << c.text;
}

TEST(JournalRecord, ALineReadsBackFieldForFieldWhateverThePromptsHold)
{
    const QString prompts[] = {QStringLiteral("plain"), QStringLiteral("a,b"), QStringLiteral("\"quoted\""),
                               QStringLiteral("line\r\nend"), QStringLiteral("lf\nonly"), QStringLiteral("Öl, \"fein\"\n")};
    // Each awkward prompt goes through journalLine and back through the scanner. Fields are looked
    // up by header name, so the test assumes no column order.
    for (const QString& p1 : prompts) {
        JournalRecord r = sample(p1);
        r.when = at("2026-03-01T08:15:00+01:00");
        const QList<QStringList> read = records(lb::journalLine(r));
        ASSERT_EQ(read.size(), 1) << p1.toStdString();
        const QStringList& f = read.first();
        // journalLine yields only the header's columns. The Chain column seen in the files below
        // is added when Journal writes the line.
        ASSERT_EQ(f.size(), lb::journalFieldCount());
        const QStringList header = lb::journalHeader().split(QLatin1Char(','));
        const auto field = [&](const char* name) { return f.at(header.indexOf(QLatin1String(name))); };
        EXPECT_EQ(field("P1"), p1);
        EXPECT_EQ(field("Prompt1"), "Job Number");
        EXPECT_EQ(field("Operator"), "Ann Fitter");
        EXPECT_EQ(field("Quantity"), "5.00");
        EXPECT_EQ(field("Free Flow"), "no");
        // The +01:00 offset given in `when` is written as it was given, not converted.
        EXPECT_EQ(field("Date"), "2026-03-01T08:15:00+01:00");
        EXPECT_EQ(field("Status"), "");
    }
}

TEST(JournalRecord, WithoutARunningEntryTheEntryFieldsStayEmpty)
{
    JournalRecord r = sample();
    // With no entry, the entry columns are empty while Status and Received still carry the reading
    // that failed.
    r.entry.reset();
    r.unreadable = true;
    r.received = QStringLiteral("QTY=2.5");
    const QStringList f = records(lb::journalLine(r)).value(0);
    const QStringList header = lb::journalHeader().split(QLatin1Char(','));
    ASSERT_EQ(f.size(), header.size());
    for (const char* name : {"Grade", "Requested", "Free Flow", "P1", "Start", "Finish"})
        EXPECT_EQ(f.at(header.indexOf(QLatin1String(name))), "") << name;
    EXPECT_EQ(f.at(header.indexOf("Status")), "unreadable");
    EXPECT_EQ(f.at(header.indexOf("Received")), "QTY=2.5");
}

TEST(JournalRecord, TimesCarryTheirOffset)
{
    const struct {
        int offset;
        const char* text;
    } cases[] = {{0, "2026-07-04T23:59:58+00:00"}, {3600, "2026-07-04T23:59:58+01:00"},
                 {-(5 * 3600 + 30 * 60), "2026-07-04T23:59:58-05:30"}};
    for (const auto& c : cases) {
        // Offsets are seconds east of UTC: -(5*3600 + 30*60) = -19800 is written as -05:30.
        const QDateTime when(QDate(2026, 7, 4), QTime(23, 59, 58), QTimeZone(c.offset));
        EXPECT_EQ(lb::isoLocalTime(when), QLatin1String(c.text));
    }
    // An invalid time writes as an empty field.
    EXPECT_EQ(lb::isoLocalTime(QDateTime()), "");
}

// The members are built in declaration order, so `dir` and `clock` exist before `journal` is made.
// The journal reads `clock` through `this` at each call, so a test moves time just by assigning
// `clock`.
class JournalFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // One second before February, in local time, so a single step crosses the month boundary.
    QDateTime clock = at("2026-01-31T23:59:59");
    Journal journal{dir.path(), QStringLiteral("BAY2"), [this] { return clock; }};

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

TEST_F(JournalFile, ANewFileStartsWithTheByteOrderMarkAndTheHeader)
{
    ASSERT_EQ(journal.append(sample()), "");
    // The file name comes from the clock's year and month and the workstation name.
    const QByteArray bytes = readAll(path("Journal-2026-01-BAY2.csv"));
    // Three bytes of UTF-8 byte order mark come first, then the header with Chain appended, ended
    // by CRLF.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF" + lb::journalHeader().toUtf8() + ",Chain\r\n"));
    // Skipping the mark lets the scanner read the header as the first record, so one appended line
    // gives two records.
    const QList<QStringList> read = records(bytes.mid(3));
    ASSERT_EQ(read.size(), 2);
    // Only the first 19 characters are fixed. The offset suffix is taken from isoLocalTime(clock),
    // because the local offset depends on the machine's zone.
    EXPECT_EQ(read.at(1).first(), "2026-01-31T23:59:59" + lb::isoLocalTime(clock).mid(19));
}

TEST_F(JournalFile, TheMonthChangesAtMidnight)
{
    ASSERT_EQ(journal.append(sample(QStringLiteral("last of January"))), "");
    // This is one second later than the fixture's clock, and it must open a new file that has its
    // own header.
    clock = at("2026-02-01T00:00:00");
    ASSERT_EQ(journal.append(sample(QStringLiteral("first of February"))), "");
    EXPECT_EQ(journal.currentPath(), path("Journal-2026-02-BAY2.csv"));
    const QList<QStringList> january = records(readAll(path("Journal-2026-01-BAY2.csv")).mid(3));
    const QList<QStringList> february = records(readAll(path("Journal-2026-02-BAY2.csv")).mid(3));
    ASSERT_EQ(january.size(), 2);
    ASSERT_EQ(february.size(), 2);
    EXPECT_TRUE(january.at(1).contains("last of January"));
    EXPECT_TRUE(february.at(1).contains("first of February"));
    // Joining the header record with commas gives the header text back, because none of its fields
    // needed quoting.
    EXPECT_EQ(february.at(0).join(','), lb::journalHeader() + ",Chain");
}

TEST_F(JournalFile, ACutLastLineIsSetAsideAtTheNextOpen)
{
    // Cut in a plain field, inside a quoted prompt after its embedded line end, and
    // between CR and LF.
    const QByteArray cuts[] = {"2026-01-31T10:00:00+00:00,BAY2,Ann", "2026-01-31T10:00:00+00:00,BAY2,Ann,3,,1,L,,,Job,\"two\r\nli",
                               QByteArray(lb::journalLine(sample())).chopped(1)};
    for (const QByteArray& cut : cuts) {
        // Each cut gets a fresh folder, so every case starts from a file with exactly one kept
        // record.
        QTemporaryDir folder;
        {
            Journal first(folder.path(), QStringLiteral("BAY2"), [this] { return clock; });
            ASSERT_EQ(first.append(sample(QStringLiteral("kept"))), "");
        }
        const QString file = folder.filePath(QStringLiteral("Journal-2026-01-BAY2.csv"));
        const QByteArray whole = readAll(file);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(cut);
        }
        // A new journal over the same folder finds the cut when it opens. The file must return to
        // its earlier bytes, and the cut must be moved to a .cut file with CRLF added.
        Journal next(folder.path(), QStringLiteral("BAY2"), [this] { return clock; });
        EXPECT_EQ(next.open(), "");
        const QStringList notices = next.takeNotices();
        ASSERT_EQ(notices.size(), 1) << cut.constData();
        EXPECT_TRUE(notices.first().contains("cut last line")) << notices.first().toStdString();
        EXPECT_EQ(readAll(file), whole);
        EXPECT_EQ(readAll(file + ".cut"), cut + "\r\n");
        ASSERT_EQ(next.append(sample(QStringLiteral("after"))), "");
        // Three records are expected: the header, kept and after. Nothing of the cut remains
        // between them.
        const QList<QStringList> read = records(readAll(file).mid(3));
        ASSERT_EQ(read.size(), 3) << cut.constData();
        EXPECT_TRUE(read.at(1).contains("kept"));
        EXPECT_TRUE(read.at(2).contains("after"));
    }
}

TEST_F(JournalFile, AWholeFileOpensWithoutANotice)
{
    ASSERT_EQ(journal.append(sample()), "");
    // Reopening a file that ends on a whole line gives no notice and makes no .cut file, and
    // appending continues in the same file.
    Journal again(dir.path(), QStringLiteral("BAY2"), [this] { return clock; });
    EXPECT_EQ(again.open(), "");
    EXPECT_TRUE(again.takeNotices().isEmpty());
    ASSERT_EQ(again.append(sample()), "");
    EXPECT_EQ(records(readAll(path("Journal-2026-01-BAY2.csv")).mid(3)).size(), 3);
    EXPECT_FALSE(QFile::exists(path("Journal-2026-01-BAY2.csv.cut")));
}

TEST_F(JournalFile, AFullDiskIsReportedAndLeavesNoPartOfTheRecord)
{
    ASSERT_EQ(journal.append(sample(QStringLiteral("before"))), "");
    const QString file = path("Journal-2026-01-BAY2.csv");
    const QByteArray before = readAll(file);
    QString error;
    {
        // Room for part of the next line only.
        lbtest::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 20));
        ASSERT_TRUE(limit.ok());
        error = journal.append(sample(QStringLiteral("lost")));
    }
    // The reported path uses native separators. The file must keep its earlier bytes exactly, with
    // no partial record left behind.
    EXPECT_TRUE(error.startsWith("Cannot write the journal " + QDir::toNativeSeparators(file) + ": "))
        << error.toStdString();
    EXPECT_EQ(readAll(file), before);
    // Room again: the journal goes on.
    ASSERT_EQ(journal.append(sample(QStringLiteral("after"))), "");
    // The failed "lost" line left nothing, so after is the third record, following the header and
    // before.
    const QList<QStringList> read = records(readAll(file).mid(3));
    ASSERT_EQ(read.size(), 3);
    EXPECT_TRUE(read.at(2).contains("after"));
}

TEST(JournalFolder, AJournalThatCannotBeOpenedIsReported)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("notafolder")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A directory carrying the journal's file name stands where the file would be created.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("taken/Journal-2026-05-BAY2.csv")));
    // A folder below a plain file cannot be made; a folder in the file's place cannot
    // be written.
    for (const QString& folder : {dir.filePath(QStringLiteral("notafolder/journal")), dir.filePath(QStringLiteral("taken"))}) {
        // The clock is fixed in May 2026, so the name the journal tries matches the directory made
        // above.
        Journal journal(folder, QStringLiteral("BAY2"), [] { return at("2026-05-05T12:00:00"); });
        const QString error = journal.append(sample());
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write the journal ")) && error.contains("Journal-2026-05-BAY2.csv"))
            << error.toStdString();
        // When no file could be opened, currentPath stays empty.
        EXPECT_EQ(journal.currentPath(), "");
    }
}

}  // namespace
