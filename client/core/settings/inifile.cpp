#include "client/core/settings/inifile.h"

#include "client/core/error.h"
#include "client/core/settings/atomicfile.h"
#include "client/core/settings/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace lb {

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only converts when its result becomes a QString: discarding it unread
    // would leave every file looking like valid UTF-8.
    const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QString decodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(cp1252::toUnicode(static_cast<unsigned char>(byte)));
    return text;
}

// A character the code page lacks becomes "?" (one for a character outside the basic
// plane too); `lost` tells whether any did.
QByteArray encodeWindows1252(const QString& text, bool& lost)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        const int byte = cp1252::fromUnicode(c.unicode());
        lost = lost || byte < 0;
        bytes.append(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}

// Marks a Windows-1252 file whose other bytes happen to be valid UTF-8, so that the next
// load still reads it as Windows-1252: "«" and "»" (0xAB, 0xBB) are never valid UTF-8.
const QByteArray CodePageMark("; \xABWindows-1252\xBB");

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// The profile-file reading of a value: blanks around it dropped, and one pair of matching
// quotes around the whole value removed.
QString valueOf(QStringView raw)
{
    QString value = trimBlanks(raw);
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

// Decimal with an optional sign, or hexadecimal after "$" or "0x" (32 bits, so that a
// colour written as 0x80000005 reads as the same value as its signed decimal form).
std::optional<int> parseInteger(const QString& text)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits = digits.mid(1);
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    if (digits.isEmpty())
        return std::nullopt;
    const auto isDigitOfBase = [base](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (base == 16 && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
    };
    if (!std::all_of(digits.begin(), digits.end(), isDigitOfBase))
        return std::nullopt;
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto bits = static_cast<quint32>(magnitude);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    const qlonglong limit = negative ? -static_cast<qlonglong>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    if (magnitude > static_cast<qulonglong>(limit))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<qlonglong>(magnitude) : static_cast<qlonglong>(magnitude));
}

}  // namespace

struct IniFile::Impl {
    enum class Kind { Other, Section, Key };

    // One line of the file, without its line end. Lines that are never written keep
    // their bytes exactly; a written line is encoded at once in the file's encoding.
    struct Line {
        Kind kind = Kind::Other;
        QString name;          // section name or key name, as spelt in the file
        QString rawValue;      // for keys: the text after "=", as the file holds it
        QByteArray bytes;
        QByteArray end;        // its own line end: CR LF, LF or CR; none for a last line without one
        bool changed = false;  // written since the last save
    };

    QString path;
    std::vector<Line> lines;
    // The file's encoding, decided once from the whole file at load and kept for every
    // line written: UTF-8, else Windows-1252 (also for a file of plain ASCII, as the
    // installations write it).
    bool utf8 = false;
    bool bom = false;
    bool codePageAfterMark = false;  // a byte-order mark, but Windows-1252 after it
    QByteArray lineEnd = "\r\n";  // of written lines: the file's first line end
    bool dirty = false;
    std::optional<QString> readError;  // the file exists but could not be read
    QStringList lostIn;                 // "[Section] Key" of values written with "?"

