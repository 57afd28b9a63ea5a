/*
 * Builds the journal's CSV header and one record's line as UTF-8 ending in CR LF. Both use the
 * same 22 columns in the same order, so journalFieldCount() fits every line; Journal appends the
 * Chain column after them.
 */
#include "client/core/journal/journalrecord.h"

#include "client/core/connection/protocol.h"
#include "client/core/journal/journalstatus.h"

#include <QStringList>

namespace lb {
namespace {

const QStringList& headerFields()
{
    static const QStringList fields{
        QStringLiteral("Date"),        QStringLiteral("Computer"),  QStringLiteral("Operator"),
        QStringLiteral("Reel"),        QStringLiteral("Grade"),     QStringLiteral("Quantity"),
        QStringLiteral("Units"),       QStringLiteral("Requested"), QStringLiteral("Free Flow"),
        QStringLiteral("Prompt1"),     QStringLiteral("P1"),        QStringLiteral("Prompt2"),
        QStringLiteral("P2"),          QStringLiteral("Prompt3"),   QStringLiteral("P3"),
        QStringLiteral("Prompt4"),     QStringLiteral("P4"),        QStringLiteral("Start"),
        QStringLiteral("Finish"),      QStringLiteral("Batch"),     QStringLiteral("Status"),
        QStringLiteral("Received")};
    return fields;
}

}  // namespace

QString journalHeader()
{
    return headerFields().join(QLatin1Char(','));
}

int journalFieldCount()
{
    return static_cast<int>(headerFields().size());
}

QString csvField(const QString& text)
{
    // Leading or trailing blanks also force quotes; any other text goes out unchanged.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
                       || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))
                       || text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    return quote ? protocol::doubleQuoted(text) : text;
}

QString isoLocalTime(const QDateTime& when)
{
    if (!when.isValid())
        return {};
    // offsetFromUtc() is in seconds; its sign picks + or -, and the absolute minutes split into
    // hours and minutes: -16200 seconds gives 270 minutes, written -04:30, and UTC gives +00:00.
    const int offset = when.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray journalLine(const JournalRecord& r)
{
    const JournalEntryFields none;
    // A record without an entry reads blank entry fields from `none`; Free Flow is then blank
    // rather than "no".
    const JournalEntryFields& e = r.entry ? *r.entry : none;
    const QString freeFlow = r.entry ? (e.freeFlow ? QStringLiteral("yes") : QStringLiteral("no")) : QString();
    const QStringList fields{isoLocalTime(r.when),
                             r.computerName,
                             r.operatorName,
                             r.reel,
                             e.grade,
                             r.quantity,
                             r.units,
                             e.requestedQuantity,
                             freeFlow,
                             r.promptTitles[0],
                             e.prompts[0],
                             r.promptTitles[1],
                             e.prompts[1],
                             r.promptTitles[2],
                             e.prompts[2],
                             r.promptTitles[3],
                             e.prompts[3],
                             isoLocalTime(e.startTime),
                             isoLocalTime(e.finishTime),
                             r.batchFile,
                             r.unreadable       ? QString::fromLatin1(journalstatus::unreadable)
                             : r.notStartedHere ? QString::fromLatin1(journalstatus::notStartedHere)
                             : r.ownerUncertain ? QString::fromLatin1(journalstatus::ownerUncertain)
                                                : QString(),
                             r.unreadable ? r.received : QString()};
    QStringList quoted;
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

}  // namespace lb
