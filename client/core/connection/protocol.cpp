/*
 * Builds the request lines sent to the server and reads the messages received from it. A request
 * is one code character followed by the computer's name or a fill data packet, and lineBytes turns
 * it into Windows-1252 bytes ending in CR LF. decodeMessage cuts a framed message at its first NUL
 * and sorts it by its first byte into a data packet or a report, splitting a transaction report's
 * text with the comma-list scanner that splitCommaList and withoutCommaListItems share. The rest
 * parses integers and builds the texts shown to the operator.
 */
#include "client/core/connection/protocol.h"

#include "client/core/error.h"
#include "client/core/settings/cp1252.h"

#include <QStringDecoder>
#include <algorithm>
#include <limits>

namespace lb::protocol {
namespace {

QString requestLine(char code, const QString& body)
{
    return QLatin1Char(code) + body;
}

}  // namespace

QString outletMapRequest(const QString& computerName) { return requestLine('5', computerName); }
QString systemSettingsRequest(const QString& computerName) { return requestLine('6', computerName); }
QString userListRequest(const QString& computerName) { return requestLine('7', computerName); }
// fromLatin1 makes each byte of the packet one character of the same value, which encodeText maps
// back when lineBytes sends the line.
QString fillRequest(const QByteArray& fillDataPacket) { return requestLine('8', QString::fromLatin1(fillDataPacket)); }
QString cancelRequest(const QByteArray& fillDataPacket) { return requestLine('9', QString::fromLatin1(fillDataPacket)); }

QByteArray lineBytes(const QString& text)
{
    // Empty text yields no bytes at all, not a bare CR LF.
    if (text.isEmpty())
        return {};
    return encodeText(text) + "\r\n";
}

QString decodeText(const QByteArray& bytes)
{
    // Stateless: each message is decoded on its own. Where the bytes are not valid UTF-8, the
    // whole message is read again as Windows-1252, one character per byte, so that decoding never
    // fails.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        text.append(QChar(cp1252::toUnicode(b)));
    }
    return text;
}

QByteArray encodeText(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        const int byte = cp1252::fromUnicode(ch.unicode());
        // Characters that Windows-1252 lacks are sent as '?', so the output always has one byte
        // per UTF-16 unit of the input.
        bytes.append(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}

DecodedMessage decodeMessage(const QByteArray& message)
{
    QByteArray bytes = message;
    // Everything from the first NUL onwards is ignored; a message that starts with NUL decodes
    // like an empty one, with the default kind.
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);

    DecodedMessage decoded;
    if (bytes.isEmpty())
        return decoded;
    const char code = bytes[0];
    switch (code) {
    case '5':
    case '6':
    case '7':
        decoded.kind = code == '5' ? MessageKind::OutletMap
                     : code == '6' ? MessageKind::SystemSettings
                                   : MessageKind::UserList;
        // The packet is everything after the code byte.
        decoded.packet = bytes.mid(1);
        return decoded;
    case '8':
        decoded.kind = MessageKind::FillReport;
        decoded.subCode = decodeText(bytes.mid(1, 1));
        // The sub-code is byte 1, and the text skips bytes 2 and 3 too: for "8x..", the text
        // starts at byte 4.
        decoded.text = decodeText(bytes.mid(4));
        return decoded;
    case '9': {
        decoded.kind = MessageKind::TransactionReport;
        decoded.subCode = decodeText(bytes.mid(1, 1));
        decoded.text = decodeText(bytes.mid(2));
        if (decoded.isReelReport()) {
            if (const qsizetype colon = decoded.text.indexOf(QLatin1Char(':')); colon >= 0)
                decoded.reportedReel = readLeadingInteger(decoded.text.mid(colon + 1));
        } else if (decoded.isDispenseRecord()) {
            const QStringList items = splitCommaList(decoded.text);
            decoded.reelValue = commaListValue(items, QStringLiteral("REEL"));
            decoded.qtyValue = commaListValue(items, QStringLiteral("QTY"));
        }
        return decoded;
    }
    default:
        return decoded;
    }
}