    void load()
    {
        QFile file(path);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly)) {
            readError = file.errorString();
            return;
        }
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            readError = file.errorString();
            return;
        }
        parse(bytes);
    }

    void parse(QByteArray bytes)
    {
        if (bytes.startsWith(Utf8Bom)) {
            bom = true;
            bytes.remove(0, Utf8Bom.size());
        }
        // A mark with bytes after it that are no UTF-8: an editor put it before a file in
        // the code page, whose bytes must survive as they are.
        utf8 = bom ? isValidUtf8(bytes) : (!isAscii(bytes) && isValidUtf8(bytes));
        codePageAfterMark = bom && !utf8;

        // Each line ends at CR LF, LF or a CR alone, and keeps its own end; a written
        // line gets the file's first one.
        bool firstEnd = true;
        qsizetype start = 0;
        while (start < bytes.size()) {
            qsizetype end = start;
            while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
                ++end;
            qsizetype next = end;
            if (next < bytes.size())
                next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
            Line line = classify(bytes.mid(start, end - start));
            line.end = bytes.mid(end, next - end);
            if (firstEnd && !line.end.isEmpty()) {
                lineEnd = line.end;
                firstEnd = false;
            }
            lines.push_back(line);
            start = next;
        }
    }

    QString decode(const QByteArray& bytes) const
    {
        if (utf8)
            return QString::fromUtf8(bytes);
        return decodeWindows1252(bytes);
    }

    Line classify(const QByteArray& raw) const
    {
        Line line;
        line.bytes = raw;
        // Two files joined leave the second one's byte-order mark at the start of its
        // first line: it belongs to no name, so "[Client]" after it is still the section
        // header (the bytes stay as they are).
        qsizetype textStart = 0;
        while (raw.mid(textStart, Utf8Bom.size()) == Utf8Bom)
            textStart += Utf8Bom.size();
        const QString text = decode(raw.mid(textStart));
        const QString trimmed = trimBlanks(text);
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            line.kind = Kind::Section;
            line.name = trimBlanks(QStringView(trimmed).mid(1, close < 0 ? -1 : close - 1));
            return line;
        }
        if (trimmed.startsWith(QLatin1Char(';')))
            return line;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            return line;
        const QString name = trimBlanks(QStringView(text).left(eq));
        if (name.isEmpty())
            return line;
        line.kind = Kind::Key;
        line.name = name;
        line.rawValue = text.mid(eq + 1);
        return line;
    }

    static bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

    // [begin, end) of the first section with that name: begin is its header line.
    std::optional<std::pair<size_t, size_t>> findSection(const QString& section, size_t from = 0) const
    {
        for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i].kind != Kind::Section || !same(lines[i].name, section))
                continue;
            size_t end = i + 1;
            while (end < lines.size() && lines[end].kind != Kind::Section)
                ++end;
            return std::make_pair(i, end);
        }
        return std::nullopt;
    }

    const Line* findKey(const QString& section, const QString& key) const
    {
        const auto range = findSection(section);
        if (!range)
            return nullptr;
        for (size_t i = range->first + 1; i < range->second; ++i)
            if (lines[i].kind == Kind::Key && same(lines[i].name, key))
                return &lines[i];
        return nullptr;
    }

    void write(const QString& section, const QString& key, const QString& value)
    {
        const QString cleanSection = trimBlanks(section);
        const QString cleanKey = trimBlanks(key);
        if (cleanSection.isEmpty() || cleanKey.isEmpty())
            throw Error(QStringLiteral("Cannot write the setting \"%1\" in section \"%2\" of %3: the name is empty")
                            .arg(key, section, path));
        for (const QString& text : {cleanSection, cleanKey, value})
            if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                throw Error(QStringLiteral("Cannot write the setting \"%1\" in section \"%2\" of %3: "
                                           "a setting must fit on one line")
                                .arg(key, section, path));
        if (cleanKey.contains(QLatin1Char('=')) || cleanSection.contains(QLatin1Char(']')))
            throw Error(QStringLiteral("Cannot write the setting \"%1\" in section \"%2\" of %3: "
                                       "the name holds \"=\" or \"]\"")
                            .arg(key, section, path));

        if (cleanKey.startsWith(QLatin1Char('[')) || cleanKey.startsWith(QLatin1Char(';')))
            throw Error(QStringLiteral("Cannot write the setting \"%1\" in section \"%2\" of %3: "
                                       "a name beginning with \"[\" or \";\" would not read back as a setting")
                            .arg(key, section, path));

        dirty = true;
        auto range = findSection(cleanSection);
        if (!range) {
            lines.push_back(encoded(QLatin1Char('[') + cleanSection + QLatin1Char(']'), cleanSection, cleanKey));
            range = std::make_pair(lines.size() - 1, lines.size());
        }
        // A key keeps its name as spelt in the file; a new key goes after the last key of
        // its section, so that a comment heading the next section stays with it.
        size_t insertAt = range->first + 1;
        for (size_t i = range->first + 1; i < range->second; ++i) {
            Line& line = lines[i];
            if (line.kind != Kind::Key)
                continue;
            if (same(line.name, cleanKey)) {
                const QByteArray end = line.end;
                line = encoded(line.name + QLatin1Char('=') + value, cleanSection, cleanKey);
                line.end = end;
                return;
            }
            insertAt = i + 1;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                     encoded(cleanKey + QLatin1Char('=') + value, cleanSection, cleanKey));
    }

    void eraseSection(const QString& section)
    {
        for (auto range = findSection(section); range; range = findSection(section, range->first)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                        lines.begin() + static_cast<std::ptrdiff_t>(range->second));
            dirty = true;
        }
    }

    // A written line in the file's encoding, read back as the file will hold it. Never
    // re-encoding the file keeps every other line as existing installations read it.
    Line encoded(const QString& text, const QString& section, const QString& key)
    {
        bool lost = false;
        Line line = classify(utf8 ? text.toUtf8() : encodeWindows1252(text, lost));
        line.changed = true;
        const QString where = QStringLiteral("[%1] %2").arg(section, key);
        if (lost && !lostIn.contains(where))
            lostIn.append(where);
        return line;
    }

    QByteArray serialise()
    {
        // A file without a mark keeps none: a mark left where two files were joined, which
        // an erase has brought to the start, would make the next load take the file for
        // one with a mark (and plain ASCII for UTF-8). It belongs to no name.
        if (!bom && !lines.empty())
            while (lines.front().bytes.startsWith(Utf8Bom))
                lines.front().bytes.remove(0, Utf8Bom.size());
        QByteArray out;
        for (size_t i = 0; i < lines.size(); ++i) {
            Line& line = lines[i];
            // Only a last line that was not written goes without a line end.
            if (line.end.isEmpty() && (i + 1 < lines.size() || line.changed))
                line.end = lineEnd;
            // A CR before an empty line ending in LF would read as one CR LF, and the empty
            // line would be lost: a written line there ends in LF, as that line does.
            if (line.end == "\r" && i + 1 < lines.size() && lines[i + 1].bytes.isEmpty()
                && lines[i + 1].end.startsWith('\n'))
                line.end = "\n";
            out += line.bytes + line.end;
        }
        // The next load decides the encoding from the whole file again: a Windows-1252
        // file whose only bytes that UTF-8 lacks were just written over must not read as
        // UTF-8 then.
        if (!utf8 && !isAscii(out) && isValidUtf8(out)) {
            Line mark = classify(CodePageMark);
            mark.end = lineEnd;
            lines.insert(lines.begin(), mark);
            out.prepend(CodePageMark + lineEnd);
        }
        if (bom)
            out.prepend(Utf8Bom);
        return out;
    }
};

