// The chain through the journal: journals the writer makes verify; any single change,
// deletion, insertion or reorder of lines fails at the line where it was made; the month
// boundary chains; journals without the column read as not chained; file names per
// workstation.
#include "client/core/journal/csvscan.h"
#include "client/core/journal/journal.h"
#include "client/core/journal/journalchain.h"
#include "client/core/journal/journalname.h"
#include "client/core/journal/journalrecord.h"
#include "tests/support/journalfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace chain = lb::chain;
using lb::Journal;

using lbtest::fileBytes;
using lbtest::replaceFile;

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// Prompts that quoting must carry: commas, quotes, line ends inside a field.
const QString awkward[] = {QStringLiteral("J-1"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                           QStringLiteral("two\r\nlines"), QStringLiteral("lf\nonly"), QStringLiteral("Öl, \"fein\"")};

lb::JournalRecord record(int n)
{
    lb::JournalRecord r;
    r.computerName = QStringLiteral("BAY 1");
    r.operatorName = n % 2 ? QStringLiteral("Ann Fitter") : QStringLiteral("Bob Greaser");
    r.reel = QString::number(n % 12 + 1);
    r.quantity = QString::number(n % 50) + QStringLiteral(".25");
    r.units = QStringLiteral("L");
    lb::JournalEntryFields e;
    e.grade = n % 3 ? QStringLiteral("SAE30") : QStringLiteral("ATF");
    e.prompts = {awkward[n % 6], QString(), QString(), QString()};
    r.entry = e;
    return r;
}

// A journal of `lines` records written by the writer in January 2026; its bytes.
struct Written {
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    std::vector<qsizetype> lineStarts;  // byte offset of each record (after the header)
    std::vector<long long> lineNumbers; // 1-based file line where each record starts
};

void write(Written& w, int lines)
{
    QDateTime clock = QDateTime::fromString(QStringLiteral("2026-01-10T08:00:00"), Qt::ISODate);
    Journal journal(w.dir.path(), QStringLiteral("BAY 1"), [&] { return clock; });
    for (int i = 0; i < lines; ++i) {
        clock = clock.addSecs(60);
        ASSERT_EQ(journal.append(record(i)), "");
    }
    w.file = journal.currentPath();
    w.bytes = fileBytes(w.file);
    // Where each record starts: after the mark and the header, record by record.
    lb::csv::Record rec;
    const char* begin = w.bytes.constData();
    const char* end = begin + w.bytes.size();
    const char* at = begin + 3;
    const char* next = at;
    long long line = 1;
    bool header = true;
    while (at < end) {
        ASSERT_EQ(lb::csv::scanRecord(at, end, rec, next), lb::csv::Scan::Record);
        if (!header) {
            w.lineStarts.push_back(at - begin);
            w.lineNumbers.push_back(line);
        }
        header = false;
        line += rec.lineEnds;
        at = next;
    }
    ASSERT_EQ(int(w.lineStarts.size()), lines);
}

QByteArray recordBytes(const Written& w, size_t i)
{
    const qsizetype end = i + 1 < w.lineStarts.size() ? w.lineStarts[i + 1] : w.bytes.size();
    return w.bytes.mid(w.lineStarts[i], end - w.lineStarts[i]);
}

QByteArray without(const Written& w, size_t i)
{
    QByteArray b = w.bytes;
    return b.remove(w.lineStarts[i], recordBytes(w, i).size());
}

const std::vector<std::string> fromStart{std::string(chain::start)};

TEST(JournalChain, AJournalTheWriterMadeVerifiesOnAnyNumberOfThreads)
{
    Written w;
    write(w, 40);
    EXPECT_TRUE(w.file.endsWith(QStringLiteral("Journal-2026-01-BAY_1.csv"))) << w.file.toStdString();
    for (unsigned threads : {1u, 2u, 3u, 7u, 64u}) {
        const chain::FileCheck c = chain::check(view(w.bytes), fromStart, threads);
        EXPECT_TRUE(c.readable && c.chained);
        EXPECT_EQ(c.lines, 40);
        EXPECT_EQ(c.breakLine, 0) << threads;
        ASSERT_TRUE(c.follows.has_value());
        EXPECT_EQ(*c.follows, 0u);
        EXPECT_EQ(c.lastChain, chain::lastChain(view(w.bytes)));
        EXPECT_TRUE(chain::isChain(c.lastChain));
    }
    // Every line's Chain is the hash of the one before and its own bytes, as the rule says.
    std::string previous(chain::start);
    for (size_t i = 0; i < w.lineStarts.size(); ++i) {
        std::string_view written, stored;
        const QByteArray line = recordBytes(w, i);
        ASSERT_TRUE(chain::split(view(line), written, stored));
        EXPECT_EQ(chain::next(previous, written), stored) << i;
        previous = std::string(stored);
    }
}

// The form check runs on every line of --verify, so it is written for speed; every byte
// value in every position is held against the plain rule.
TEST(JournalChain, TheFormOfAChainIsSixtyFourLowerCaseHexDigits)
{
    const std::string sound(chain::next(chain::start, "a,"));
    ASSERT_TRUE(chain::isChain(sound));
    EXPECT_FALSE(chain::isChain(sound.substr(1)));
    EXPECT_FALSE(chain::isChain(sound + "0"));
    EXPECT_FALSE(chain::isChain(""));
    for (std::size_t at : {std::size_t(0), std::size_t(31), std::size_t(63)})
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = sound;
            text[at] = char(byte);
            const bool hex = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
            EXPECT_EQ(chain::isChain(text), hex) << "byte " << byte << " at " << at;
        }
}

