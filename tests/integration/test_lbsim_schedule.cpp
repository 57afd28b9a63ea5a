// The simulator's schedule as text: times in every form, good lines and what they mean,
// wrong lines and the exact reason given; the options that name them; the truth log's
// line form.

#include "tools/lbsim/options.h"
#include "tools/lbsim/schedule.h"
#include "tools/lbsim/site.h"
#include "tools/lbsim/truth.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lbsim;

namespace {

// Converts a QString to std::string so gtest can compare it with string literals and print a
// readable value when a check fails.
std::string text(const QString& s)
{
    return s.toStdString();
}

}  // namespace

// Accepts [Nd]HH:MM:SS[.fff]: the fraction has one to three digits and counts as part of a second,
// so ".5" is 500 ms, ".05" is 50 and ".005" is 5. The day prefix goes up to 9999 days, so
// "1d07:30:00" is 86400000 + 25200000 + 1800000 ms.
TEST(LbsimSchedule, TimesInEveryForm)
{
    const struct {
        const char* written;
        qint64 ms;
    } good[] = {
        {"00:00:00", 0},
        {"00:00:00.5", 500},
        {"00:00:00.05", 50},
        {"00:00:00.005", 5},
        {"00:00:01.250", 1250},
        {"00:01:00", 60000},
        {"01:00:00", 3600000},
        {"23:59:59.999", 86399999},
        {"1d00:00:00", 86400000},
        {"1d07:30:00", 86400000 + 7 * 3600000 + 30 * 60000},
        {"7d23:00:00.1", 7 * 86400000LL + 23 * 3600000 + 100},
        {"0d00:00:02", 2000},
        {"9999d00:00:00", 9999 * 86400000LL},
    };
    // ASSERT stops this case before the optional is dereferenced when parsing fails.
    for (const auto& c : good) {
        const std::optional<qint64> ms = parseScheduleTime(QString::fromLatin1(c.written));
        ASSERT_TRUE(ms.has_value()) << c.written;
        EXPECT_EQ(*ms, c.ms) << c.written;
    }
    // Refused: a one-digit hour, missing seconds, an empty or four-digit fraction, an hour, minute
    // or second out of range, a "d" without digits or without a clock, 10000 days, a sign, blanks
    // at either end, a unit suffix and non-digits.
    for (const char* bad : {"", "0:00:00", "00:00", "00:00:00.", "00:00:00.1234", "24:00:00", "00:60:00",
                            "00:00:60", "d00:00:00", "1d", "1 d00:00:00", "10000d00:00:00", "-00:00:01",
                            " 00:00:01", "00:00:01 ", "00:00:01s", "aa:bb:cc", "00:00:0x"})
        EXPECT_FALSE(parseScheduleTime(QString::fromLatin1(bad)).has_value()) << bad;

    // Formatting always writes two-digit fields. It writes three fraction digits only when the
    // milliseconds are not zero, and a day prefix only from one day up. For example, 8*86400000 +
    // 3600000 + 5 gives "8d01:00:00.005", and 500 gives "00:00:00.500", not ".5".
    for (const auto& [ms, written] : std::initializer_list<std::pair<qint64, const char*>>{
             {0, "00:00:00"}, {500, "00:00:00.500"}, {61001, "00:01:01.001"}, {86400000, "1d00:00:00"},
             {8 * 86400000LL + 3600000 + 5, "8d01:00:00.005"}}) {
        EXPECT_EQ(text(formatScheduleTime(ms)), written);
        // Each formatted time parses back to the same milliseconds.
        EXPECT_EQ(parseScheduleTime(formatScheduleTime(ms)), ms);
    }
}