QString doubleQuoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // Each quote is doubled inside the added quotes: ab"c becomes "ab""c".
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

namespace {

// One item of a comma list with where its own text lies in the body: [start, end).
struct CommaListItem {
    QString text;
    qsizetype start;
    qsizetype end;
};

QList<CommaListItem> scanCommaList(const QString& body)
{
    // Blanks are codes 1 to 32; NUL is not one, so it stays inside an unquoted item.
    const auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    QList<CommaListItem> items;
    const qsizetype n = body.size();
    qsizetype pos = 0;
    while (pos < n && isBlank(body[pos]))
        ++pos;
    while (pos < n) {
        QString item;
        const qsizetype start = pos;
        // A quoted item ends at its closing quote, or at the end of the body if there is none; ""
        // inside it stands for one quote. Its start and end include the quotes.
        if (body[pos] == QLatin1Char('"')) {
            ++pos;
            while (pos < n) {
                if (body[pos] == QLatin1Char('"')) {
                    if (pos + 1 < n && body[pos + 1] == QLatin1Char('"')) {
                        item.append(QLatin1Char('"'));
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item.append(body[pos++]);
            }
        } else {
            // An unquoted item ends at a blank or a comma; at a second comma it is empty (start ==
            // end), so "a,,b" gives a, an empty item and b, while a trailing comma adds no item.
            while (pos < n && !isBlank(body[pos]) && body[pos] != QLatin1Char(','))
                ++pos;
            item = body.mid(start, pos - start);
        }
        items.append({item, start, pos});
        while (pos < n && isBlank(body[pos]))
            ++pos;
        // At most one comma is skipped. Text right after a closing quote, with no comma, starts a
        // new item: "x"y gives x and y.
        if (pos < n && body[pos] == QLatin1Char(',')) {
            ++pos;
            while (pos < n && isBlank(body[pos]))
                ++pos;
        }
    }
    return items;
}

bool itemNamed(const QString& item, const QString& name)
{
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    // The name is compared, ignoring case, with the text before the first '='; an item without '='
    // never matches.
    return eq >= 0 && QStringView(item).left(eq).compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

QStringList splitCommaList(const QString& body)
{
    QStringList items;
    for (const CommaListItem& item : scanCommaList(body))
        items.append(item.text);
    return items;
}

QString withoutCommaListItems(const QString& body, const QString& name)
{
    const QList<CommaListItem> items = scanCommaList(body);
    if (items.isEmpty())
        return body;
    const auto separatorAfter = [&](qsizetype i) {
        const qsizetype end = i + 1 < items.size() ? items[i + 1].start : body.size();
        return body.mid(items[i].end, end - items[i].end);
    };
    // What comes before the first item stays; each item kept is followed by the separator
    // that followed it, so that it stays one item of its own (an empty one included).
    QString kept = body.left(items.first().start);
    std::optional<qsizetype> lastKept;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (itemNamed(items[i].text, name))
            continue;
        if (lastKept) {
            // A quoted item may have had the dropped one right behind it: a comma keeps
            // it from running into the next one kept.
            const QString separator = separatorAfter(*lastKept);
            // Example: for "a"REEL=1,b with REEL dropped, nothing separated "a" from the dropped
            // item, so a comma is put in and the result is "a",b rather than one item "a"b.
            kept += separator.isEmpty() && i != *lastKept + 1 ? QStringLiteral(",") : separator;
        }
        kept += body.mid(items[i].start, items[i].end - items[i].start);
        lastKept = i;
    }
    if (lastKept == items.size() - 1)
        return kept + separatorAfter(*lastKept);
    // The last item is dropped: what followed it stays but for its comma, which an empty
    // item kept last still needs.
    QString after = separatorAfter(items.size() - 1);
    after.remove(QLatin1Char(','));
    // Example: for A=1,,REEL=2 with REEL dropped, the kept empty item needs its comma, which gives
    // A=1,,. A single trailing comma would lose that item.
    if (lastKept && items[*lastKept].start == items[*lastKept].end)
        kept += QLatin1Char(',');
    return kept + after;
}

QString commaListValue(const QStringList& items, const QString& name)
{
    for (const QString& item : items) {
        if (itemNamed(item, name))
            return item.mid(item.indexOf(QLatin1Char('=')) + 1);
    }
    return {};
}

qint32 readLeadingInteger(const QString& text)
{
    const auto isCSpace = [](QChar c) {
        return c == QLatin1Char(' ') || (c.unicode() >= 9 && c.unicode() <= 13);
    };
    qsizetype pos = 0;
    while (pos < text.size() && isCSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')))
        negative = text[pos++] == QLatin1Char('-');
    qint64 value = 0;
    // The value stops growing at 2^31, so it cannot overflow however many digits follow. Only a
    // negative value can reach that bound, giving -2147483648.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    for (; pos < text.size() && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9'); ++pos)
        value = std::min(limit, value * 10 + (text[pos].unicode() - '0'));
    if (negative)
        return static_cast<qint32>(-value);
    // Positive values are clamped: "3000000000" gives 2147483647. Text with no leading digits
    // gives 0.
    return static_cast<qint32>(std::min<qint64>(value, std::numeric_limits<qint32>::max()));
}

qint32 toInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool digitsOnly = !trimmed.isEmpty();
    for (qsizetype i = 0; i < trimmed.size() && digitsOnly; ++i) {
        const QChar c = trimmed[i];
        // A sign counts only as the first of at least two characters, so a lone "+" or "-" fails.
        const bool sign = i == 0 && trimmed.size() > 1 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        digitsOnly = sign || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    bool ok = false;
    const qint32 value = digitsOnly ? trimmed.toInt(&ok, 10) : 0;
    // Empty text, other characters, or a value outside the qint32 range (where toInt fails) throw;
    // " 42 " gives 42.
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString localisedQuantity(const QString& qty, const QLocale& locale)
{
    QString shown = qty;
    // Only the first '.' is replaced: "1.5" shows as "1,5" in a locale with a decimal comma.
    if (const qsizetype dot = shown.indexOf(QLatin1Char('.')); dot >= 0)
        shown.replace(dot, 1, locale.decimalPoint());
    return shown;
}

QString longTimeFormat(const QLocale& locale)
{
    // The locale's long time format without its time-zone field ("t"): an operator's
    // long time is hours, minutes, seconds and the day half where the locale has one.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // An apostrophe opens or closes quoted literal text in the format; the apostrophes
        // themselves are kept, and a 't' inside quotes is kept as a letter.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            kept += c;
    }
    // simplified() removes the blanks that a dropped 't' leaves behind: "h:mm:ss AP t" becomes
    // "h:mm:ss AP".
    return kept.simplified();
}

QString transactionText(const QString& reelWord, qint32 reel, const QString& quantity,
                        const QString& units, const QDateTime& when, const QLocale& locale)
{
    const QString stamp = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                        + locale.toString(when.time(), longTimeFormat(locale));
    // For example "Reel 3 = 1.5 kg : " followed by the short date and the long time without its
    // zone.
    return QStringLiteral("%1 %2 = %3 %4 : %5").arg(reelWord, QString::number(reel), quantity, units, stamp);
}

QString reelReleasedText(const QString& reelInactiveWord, qint32 reel)
{
    return QStringLiteral("%1 : %2").arg(reelInactiveWord, QString::number(reel));
}

QString oversizedPacketText()
{
    // The limit is stated in bytes, 4194304, the framer's MaxPacketBytes.
    return QStringLiteral("Data packet from the server dropped: longer than %1 bytes").arg(MaxPacketBytes);
}

QString unfinishedPacketText()
{
    return QStringLiteral("Data packet from the server dropped: it stopped before its end");
}

QString droppedPacketText(const QString& why, int recovered)
{
    // Example: "Data packet from the server dropped: it stopped before its end; 2 messages
    // recovered from its bytes".
    return QStringLiteral("%1; %2 messages recovered from its bytes").arg(why).arg(recovered);
}

}  // namespace lb::protocol