TEST(JournalChain, EveryChangedByteOfALineIsFoundAtThatLine)
{
    Written w;
    write(w, 8);
    for (size_t i = 0; i < w.lineStarts.size(); ++i) {
        const QByteArray line = recordBytes(w, i);
        // Every byte of the fields and of the Chain, not the line end.
        for (qsizetype at = 0; at < line.size() - 2; ++at) {
            for (const char other : {'x', '"', ',', '\n', '0'}) {
                if (line[at] == other)
                    continue;
                QByteArray changed = w.bytes;
                changed[w.lineStarts[i] + at] = other;
                const chain::FileCheck c = chain::check(view(changed), fromStart, 2);
                ASSERT_EQ(c.breakLine, w.lineNumbers[i]) << "line " << i << " byte " << at << " to " << other;
            }
        }
    }
}

TEST(JournalChain, EveryDeletionInsertionAndReorderIsFoundAtItsLine)
{
    Written w;
    write(w, 10);
    const size_t n = w.lineStarts.size();
    const std::string intactLast = chain::check(view(w.bytes), fromStart).lastChain;
    for (size_t i = 0; i < n; ++i) {
        // Deleted: the line that took its place fails; the last line deleted leaves an
        // intact file whose last Chain is no longer the one written down.
        const chain::FileCheck deleted = chain::check(view(without(w, i)), fromStart);
        if (i + 1 < n) {
            EXPECT_EQ(deleted.breakLine, w.lineNumbers[i]) << "deleted " << i;
        } else {
            EXPECT_EQ(deleted.breakLine, 0);
            EXPECT_EQ(deleted.lines, static_cast<long long>(n - 1));
            EXPECT_NE(deleted.lastChain, intactLast);
        }
        // Inserted before line i: a copy of any line, or a line made up with a Chain of
        // the right form.
        // A copy of line i before it is the same as one after it: the second copy fails.
        for (size_t copy = 0; copy < n; ++copy) {
            QByteArray inserted = w.bytes;
            inserted.insert(w.lineStarts[i], recordBytes(w, copy));
            const long long expected = copy == i ? w.lineNumbers[i] + recordBytes(w, i).count('\n') : w.lineNumbers[i];
            EXPECT_EQ(chain::check(view(inserted), fromStart).breakLine, expected) << "copy of " << copy << " before " << i;
        }
        {
            QByteArray line = recordBytes(w, i);
            line[3] = line[3] == '9' ? '8' : '9';  // another year
            QByteArray inserted = w.bytes;
            inserted.insert(w.lineStarts[i], line);
            EXPECT_EQ(chain::check(view(inserted), fromStart).breakLine, w.lineNumbers[i]) << "made up before " << i;
        }
        // Moved: line i swapped with any later line.
        for (size_t j = i + 1; j < n; ++j) {
            QByteArray moved = w.bytes.left(w.lineStarts[i]);
            for (size_t k = i; k < n; ++k)
                moved += recordBytes(w, k == i ? j : k == j ? i : k);
            EXPECT_EQ(chain::check(view(moved), fromStart).breakLine, w.lineNumbers[i]) << "swapped " << i << " and " << j;
        }
    }
}

