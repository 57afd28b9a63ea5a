/*
 * Reads a UTF-8 language table into texts indexed by id, and turns a sound table into the C++
 * source of a library that hands those texts out as Windows-1252 strings. parse collects every
 * fault it finds rather than stopping at the first one. It checks each line's id through parseId
 * and each text through textError, which runs toCp1252 to find characters that have no byte. Texts
 * are handed out only when no fault was found. librarySource encodes the texts again with no error
 * output, so it relies on them having passed parse.
 */
#include "tools/langgen/langtable.h"

#include "client/core/settings/cp1252.h"

#include <QStringDecoder>

#include <optional>

namespace lb::langtable {

namespace {

// Gives "U+" and at least four upper-case hex digits: 0xE9 gives "U+00E9", and 0x1F600 gives
// "U+1F600".
QString codePoint(char32_t u)
{
    return QStringLiteral("U+") + QStringLiteral("%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
}

// Control characters would end up inside a caption or a status line unseen.
bool isControl(char32_t u)
{
    // Covers the C0 range (tab and newline included) and the range from DEL through C1 (0x7F to
    // 0x9F).
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

// Only one to four ASCII digits are accepted, so signs, blanks and longer fields are refused
// before toInt, and the value always fits. For example, "0042" with lastId 100 gives 42, while
// "+4", " 4" and "10000" give nothing.
std::optional<int> parseId(const QString& field, int lastId)
{
    if (field.isEmpty() || field.size() > 4)
        return std::nullopt;
    for (const QChar c : field)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int id = field.toInt();
    return id <= lastId ? std::optional<int>(id) : std::nullopt;
}

// What is wrong with a text as a library's text, or nothing.
QString textError(const QString& text)
{
    // Only the first fault is reported, checked in this order: empty, then control characters,
    // then encoding.
    if (text.isEmpty())
        return QStringLiteral("the text is empty");
    for (const char32_t u : text.toUcs4())
        if (isControl(u))
            return QStringLiteral("control character %1 in the text").arg(codePoint(u));
    QString error;
    // toCp1252 clears the error on success, so an empty result here means the text is sound.
    toCp1252(text, &error);
    return error;
}

}  // namespace

Table parse(const QByteArray& utf8, int lastId)
{
    Table table;
    // A table that is not valid UTF-8 yields that one error and no line checks at all.
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString content = decode(utf8);
    if (decode.hasError()) {
        table.errors << QStringLiteral("the table is not valid UTF-8");
        return table;
    }

    // Sized lastId + 1 so that ids 0..lastId index directly. A value of 0 marks an id with no line
    // yet, which works because line numbers start at 1.
    QList<int> lineOfId(lastId + 1, 0);
    QStringList texts(lastId + 1);
    // A trailing newline leaves an empty last line, which is skipped like a note.
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // For CRLF files the '\r' is dropped so that it does not become part of the text, where it
        // would count as a control character.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(n + 1);
        // Only the first tab separates the id from the text. A later tab stays in the text and is
        // then reported as control character U+0009.
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            table.errors << where + QStringLiteral("no tab between the id and the text");
            continue;
        }
        const std::optional<int> id = parseId(line.left(tab), lastId);
        if (!id) {
            table.errors << where + QStringLiteral("\"%1\" is no text id from 0 to %2").arg(line.left(tab)).arg(lastId);
            continue;
        }
        if (lineOfId[*id] != 0) {
            table.errors << where + QStringLiteral("id %1 already has a text on line %2").arg(*id).arg(lineOfId[*id]);
            continue;
        }
        // A text with an error still claims its id, so a later line with the same id is reported
        // as a double.
        lineOfId[*id] = int(n + 1);
        const QString text = line.mid(tab + 1);
        const QString error = textError(text);
        if (!error.isEmpty())
            table.errors << where + QStringLiteral("id %1: ").arg(*id) + error;
        texts[*id] = text;
    }
    // Ids that never got a line are reported after all line errors, in id order.
    for (int id = 0; id <= lastId; ++id)
        if (lineOfId[id] == 0)
            table.errors << QStringLiteral("id %1: missing").arg(id);
    // texts stays empty unless the whole table is sound, so a caller never gets a partial table.
    if (table.errors.isEmpty())
        table.texts = texts;
    return table;
}

QByteArray toCp1252(const QString& text, QString* error)
{
    QByteArray bytes;
    for (const char32_t u : text.toUcs4()) {
        // Characters above 0xFFFF are refused without a lookup, and a negative result from
        // fromUnicode is taken to mean no byte.
        const int byte = u > 0xFFFF ? -1 : cp1252::fromUnicode(char16_t(u));
        if (byte < 0) {
            if (error)
                *error = QStringLiteral("the character %1 (%2) has no Windows-1252 byte")
                             .arg(QString::fromUcs4(&u, 1), codePoint(u));
            // On failure the result is empty. Since an empty text also gives empty bytes, only the
            // error tells the two cases apart.
            return {};
        }
        bytes += char(byte);
    }
    if (error)
        error->clear();
    return bytes;
}

// Writes one string literal per id, in id order, each followed by a comment giving its id. Because
// no error is asked for, a text that cannot be encoded comes out as an empty string. Bytes from
// 0x80 upward become three-digit octal escapes, so é (0xE9) becomes \351. A hex escape would
// instead run on into any following hex-digit letters. GetString returns nullptr for an id below 0
// or at or past the array's length.
QByteArray librarySource(const QStringList& texts, const QString& tableName)
{
    QByteArray out;
    out += "// Made from " + tableName.toUtf8() + " at build time: the texts in Windows-1252.\n";
    out += "namespace {\n\nconst char* const Texts[] = {\n";
    for (qsizetype id = 0; id < texts.size(); ++id) {
        out += "    \"";
        for (const char c : toCp1252(texts[id], nullptr)) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
                out += '\\' + QByteArray(1, c);
            else if (byte >= 0x80)  // octal: three digits end the escape, whatever follows
                out += '\\' + QByteArray::number(byte, 8);
            else
                out += c;
        }
        out += "\",  // " + QByteArray::number(id) + "\n";
    }
    out += "};\n\n}  // namespace\n\n"
           "extern \"C\" __attribute__((visibility(\"default\"))) const char* GetString(int id)\n"
           "{\n"
           "    return id >= 0 && id < int(sizeof Texts / sizeof *Texts) ? Texts[id] : nullptr;\n"
           "}\n";
    return out;
}

}  // namespace lb::langtable
