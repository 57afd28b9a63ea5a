/*
 * Turns schedule text into sorted events and converts times and %-escaped values in both
 * directions. readSchedule drops everything from '#' on, squeezes blanks and passes each line's
 * words to readLine. readLine checks the time, looks up the event name in eventShapes, reads each
 * NAME=VALUE word and applies the per-name rules. The first bad line empties the event list and
 * yields a "FILE:LINE: ..." error. Otherwise the events are stably sorted by time.
 * scheduleSiteError is a separate pass that checks other-fill reels against a Site.
 */
#include "tools/lbsim/schedule.h"

#include "tools/lbsim/site.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <cmath>

namespace lbsim {

namespace {

constexpr qint64 SecondMs = 1000;
constexpr qint64 MinuteMs = 60 * SecondMs;
constexpr qint64 HourMs = 60 * MinuteMs;
constexpr qint64 DayMs = 24 * HourMs;
// Far beyond any trial, and far from overflowing the clock's arithmetic.
constexpr qint64 MaxDays = 9999;

// Shown in error messages for bad times.
const QString TimeForm = QStringLiteral("[Nd]HH:MM:SS[.fff]");

// The names each event takes, and which of them it must have.
struct EventShape {
    // The event each name on a schedule line produces.
    EventKind kind;
    // Every NAME accepted in that event's NAME=VALUE words.
    QStringList names;
    // A subset of names, each of which must appear once.
    QStringList required;
};

const QMap<QString, EventShape>& eventShapes()
{
    // Built once, on first use, and shared by every later call.
    static const QMap<QString, EventShape> shapes{
        {QStringLiteral("other-fill"),
         {EventKind::OtherFill,
          {QStringLiteral("reel"), QStringLiteral("qty"), QStringLiteral("job"), QStringLiteral("grade")},
          {QStringLiteral("reel"), QStringLiteral("qty")}}},
        {QStringLiteral("down"), {EventKind::Down, {QStringLiteral("for")}, {QStringLiteral("for")}}},
        {QStringLiteral("cut"),
         {EventKind::Cut, {QStringLiteral("mid"), QStringLiteral("for")}, {QStringLiteral("mid")}}},
    };
    return shapes;
}

// One line's event, or the reason it is none.
std::optional<ScheduleEvent> readLine(const QStringList& words, ScheduleEvent event, QString* error)
{
    // words[0] always exists, because readSchedule skips empty lines before splitting.
    const std::optional<qint64> at = parseScheduleTime(words[0]);
    if (!at) {
        *error = QStringLiteral("\"%1\" is not a time of the form %2").arg(words[0], TimeForm);
        return std::nullopt;
    }
    event.atMs = *at;
    if (words.size() < 2) {
        *error = QStringLiteral("no event after the time");
        return std::nullopt;
    }
    const auto shape = eventShapes().constFind(words[1]);
    if (shape == eventShapes().constEnd()) {
        *error = QStringLiteral("unknown event \"%1\" (other-fill, down or cut)").arg(words[1]);
        return std::nullopt;
    }
    event.kind = shape->kind;

    QMap<QString, QString> values;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const qsizetype eq = words[i].indexOf(QLatin1Char('='));
        // A value of -1 (no '=') and 0 (an empty name, as in "=5") are both rejected.
        if (eq <= 0) {
            *error = QStringLiteral("\"%1\" is not NAME=VALUE").arg(words[i]);
            return std::nullopt;
        }
        const QString name = words[i].left(eq);
        if (!shape->names.contains(name)) {
            *error = QStringLiteral("%1 takes %2, not \"%3\"").arg(words[1], shape->names.join(QStringLiteral(", ")), name);
            return std::nullopt;
        }
        if (values.contains(name)) {
            *error = QStringLiteral("%1 is given twice").arg(name);
            return std::nullopt;
        }
        // The value may be empty; "job=" gives an empty job.
        const std::optional<QString> value = percentDecoded(words[i].mid(eq + 1));
        if (!value) {
            *error = QStringLiteral("%1 has a %-escape without two hex digits: \"%2\"").arg(name, words[i].mid(eq + 1));
            return std::nullopt;
        }
        values.insert(name, *value);
    }
    for (const QString& name : shape->required) {
        if (!values.contains(name)) {
            *error = QStringLiteral("%1 wants %2=").arg(words[1], name);
            return std::nullopt;
        }
    }

    if (values.contains(QStringLiteral("reel"))) {
        bool ok = false;
        // toInt fails on "3.5" or "abc"; reel 0 and negative numbers are rejected as well.
        event.reel = values[QStringLiteral("reel")].toInt(&ok);
        if (!ok || event.reel < 1) {
            *error = QStringLiteral("reel wants a reel number above 0, not \"%1\"").arg(values[QStringLiteral("reel")]);
            return std::nullopt;
        }
    }
    if (values.contains(QStringLiteral("qty"))) {
        bool ok = false;
        event.qty = values[QStringLiteral("qty")].toDouble(&ok);
        // isfinite turns away "inf" and "nan"; !(qty > 0) rejects zero, negatives and NaN.
        if (!ok || !std::isfinite(event.qty) || !(event.qty > 0)) {
            *error = QStringLiteral("qty wants a quantity above 0, not \"%1\"").arg(values[QStringLiteral("qty")]);
            return std::nullopt;
        }
    }
    // An absent job or grade reads as empty; an empty grade later means the reel's own tank.
    event.job = values.value(QStringLiteral("job"));
    event.grade = values.value(QStringLiteral("grade"));
    if (values.contains(QStringLiteral("for"))) {
        const std::optional<qint64> duration = parseScheduleTime(values[QStringLiteral("for")]);
        // "for=00:00:00" parses to 0 and is refused, so every down or cut duration is positive.
        if (!duration || *duration <= 0) {
            *error = QStringLiteral("for wants a time above zero of the form %1, not \"%2\"")
                         .arg(TimeForm, values[QStringLiteral("for")]);
            return std::nullopt;
        }
        event.forMs = *duration;
    }
    if (values.contains(QStringLiteral("mid"))) {
        const QString mid = values[QStringLiteral("mid")];
        if (mid == QLatin1String("fill")) {
            event.cutPoint = CutPoint::Fill;
        } else if (mid == QLatin1String("packet")) {
            event.cutPoint = CutPoint::Packet;
        } else {
            *error = QStringLiteral("mid wants fill or packet, not \"%1\"").arg(mid);
            return std::nullopt;
        }
    }
    return event;
}

}  // namespace