TEST(LbsimSchedule, GoodLinesAndWhatTheyMean)
{
    const QByteArray file = "# a working day\n"
                            "\n"
                            "   00:00:02 down for=00:00:00.3   # the nightly restart\n"
                            "00:00:00.5 other-fill reel=3 qty=12.5 job=Order%2042 grade=ATF%20Dexron%20III\n"
                            "\t00:00:01\tcut   mid=fill\n"
                            "1d00:00:00 cut mid=packet for=01:00:00\n"
                            "00:00:01 other-fill qty=2 reel=12\n"
                            "00:00:01 cut mid=packet\n"
                            "00:00:03 other-fill reel=1 qty=1 job=%25%3D%c3%a9 grade=\n"
                            "00:00:03 other-fill reel=1 qty=1 job=";
    // The name is used only to prefix error messages; the schedule is read from the bytes alone.
    const Schedule s = readSchedule(file, QStringLiteral("week.txt"));
    ASSERT_TRUE(s.error.isEmpty()) << text(s.error);
    // Ten lines give eight events, because the comment line and the blank line make none.
    ASSERT_EQ(s.events.size(), 8);

    // By time; lines of the same time stay in the file's order.
    QList<int> lines;
    for (const ScheduleEvent& e : s.events)
        lines << e.line;
    EXPECT_EQ(lines, (QList<int>{4, 5, 7, 8, 3, 9, 10, 6}));

    const ScheduleEvent& fill = s.events[0];
    EXPECT_EQ(fill.kind, EventKind::OtherFill);
    EXPECT_EQ(fill.atMs, 500);
    EXPECT_EQ(fill.reel, 3);
    EXPECT_DOUBLE_EQ(fill.qty, 12.5);
    EXPECT_EQ(text(fill.job), "Order 42");
    EXPECT_EQ(text(fill.grade), "ATF Dexron III");
    // text keeps the escapes as written, not the decoded job and grade.
    EXPECT_EQ(text(fill.text), "00:00:00.5 other-fill reel=3 qty=12.5 job=Order%2042 grade=ATF%20Dexron%20III");

    const ScheduleEvent& cutFill = s.events[1];
    EXPECT_EQ(cutFill.kind, EventKind::Cut);
    EXPECT_EQ(cutFill.cutPoint, CutPoint::Fill);
    EXPECT_EQ(cutFill.atMs, 1000);
    // A cut without for= has a forMs of 0.
    EXPECT_EQ(cutFill.forMs, 0);
    EXPECT_EQ(text(cutFill.text), "00:00:01 cut mid=fill");  // blanks and tabs folded, comment gone

    EXPECT_EQ(s.events[2].reel, 12);
    EXPECT_TRUE(s.events[2].job.isEmpty());
    EXPECT_TRUE(s.events[2].grade.isEmpty());
    EXPECT_EQ(s.events[3].cutPoint, CutPoint::Packet);
    EXPECT_EQ(s.events[3].forMs, 0);

    const ScheduleEvent& down = s.events[4];
    EXPECT_EQ(down.kind, EventKind::Down);
    EXPECT_EQ(down.atMs, 2000);
    EXPECT_EQ(down.forMs, 300);

    EXPECT_EQ(s.events[5].job, QString::fromUtf8("%=\xc3\xa9"));
    EXPECT_TRUE(s.events[5].grade.isEmpty());
    EXPECT_TRUE(s.events[6].job.isEmpty());

    const ScheduleEvent& lateCut = s.events[7];
    EXPECT_EQ(lateCut.cutPoint, CutPoint::Packet);
    EXPECT_EQ(lateCut.atMs, 86400000);
    EXPECT_EQ(lateCut.forMs, 3600000);

    // A file of comments only is an empty schedule, and so is an empty file.
    for (const QByteArray& empty : {QByteArray("# nothing\n\n   # still nothing\r\n"), QByteArray()}) {
        const Schedule none = readSchedule(empty, QStringLiteral("none.txt"));
        EXPECT_TRUE(none.error.isEmpty()) << text(none.error);
        EXPECT_TRUE(none.events.isEmpty());
    }
    // Lines ended with CR LF read the same.
    const Schedule crlf = readSchedule("00:00:01 down for=00:00:02\r\n00:00:00 cut mid=fill\r\n", QStringLiteral("w"));
    ASSERT_TRUE(crlf.error.isEmpty()) << text(crlf.error);
    ASSERT_EQ(crlf.events.size(), 2);
    EXPECT_EQ(crlf.events[1].forMs, 2000);
}

