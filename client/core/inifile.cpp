/*
 * Reads and edits a profile-style settings file and keeps every untouched line byte for byte. The
 * constructor loads the whole file into Impl::lines, with each line marked as a section header, a
 * key or other text. Reads search those lines. Writes change or insert lines and mark them
 * changed. save() rebuilds the file from the kept bytes and the re-encoded changed lines, then
 * replaces it in one atomic write. Encoding, BOM and line-end style found at load are kept, except
 * that a Windows-1252 file becomes UTF-8 when a written text does not fit its code page.
 */
#include "client/core/inifile.h"

#include "client/core/atomicfile.h"
#include "client/core/error.h"
#include "client/core/protocol.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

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

// A pure-ASCII file reads the same either way, so parse keeps it as Windows-1252 until a written
// text needs UTF-8.
bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Windows-1252 reading of a line. decodeText reads bytes that are not valid UTF-8 as
// Windows-1252; a trailing 0xFF byte (never valid UTF-8) forces that reading for a line
// of a Windows-1252 file that happens to look like UTF-8.
QString decodeWindows1252(const QByteArray& bytes)
{
    return protocol::decodeText(bytes + '\xFF').chopped(1);
}

// True only when encoding the text and decoding it back gives the same text; serialise uses this
// to decide whether the file must become UTF-8.
bool fitsWindows1252(const QString& text)
{
    return decodeWindows1252(protocol::encodeText(text)) == text;
}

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
    // Quotes come off only as a matching pair of the same kind: 'a' gives a, while 'a" or a lone
    // quote stays as it is.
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
    // Examples: "-$10" gives -16, "$" or "0x" alone give no value, and "--5" gives none because
    // the second sign is not a digit.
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
    // Hexadecimal is taken as 32 bits and a sign negates those bits, so "-0x1" gives 0u - 1, which
    // reads as -1.
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto bits = static_cast<quint32>(magnitude);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    // Decimal allows one more on the negative side: "-2147483648" gives INT_MIN, but "2147483648"
    // gives no value.
    const qlonglong limit = negative ? -static_cast<qlonglong>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    if (magnitude > static_cast<qulonglong>(limit))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<qlonglong>(magnitude) : static_cast<qlonglong>(magnitude));
}

}  // namespace

struct IniFile::Impl {
    enum class Kind { Other, Section, Key };

    // One line of the file. Lines that are never written keep their bytes exactly.
    struct Line {
        Kind kind = Kind::Other;
        QString name;          // section name or key name, as spelt in the file
        QString rawValue;      // for keys: the text after "="
        QByteArray bytes;      // the line as read, without its line end; empty when changed
        bool changed = false;  // true: encode from name/rawValue on save
    };

    QString path;
    std::vector<Line> lines;
    bool utf8 = false;          // the file's encoding: UTF-8, else Windows-1252
    bool bom = false;
    // Used for every line end written; parse takes the style of the file's first line end, and a
    // file without any keeps CR LF.
    QByteArray lineEnd = "\r\n";
    bool endsWithLineEnd = true;
    bool dirty = false;
    std::optional<QString> readError;  // the file exists but could not be read