IniFile::IniFile(const QString& path) : d(std::make_unique<Impl>())
{
    d->path = path;
    d->load();
}

IniFile::~IniFile() = default;

QString IniFile::path() const { return d->path; }

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const Impl::Line* line = d->findKey(trimBlanks(section), trimBlanks(key));
    return line ? valueOf(line->rawValue) : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    return parseInteger(readString(section, key)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return d->findKey(trimBlanks(section), trimBlanks(key)) != nullptr;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    d->write(section, key, value);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    d->write(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    d->write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::eraseSection(const QString& section) { d->eraseSection(trimBlanks(section)); }

std::optional<QString> IniFile::encodingNote() const
{
    if (!d->codePageAfterMark)
        return std::nullopt;
    return QStringLiteral("The settings file %1 starts with a UTF-8 byte-order mark but holds Windows-1252 "
                          "text: it is read and written as Windows-1252, the mark kept")
        .arg(QDir::toNativeSeparators(d->path));
}

std::optional<QString> IniFile::lostCharacters() const
{
    if (d->lostIn.isEmpty())
        return std::nullopt;
    return QStringLiteral("The settings file %1 keeps the Windows-1252 code page: characters it lacks were "
                          "written as \"?\" in %2")
        .arg(QDir::toNativeSeparators(d->path), d->lostIn.join(QStringLiteral(", ")));
}

void IniFile::save()
{
    if (!d->dirty)
        return;
    if (d->readError)
        throw Error(QStringLiteral("Cannot write the settings file %1: it could not be read (%2)")
                        .arg(d->path, *d->readError));
    writeFileAtomically(d->path, d->serialise());
    for (Impl::Line& line : d->lines)
        line.changed = false;
    d->dirty = false;
}

}  // namespace lb