TEST(LbsimSchedule, WrongLinesAreNamedWithFileLineAndReason)
{
    // Each case is a single bad line and the exact reason that follows "path:line: " in the error.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"00:00:01", "no event after the time"},
        {"0:00:01 down for=00:00:01", "\"0:00:01\" is not a time of the form [Nd]HH:MM:SS[.fff]"},
        {"down for=00:00:01", "\"down\" is not a time of the form [Nd]HH:MM:SS[.fff]"},
        {"00:00:01 explode", "unknown event \"explode\" (other-fill, down or cut)"},
        {"00:00:01 Down for=00:00:01", "unknown event \"Down\" (other-fill, down or cut)"},
        {"00:00:01 down", "down wants for="},
        {"00:00:01 down for=", "for wants a time above zero of the form [Nd]HH:MM:SS[.fff], not \"\""},
        {"00:00:01 down for=5s", "for wants a time above zero of the form [Nd]HH:MM:SS[.fff], not \"5s\""},
        {"00:00:01 down for=00:00:00", "for wants a time above zero of the form [Nd]HH:MM:SS[.fff], not \"00:00:00\""},
        {"00:00:01 down for=00:00:01 for=00:00:02", "for is given twice"},
        {"00:00:01 down for=00:00:01 mid=fill", "down takes for, not \"mid\""},
        {"00:00:01 down 00:00:01", "\"00:00:01\" is not NAME=VALUE"},
        {"00:00:01 down =00:00:01", "\"=00:00:01\" is not NAME=VALUE"},
        {"00:00:01 cut", "cut wants mid="},
        {"00:00:01 cut for=00:00:01", "cut wants mid="},
        {"00:00:01 cut mid=reel", "mid wants fill or packet, not \"reel\""},
        {"00:00:01 cut mid=fill for=1d", "for wants a time above zero of the form [Nd]HH:MM:SS[.fff], not \"1d\""},
        {"00:00:01 other-fill qty=1", "other-fill wants reel="},
        {"00:00:01 other-fill reel=1", "other-fill wants qty="},
        {"00:00:01 other-fill reel=0 qty=1", "reel wants a reel number above 0, not \"0\""},
        {"00:00:01 other-fill reel=x qty=1", "reel wants a reel number above 0, not \"x\""},
        {"00:00:01 other-fill reel=2.5 qty=1", "reel wants a reel number above 0, not \"2.5\""},
        {"00:00:01 other-fill reel=1 qty=0", "qty wants a quantity above 0, not \"0\""},
        {"00:00:01 other-fill reel=1 qty=-3", "qty wants a quantity above 0, not \"-3\""},
        {"00:00:01 other-fill reel=1 qty=lots", "qty wants a quantity above 0, not \"lots\""},
        {"00:00:01 other-fill reel=1 qty=inf", "qty wants a quantity above 0, not \"inf\""},
        {"00:00:01 other-fill reel=1 qty=1 pin=1234", "other-fill takes reel, qty, job, grade, not \"pin\""},
        {"00:00:01 other-fill reel=1 qty=1 job=50%", "job has a %-escape without two hex digits: \"50%\""},
        {"00:00:01 other-fill reel=1 qty=1 job=%2", "job has a %-escape without two hex digits: \"%2\""},
        {"00:00:01 other-fill reel=1 qty=1 job=%g0", "job has a %-escape without two hex digits: \"%g0\""},
    };
    // Event names are case-sensitive ("Down" is refused). for must be above zero. An option may
    // appear only once, and an option the event does not take is named. Tokens with no "=" or an
    // empty name are refused. cut needs mid= even when for= is present. reel must be a whole
    // number above 0, and qty a finite number above 0, so "inf" is refused. A % must be followed
    // by two hex digits.
    for (const auto& c : cases) {
        // The wrong line is the third: line numbers count comments and blank lines.
        const QByteArray file = "# header\n00:00:00 cut mid=fill\n" + QByteArray(c.line) + "\n00:00:05 down for=00:00:01\n";
        const Schedule s = readSchedule(file, QStringLiteral("/tmp/week.txt"));
        // The error is "path:line: reason", and a single bad line empties the whole schedule
        // instead of leaving the good events.
        EXPECT_EQ(text(s.error), std::string("/tmp/week.txt:3: ") + c.error) << c.line;
        EXPECT_TRUE(s.events.isEmpty()) << c.line;
    }
}

TEST(LbsimSchedule, AReelTheSiteDoesNotHaveIsNamed)
{
    Site site;
    site.loadJson(Site::builtInJson());
    const Schedule good = readSchedule("00:00:01 other-fill reel=12 qty=1\n", QStringLiteral("w"));
    ASSERT_TRUE(good.error.isEmpty());
    EXPECT_TRUE(scheduleSiteError(good, QStringLiteral("w"), site).isEmpty());
    const Schedule bad = readSchedule("00:00:01 other-fill reel=12 qty=1\n\n00:00:02 other-fill reel=13 qty=1\n",
                                      QStringLiteral("w"));
    ASSERT_TRUE(bad.error.isEmpty());
    EXPECT_EQ(text(scheduleSiteError(bad, QStringLiteral("w"), site)), "w:3: reel 13 is not in the site's outlet map");
}