    void load()
    {
        // A missing file is no error: lines stay empty and the first save creates it.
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
        // Without a BOM, UTF-8 is chosen only for non-ASCII bytes that decode cleanly, e.g. é as
        // the bytes C3 A9; a lone byte E9 means Windows-1252.
        utf8 = bom || (!isAscii(bytes) && isValidUtf8(bytes));

        const qsizetype firstEnd = bytes.indexOf('\n');
        if (firstEnd >= 0)
            lineEnd = (firstEnd > 0 && bytes[firstEnd - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
        endsWithLineEnd = bytes.isEmpty() || bytes.endsWith('\n');

        qsizetype start = 0;
        // Each LF ends a line and a CR before it is dropped; a final LF starts no empty line, so
        // "a\r\nb\r\n" gives the lines a and b.
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            QByteArray raw = bytes.mid(start, end - start);
            if (raw.endsWith('\r'))
                raw.chop(1);
            lines.push_back(classify(raw));
            start = end + 1;
        }
    }

    QString decode(const QByteArray& bytes) const
    {
        if (utf8)
            return QString::fromUtf8(bytes);
        return decodeWindows1252(bytes);
    }

    // The raw bytes are kept on every line so that lines never written are saved unchanged; the
    // kind is judged on the decoded text.
    Line classify(const QByteArray& raw) const
    {
        Line line;
        line.bytes = raw;
        const QString text = decode(raw);
        const QString trimmed = trimBlanks(text);
        // A header without a closing bracket takes the rest of the line, so "[Main" names the
        // section Main; text after "]" is ignored.
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            line.kind = Kind::Section;
            line.name = trimBlanks(QStringView(trimmed).mid(1, close < 0 ? -1 : close - 1));
            return line;
        }
        // Comment lines, lines without "=" and lines with an empty name before "=" stay
        // Kind::Other and are never read as keys.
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
        // Only the first section of a name is found, so keys in a later section of the same name
        // are neither read nor written.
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
        // Names are trimmed just as readers trim them, so " Main " and "Main" address the same
        // section.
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
        // A key with "=" or a section with "]" would be split elsewhere by classify on the next
        // load, so such names are refused; a value may hold "=".
        if (cleanKey.contains(QLatin1Char('=')) || cleanSection.contains(QLatin1Char(']')))
            throw Error(QStringLiteral("Cannot write the setting \"%1\" in section \"%2\" of %3: "
                                       "the name holds \"=\" or \"]\"")
                            .arg(key, section, path));

        dirty = true;
        auto range = findSection(cleanSection);
        // A missing section is appended at the end of the file; its range then holds just the
        // header, so the key goes right after it.
        if (!range) {
            Line header;
            header.kind = Kind::Section;
            header.name = cleanSection;
            header.changed = true;
            lines.push_back(header);
            range = std::make_pair(lines.size() - 1, lines.size());
        }
        // A new key goes after the last key of its section, so that a comment heading
        // the next section stays with it.
        size_t insertAt = range->first + 1;
        for (size_t i = range->first + 1; i < range->second; ++i) {
            Line& line = lines[i];
            if (line.kind != Kind::Key)
                continue;
            // An existing key keeps its spelling and place, and only its value changes. The value
            // is stored as given, so a later read trims blanks and one quote pair: writing 'a'
            // reads back as a.
            if (same(line.name, cleanKey)) {
                line.rawValue = value;
                line.changed = true;
                line.bytes.clear();
                return;
            }
            insertAt = i + 1;
        }
        Line entry;
        entry.kind = Kind::Key;
        entry.name = cleanKey;
        entry.rawValue = value;
        entry.changed = true;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }

    void eraseSection(const QString& section)
    {
        // After an erase, the next section of that name has moved to the erased range's start, so
        // the search resumes there until none is left.
        for (auto range = findSection(section); range; range = findSection(section, range->first)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                        lines.begin() + static_cast<std::ptrdiff_t>(range->second));
            dirty = true;
        }
    }

    QString textOf(const Line& line) const
    {
        if (line.kind == Kind::Section)
            return QLatin1Char('[') + line.name + QLatin1Char(']');
        return line.name + QLatin1Char('=') + line.rawValue;
    }

    QByteArray encode(const QString& text) const { return utf8 ? text.toUtf8() : protocol::encodeText(text); }

    QByteArray serialise()
    {
        // A Windows-1252 file that must take a text the code page lacks becomes UTF-8 as a
        // whole, so that no character is lost.
        if (!utf8) {
            for (const Line& line : lines) {
                // One changed line that does not fit is enough; unchanged lines are then turned
                // from Windows-1252 into UTF-8 so the whole file has one encoding.
                if (line.changed && !fitsWindows1252(textOf(line))) {
                    for (Line& other : lines) {
                        if (!other.changed)
                            other.bytes = decodeWindows1252(other.bytes).toUtf8();
                    }
                    utf8 = true;
                    break;
                }
            }
        }
        QByteArray out;
        if (bom)
            out += Utf8Bom;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            out += line.changed ? encode(textOf(line)) : line.bytes;
            // Every line but the last gets a line end. The last gets one when the file had one or
            // when that line was written: appending to a file ending "a=1" without LF gives a=1,
            // LF, the new key, LF.
            if (i + 1 < lines.size() || endsWithLineEnd || line.changed)
                out += lineEnd;
        }
        return out;
    }
};

// Errors reading the file are not thrown here; they are kept in readError, and only save reports
// them.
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

// A missing key reads as empty text, which parseInteger rejects, so it yields def like any text
// that is not an integer.
int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    return parseInteger(readString(section, key)).value_or(def);
}

// Any nonzero integer is true, e.g. "2"; a missing key or a word such as "yes" gives def.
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

void IniFile::save()
{
    if (!d->dirty)
        return;
    // A file that exists but could not be read has no lines in memory, so writing would replace
    // its contents with only the new settings.
    if (d->readError)
        throw Error(QStringLiteral("Cannot write the settings file %1: it could not be read (%2)")
                        .arg(d->path, *d->readError));
    writeFileAtomically(d->path, d->serialise());
    // This runs after serialise, which may have switched the file to UTF-8, so the stored bytes
    // match what was written. If the write throws, changed lines and dirty stay set for the next
    // save.
    for (Impl::Line& line : d->lines) {
        if (line.changed) {
            line.bytes = d->encode(d->textOf(line));
            line.changed = false;
        }
    }
    d->endsWithLineEnd = true;
    d->dirty = false;
}

}  // namespace lb