TEST(JournalChain, RandomEditsAreFoundAtTheFirstLineThatDiffers)
{
    // Invariant: the check fails exactly at the first line that is not the line written
    // there, and passes when the lines are the written ones or a start of them.
    Written w;
    write(w, 30);
    const size_t n = w.lineStarts.size();
    std::vector<QByteArray> written;
    for (size_t i = 0; i < n; ++i)
        written.push_back(recordBytes(w, i));
    QRandomGenerator random(22);
    for (int round = 0; round < 400; ++round) {
        std::vector<QByteArray> lines = written;
        const int edits = 1 + random.bounded(3);
        for (int e = 0; e < edits && !lines.empty(); ++e) {
            const int at = random.bounded(int(lines.size()));
            switch (random.bounded(4)) {
            case 0:
                lines[size_t(at)][random.bounded(int(lines[size_t(at)].size()) - 2)] ^= 0x01;
                break;
            case 1:
                lines.erase(lines.begin() + at);
                break;
            case 2:
                lines.insert(lines.begin() + at, lines[size_t(random.bounded(int(lines.size())))]);
                break;
            default:
                if (size_t(at) + 1 < lines.size())
                    std::swap(lines[size_t(at)], lines[size_t(at) + 1]);
                break;
            }
        }
        QByteArray bytes = w.bytes.left(w.lineStarts[0]);
        long long line = 2, expected = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (expected == 0 && (i >= n || lines[i] != written[i]))
                expected = line;
            bytes += lines[i];
            line += lines[i].count('\n');
        }
        const chain::FileCheck c = chain::check(view(bytes), fromStart, 1 + random.bounded(4));
        ASSERT_EQ(c.breakLine, expected) << "round " << round;
    }
}

TEST(JournalChain, TheMonthBoundaryChainsAndAMissingMonthShows)
{
    QTemporaryDir dir;
    QDateTime clock = QDateTime::fromString(QStringLiteral("2026-01-31T23:59:00"), Qt::ISODate);
    {
        Journal journal(dir.path(), QStringLiteral("WS-1"), [&] { return clock; });
        ASSERT_EQ(journal.append(record(1)), "");
        clock = clock.addSecs(120);  // February, in the same run
        ASSERT_EQ(journal.append(record(2)), "");
    }
    clock = QDateTime::fromString(QStringLiteral("2026-04-02T08:00:00"), Qt::ISODate);
    {
        // April, after a restart, with no March file: it follows February.
        Journal journal(dir.path(), QStringLiteral("WS-1"), [&] { return clock; });
        ASSERT_EQ(journal.append(record(3)), "");
    }
    {
        // Another workstation in the same folder starts its own chain.
        Journal other(dir.path(), QStringLiteral("WS-2"), [&] { return clock; });
        ASSERT_EQ(other.append(record(4)), "");
    }
    const QByteArray january = fileBytes(dir.filePath("Journal-2026-01-WS-1.csv"));
    const QByteArray february = fileBytes(dir.filePath("Journal-2026-02-WS-1.csv"));
    const QByteArray april = fileBytes(dir.filePath("Journal-2026-04-WS-1.csv"));
    const QByteArray other = fileBytes(dir.filePath("Journal-2026-04-WS-2.csv"));
    const std::vector<std::string> known{std::string(chain::start), chain::lastChain(view(january)), chain::lastChain(view(february))};
    const struct {
        const QByteArray& bytes;
        size_t follows;
    } cases[] = {{january, 0}, {february, 1}, {april, 2}, {other, 0}};
    for (const auto& c : cases) {
        const chain::FileCheck check = chain::check(view(c.bytes), known);
        EXPECT_EQ(check.breakLine, 0);
        ASSERT_TRUE(check.follows.has_value());
        EXPECT_EQ(*check.follows, c.follows);
    }
    // Without February's Chain, April follows nothing known: a break at its first line.
    const chain::FileCheck missing = chain::check(view(april), {std::string(chain::start), chain::lastChain(view(january))});
    EXPECT_FALSE(missing.follows.has_value());
    EXPECT_EQ(missing.breakLine, 2);
}