TEST(LbsimTruth, ValuesAreOneWordAndReadBack)
{
    // Blanks, "=", "%", tabs and newlines become %XX with uppercase hex, so a value always stays
    // one word with no "=" inside it.
    EXPECT_EQ(text(percentEncoded(QStringLiteral("Order 42"))), "Order%2042");
    EXPECT_EQ(text(percentEncoded(QStringLiteral("a=b%c"))), "a%3Db%25c");
    EXPECT_EQ(text(percentEncoded(QStringLiteral("tab\tline\nend"))), "tab%09line%0Aend");
    // Letters, digits, comma, slash, hyphen, underscore, dot and colon pass through unchanged, and
    // so do non-ASCII letters (next line).
    EXPECT_EQ(text(percentEncoded(QStringLiteral("plain,text/-_.:"))), "plain,text/-_.:");
    EXPECT_EQ(percentEncoded(QString::fromUtf8("M\xc3\xbcller")), QString::fromUtf8("M\xc3\xbcller"));
    EXPECT_EQ(text(percentEncoded({})), "");
    // Decoding undoes encoding, including a control character and a null QString.
    for (const QString& value : {QStringLiteral("Order 42"), QStringLiteral("%=% ="), QString::fromUtf8("\xc3\xa9 \x01"),
                                 QString()})
        EXPECT_EQ(percentDecoded(percentEncoded(value)), value);

    const QDateTime at(QDate(2026, 10, 25), QTime(1, 2, 3, 45), Qt::UTC);
    // A truth line is the word, then utc= as ISO time with three-digit milliseconds and "Z", then
    // name=value pairs in the order given. The values are percent-encoded, and an empty value is
    // written as "grade=".
    EXPECT_EQ(text(truthLine(QStringLiteral("record"), at,
                             {{QStringLiteral("conn"), QStringLiteral("none")},
                              {QStringLiteral("job"), QStringLiteral("A 1=2")},
                              {QStringLiteral("grade"), QString()}})),
              "record utc=2026-10-25T01:02:03.045Z conn=none job=A%201%3D2 grade=");
    // A time with an offset is written as the UTC time it is.
    const QDateTime summer(QDate(2026, 10, 25), QTime(2, 59, 59, 999), Qt::OffsetFromUTC, 7200);
    // The offset is 7200 s, so 02:59:59.999 local time is written as 00:59:59.999Z.
    EXPECT_EQ(text(truthLine(QStringLiteral("up"), summer, {})), "up utc=2026-10-25T00:59:59.999Z");
}

TEST(LbsimTruth, TheLogIsAppendedLineByLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("truth.log"));
    {
        // A line already in the file shows that open appends and does not truncate.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("accept utc=2026-10-24T00:00:00.000Z conn=1\n");
    }
    TruthLog log;
    QString error;
    ASSERT_TRUE(log.open(path, &error)) << text(error);
    // write takes only the word; the log adds the utc= stamp itself.
    log.write(QStringLiteral("down"));
    // Flushed at once: another reader sees the line before the log is closed.
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // "a\nb\n" splits into three parts, the last one empty. This shows that exactly one line was
    // added and that it ends with a newline.
    const QList<QByteArray> lines = reader.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "accept utc=2026-10-24T00:00:00.000Z conn=1");
    EXPECT_TRUE(lines[1].startsWith("down utc=")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());

    TruthLog nowhere;
    // open does not create missing directories. It fails and puts the path in the error text.
    EXPECT_FALSE(nowhere.open(dir.filePath(QStringLiteral("no/such/dir/truth.log")), &error));
    EXPECT_TRUE(error.contains(QLatin1String("no/such/dir/truth.log"))) << text(error);
}

TEST(LbsimSchedule, TheCommandLineNamesTheScheduleAndTheTruthLog)
{
    Options o;
    QString error;
    ASSERT_EQ(parseOptions({"lbsim", "--schedule", "week.txt", "--truth", "/tmp/truth.log"}, &o, &error), ParseResult::Run)
        << text(error);
    EXPECT_EQ(text(o.schedulePath), "week.txt");
    EXPECT_EQ(text(o.truthPath), "/tmp/truth.log");
    // The same Options object is reused, so this shows that a parse does not carry paths over from
    // an earlier one.
    ASSERT_EQ(parseOptions({"lbsim"}, &o, &error), ParseResult::Run);
    EXPECT_TRUE(o.schedulePath.isEmpty());
    EXPECT_TRUE(o.truthPath.isEmpty());
    for (const char* option : {"--schedule", "--truth"}) {
        // An empty file name is refused with "<option> wants a file name".
        EXPECT_EQ(parseOptions({"lbsim", option, ""}, &o, &error), ParseResult::Error) << option;
        EXPECT_EQ(text(error), std::string(option) + " wants a file name");
    }
}