std::optional<qint64> parseScheduleTime(const QString& text)
{
    // Days have 1 to 4 digits, hour, minute and second exactly two, and the fraction 1 to 3
    // digits; "1d02:03:04.5" matches.
    static const QRegularExpression form(QStringLiteral("^(?:(\\d{1,4})d)?(\\d\\d):(\\d\\d):(\\d\\d)(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 days = m.captured(1).isEmpty() ? 0 : m.captured(1).toLongLong();
    const qint64 hours = m.captured(2).toLongLong();
    const qint64 minutes = m.captured(3).toLongLong();
    const qint64 seconds = m.captured(4).toLongLong();
    // ".5" is half a second: the fraction is padded on the right to milliseconds.
    const qint64 millis = m.captured(5).leftJustified(3, QLatin1Char('0')).toLongLong();
    // "24:00:00" fails; a whole day must be written "1d00:00:00".
    if (days > MaxDays || hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    // "1d02:03:04.5" gives 86400000 + 7200000 + 180000 + 4000 + 500 = 93784500. At most 9999 days,
    // about 8.6e11 ms.
    return days * DayMs + hours * HourMs + minutes * MinuteMs + seconds * SecondMs + millis;
}

QString formatScheduleTime(qint64 ms)
{
    QString text;
    // 93784500 is written back as "1d02:03:04.500"; a fraction always gets three digits, so ".5"
    // returns as ".500".
    if (ms >= DayMs)
        text += QString::number(ms / DayMs) + QLatin1Char('d');
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    text += two(ms % DayMs / HourMs) + QLatin1Char(':') + two(ms % HourMs / MinuteMs) + QLatin1Char(':')
            + two(ms % MinuteMs / SecondMs);
    if (ms % SecondMs != 0)
        text += QStringLiteral(".%1").arg(ms % SecondMs, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The text is compared byte by byte in UTF-8, so multi-byte characters pass through
        // untouched.
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        bool ok = false;
        // Near the end, mid returns fewer than two bytes, so a trailing "%4" fails the size test.
        const QByteArray hex = in.mid(i + 1, 2);
        const int value = hex.toInt(&ok, 16);
        const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        // The isxdigit checks also reject a two-byte string that toInt might still read, such as
        // one with a sign or a blank.
        if (!ok || hex.size() != 2 || !isHex(hex[0]) || !isHex(hex[1]))
            return std::nullopt;
        // Decoded bytes are joined as UTF-8 at the end, so "%C3%A9" becomes a single é.
        out.append(char(value));
        i += 2;
    }
    return QString::fromUtf8(out);
}

QString percentEncoded(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes above 0x7f pass as they are. "a b=c" becomes "a%20b%3Dc", which percentDecoded
        // reads back.
        if (byte <= ' ' || byte == 0x7f || byte == '%' || byte == '=')
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return QString::fromUtf8(out);
}

Schedule readSchedule(const QByteArray& text, const QString& fileName)
{
    Schedule schedule;
    // A CR before each '\n' stays in the line, but simplified() removes it as whitespace.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines[i]);
        // Everything from the first '#' on is dropped, even a '#' written inside a value.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        // simplified() collapses runs of whitespace into single blanks, so split(' ') yields no
        // empty words.
        line = line.simplified();
        if (line.isEmpty())
            continue;
        ScheduleEvent event;
        // Line numbers count every line of the file from 1, blank and comment lines included.
        event.line = int(i + 1);
        event.text = line;
        QString error;
        const std::optional<ScheduleEvent> read = readLine(line.split(QLatin1Char(' ')), event, &error);
        if (!read) {
            // All or nothing: one bad line leaves the schedule with no events.
            schedule.events.clear();
            schedule.error = QStringLiteral("%1:%2: %3").arg(fileName).arg(i + 1).arg(error);
            return schedule;
        }
        schedule.events.append(*read);
    }
    // stable_sort keeps lines of the same time in file order.
    std::stable_sort(schedule.events.begin(), schedule.events.end(),
                     [](const ScheduleEvent& a, const ScheduleEvent& b) { return a.atMs < b.atMs; });
    return schedule;
}

QString scheduleSiteError(const Schedule& schedule, const QString& fileName, const Site& site)
{
    for (const ScheduleEvent& event : schedule.events) {
        // Only other-fill names a reel, so only those events can fail this check.
        if (event.kind == EventKind::OtherFill && !site.reel(event.reel))
            return QStringLiteral("%1:%2: reel %3 is not in the site's outlet map").arg(fileName).arg(event.line).arg(event.reel);
    }
    return {};
}

}  // namespace lbsim