TEST(JournalChain, AJournalWithoutTheColumnIsNotChainedAndNeverWrittenInto)
{
    lb::JournalRecord r = record(5);
    r.when = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00"), Qt::ISODate);
    const QByteArray old = "\xEF\xBB\xBF" + lb::journalHeader().toUtf8() + "\r\n" + lb::journalLine(r) + lb::journalLine(r);
    const chain::FileCheck c = chain::check(view(old), fromStart);
    EXPECT_TRUE(c.readable);
    EXPECT_FALSE(c.chained);
    EXPECT_EQ(c.lines, 2);
    EXPECT_EQ(c.breakLine, 0);
    EXPECT_EQ(chain::lastChain(view(old)), "");

    // The old file of the month stays as it is; the writer starts the workstation's own.
    QTemporaryDir dir;
    replaceFile(dir.filePath("Journal-2026-03.csv"), old);
    Journal journal(dir.path(), QStringLiteral("WS-1"), [&] { return r.when; });
    ASSERT_EQ(journal.append(record(6)), "");
    EXPECT_EQ(fileBytes(dir.filePath("Journal-2026-03.csv")), old);
    EXPECT_EQ(chain::check(view(fileBytes(journal.currentPath())), fromStart).breakLine, 0);
    // A file under the workstation's name without the column is not written into, nor
    // is a cut last line of it set aside.
    const QByteArray oldCut = old + "2026-04-01T08:00:00+02:00,WS-1,Ann";
    replaceFile(dir.filePath("Journal-2026-04-WS-1.csv"), oldCut);
    Journal april(dir.path(), QStringLiteral("WS-1"), [] { return QDateTime(QDate(2026, 4, 1), QTime(9, 0)); });
    const QString error = april.append(record(7));
    EXPECT_TRUE(error.contains("no Chain column")) << error.toStdString();
    EXPECT_EQ(fileBytes(dir.filePath("Journal-2026-04-WS-1.csv")), oldCut);
    EXPECT_FALSE(QFile::exists(dir.filePath("Journal-2026-04-WS-1.csv.cut")));
}

TEST(JournalChain, ALineCutByACrashAndSetAsideIsNoBreak)
{
    Written w;
    write(w, 3);
    QByteArray cut = recordBytes(w, 1).chopped(20);
    replaceFile(w.file, w.bytes + cut);
    // Until the client sets it aside, the file ends inside a line: that shows.
    const chain::FileCheck before = chain::check(view(w.bytes + cut), fromStart);
    EXPECT_TRUE(before.cutEnd);
    EXPECT_EQ(before.breakLine, w.lineNumbers[2] + recordBytes(w, 2).count('\n'));
    QDateTime clock = QDateTime::fromString(QStringLiteral("2026-01-20T08:00:00"), Qt::ISODate);
    Journal journal(w.dir.path(), QStringLiteral("BAY 1"), [&] { return clock; });
    ASSERT_EQ(journal.append(record(9)), "");
    EXPECT_EQ(journal.takeNotices().size(), 1);
    EXPECT_TRUE(QFile::exists(w.file + ".cut"));
    const chain::FileCheck after = chain::check(view(fileBytes(w.file)), fromStart);
    EXPECT_FALSE(after.cutEnd);
    EXPECT_EQ(after.breakLine, 0);
    EXPECT_EQ(after.lines, 4);
}

TEST(JournalName, NamesAreSafeAndReadBack)
{
    const struct {
        const char* computer;
        const char* safe;
    } cases[] = {{"BAY2", "BAY2"},     {"ws-7.local", "ws-7.local"}, {"bay 2", "bay_2"},     {"a/b\\c:d", "a_b_c_d"},
                 {".hidden", "_hidden"}, {"", "_"},                   {"Öl", "__l"},          {"x*?<>|\"", "x______"}};
    for (const auto& c : cases)
        EXPECT_EQ(lb::journalname::safeWorkstation(c.computer), c.safe) << c.computer;
    EXPECT_EQ(lb::journalname::safeWorkstation(std::string(100, 'w')).size(), 64u);

    // Every name made reads back as its month and workstation; old names read too.
    for (int month = 1; month <= 12; ++month)
        for (const auto& c : cases) {
            const auto parts = lb::journalname::parse(lb::journalname::make(2026, month, c.computer));
            ASSERT_TRUE(parts.has_value());
            EXPECT_EQ(parts->year, 2026);
            EXPECT_EQ(parts->month, month);
            EXPECT_EQ(parts->workstation, c.safe);
        }
    const auto old = lb::journalname::parse("Journal-2025-11.csv");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->workstation, "");
    for (const char* other : {"Journal-2025-13.csv", "Journal-2025-11-.csv", "Journal-2025-1.csv", "journal-2025-11.csv",
                              "Journal-2025-11.csv.cut", "Journal-2025-11_BAY.csv", "Tcp.log.txt"})
        EXPECT_FALSE(lb::journalname::parse(other).has_value()) << other;
}

}  // namespace
