// The settings file against a model of its own. The input is the file, then, after each
// zero byte, one change: the first byte chooses a write (section and key from the file's
// own names or a few common ones; the rest is the value) or the erase of a section.
// The model reads the file its own way (lines ending at CR LF, LF or CR; the encoding
// decided from the whole file; the code page by the system's converter, not the client's
// table; byte-order marks at a line's start, left where files were joined, belong to no
// name) and predicts: every key reads as the changes leave it, from the object that wrote
// it and from the saved file; every line nobody changed is in the saved file byte for byte
// with its own line end, in order, whatever bytes it holds; a rewritten line keeps its line
// end and a new one gets the file's first; the byte-order mark stays.
#include "client/core/error.h"
#include "client/core/settings/inifile.h"
#include "fuzzcheck.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>
#include <set>
#include <vector>

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

struct Line {
    QByteArray bytes;
    QByteArray end;
};

// Byte by byte, as a reader that knows nothing of the class would.
std::vector<Line> linesOf(const QByteArray& bytes)
{
    std::vector<Line> lines(1);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            lines.back().end += c;
            if (c == '\r' && bytes.mid(i + 1, 1) == "\n")
                lines.back().end += bytes[++i];
            lines.emplace_back();
        } else {
            lines.back().bytes += c;
        }
    }
    if (lines.back().bytes.isEmpty())
        lines.pop_back();  // nothing after the last line end
    return lines;
}

bool validUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

bool ascii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A line's text: its leading byte-order marks dropped, the rest decoded.
QString decoded(QByteArray bytes, bool utf8)
{
    while (bytes.startsWith(Bom))
        bytes.remove(0, Bom.size());
    if (utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder codePage("windows-1252");
    lbfuzz::check(codePage.isValid(), "the system has no Windows-1252 converter");
    return codePage.decode(bytes);
}

// Whether Windows-1252 has the character: it comes back from a round trip.
bool inCodePage(QStringView c)
{
    QStringEncoder encoder("windows-1252");
    QStringDecoder decoder("windows-1252");
    const QByteArray bytes = encoder.encode(c);
    return !encoder.hasError() && QString(decoder.decode(bytes)) == c;
}

// A written value as the file holds it: "?" for what the code page lacks.
QString stored(const QString& value, bool utf8)
{
    if (utf8) {
        // A value may start with U+FEFF: it stays a character, as it does within its line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(value.toUtf8());
    }
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const bool pair = value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate();
        const QStringView c = QStringView(value).mid(i, pair ? 2 : 1);
        text += inCodePage(c) ? c.toString() : QStringLiteral("?");
        i += pair ? 1 : 0;
    }
    return text;
}

QString blanksTrimmed(QString text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

QString readingOf(const QString& raw)
{
    QString value = blanksTrimmed(raw);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// What one line is: a section header, a key or anything else.
struct Parsed {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    QString raw;
};

Parsed parsed(const QString& text)
{
    const QString trimmed = blanksTrimmed(text);
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        return {Parsed::Section, blanksTrimmed(trimmed.mid(1, close < 0 ? -1 : close - 1)), {}};
    }
    const qsizetype eq = text.indexOf(u'=');
    if (trimmed.startsWith(u';') || eq < 0 || blanksTrimmed(text.left(eq)).isEmpty())
        return {};
    return {Parsed::Key, blanksTrimmed(text.left(eq)), text.mid(eq + 1)};
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The keys as the profile rules see them: the first section of a name, the first key in it.
struct Model {
    struct Key {
        QString name;
        QString value;  // as read
        int line;       // in the original file; -1: new
    };
    struct Section {
        QString name;
        std::vector<Key> keys;
        std::vector<int> lines;  // every line of every copy, header included
    };
    std::vector<Section> sections;  // the first copy of each name, in file order

    Section* find(const QString& name)
    {
        for (Section& s : sections)
            if (same(s.name, name))
                return &s;
        return nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = lbfuzz::bytesOf(data, size).split('\0');
    const QByteArray file = parts.value(0);

    // The model's reading of the file.
    const bool bom = file.startsWith(Bom);
    const QByteArray body = bom ? file.mid(Bom.size()) : file;
    const bool utf8 = bom ? validUtf8(body) : !ascii(body) && validUtf8(body);
    const std::vector<Line> lines = linesOf(body);
    QByteArray lineEnd = "\r\n";
    for (const Line& line : lines)
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }
    Model model;
    QStringList names = {QStringLiteral("Client"), QStringLiteral("Ports"), QStringLiteral("Address")};
    {
        Model::Section* current = nullptr;
        for (int i = 0; i < int(lines.size()); ++i) {
            const Parsed p = parsed(decoded(lines[size_t(i)].bytes, utf8));
            if (p.kind == Parsed::Section) {
                current = model.find(p.name);
                if (!current) {
                    model.sections.push_back({p.name, {}, {}});
                    current = &model.sections.back();
                }
            }
            // The file's names that serve as section and key names alike.
            const bool usable = !p.name.isEmpty() && std::all_of(p.name.begin(), p.name.end(), [](QChar c) {
                return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'=' && c != u']';
            }) && !p.name.startsWith(u'[') && !p.name.startsWith(u';');
            if (usable && !names.contains(p.name))
                names.append(p.name);
            if (!current)
                continue;
            current->lines.push_back(i);
            if (p.kind != Parsed::Key)
                continue;
            const auto known = std::find_if(current->keys.begin(), current->keys.end(),
                                            [&](const Model::Key& k) { return same(k.name, p.name); });
            if (known == current->keys.end())
                current->keys.push_back({p.name, readingOf(p.raw), i});
        }
    }
    // A key in a later copy of a section is not seen: only the first copy's keys count.
    for (Model::Section& s : model.sections) {
        std::vector<Model::Key> firstCopy;
        int copyEnd = int(lines.size());
        for (size_t j = 1; j < s.lines.size(); ++j) {
            const Parsed p = parsed(decoded(lines[size_t(s.lines[j])].bytes, utf8));
            if (p.kind == Parsed::Section) {
                copyEnd = s.lines[j];
                break;
            }
        }
        for (const Model::Key& k : s.keys)
            if (k.line < copyEnd)
                firstCopy.push_back(k);
        s.keys = firstCopy;
    }
    const Model before = model;

    const QString path = lbfuzz::scratchFile(QStringLiteral("LbRemote.ini"));
    {
        QFile out(path);
        lbfuzz::check(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size(),
                      "cannot write the scratch file");
    }
    lb::IniFile ini(path);
    lbfuzz::check(ini.encodingNote().has_value() == (bom && !utf8), "the byte-order mark note is wrong");

    // The changes, to the file and to the model.
    std::set<int> changedLines;  // written over or erased
    for (qsizetype n = 1; n < parts.size() && n < 24; ++n) {
        const QByteArray& part = parts[n];
        const unsigned choice = part.isEmpty() ? 0 : static_cast<unsigned char>(part[0]);
        const QString section = names[qsizetype(choice % 7) % names.size()];
        if (choice >= 0xE0) {
            ini.eraseSection(section);
            for (auto s = model.sections.begin(); s != model.sections.end(); ++s) {
                if (!same(s->name, section))
                    continue;
                changedLines.insert(s->lines.begin(), s->lines.end());
                model.sections.erase(s);
                break;
            }
            continue;
        }
        const QString key = names[qsizetype(choice / 7) % names.size()];
        QString value = QString::fromUtf8(part.mid(1));
        value.remove(u'\r');
        value.remove(u'\n');
        try {
            ini.writeString(section, key, value);
        } catch (const lb::Error& e) {
            lbfuzz::fail("a sound setting was refused", e.text());
        }
        Model::Section* s = model.find(section);
        if (!s) {
            model.sections.push_back({section, {}, {}});
            s = &model.sections.back();
        }
        const QString read = readingOf(stored(value, utf8));
        const auto known = std::find_if(s->keys.begin(), s->keys.end(), [&](const Model::Key& k) { return same(k.name, key); });
        if (known == s->keys.end()) {
            s->keys.push_back({key, read, -1});
        } else {
            known->value = read;
            if (known->line >= 0)
                changedLines.insert(known->line);
        }
    }
    try {
        ini.save();
    } catch (const lb::Error& e) {
        lbfuzz::fail("the save failed", e.text());
    }

    // Every key reads as the model says, before and after the save.
    const lb::IniFile again(path);
    const auto expectKeys = [&](const Model& m, const QString& what) {
        for (const Model::Section& s : before.sections)
            for (const Model::Key& k : s.keys)
                if (!const_cast<Model&>(m).find(s.name) && again.hasKey(s.name, k.name)
                    && !std::any_of(m.sections.begin(), m.sections.end(), [&](const Model::Section& t) { return same(t.name, s.name); }))
                    lbfuzz::fail("a key of an erased section is still read", what + u' ' + s.name + u' ' + k.name);
        for (const Model::Section& s : m.sections)
            for (const Model::Key& k : s.keys)
                for (const lb::IniFile* reader : {static_cast<const lb::IniFile*>(&ini), &again}) {
                    const QString got = reader->readString(s.name, k.name, QStringLiteral("\x01missing"));
                    if (got != k.value)
                        lbfuzz::fail("a key reads differently from the model",
                                     QStringLiteral("%1 [%2] %3: '%4' / '%5'").arg(what, s.name, k.name, k.value, got));
                }
    };
    expectKeys(model, QStringLiteral("after the changes"));

    // The saved bytes: the mark, then every unchanged line in order with its own end.
    QFile in(path);
    lbfuzz::check(in.open(QIODevice::ReadOnly), "the saved file cannot be read");
    const QByteArray saved = in.readAll();
    lbfuzz::check(saved.startsWith(Bom) == bom, "the byte-order mark was not kept");
    const std::vector<Line> out = linesOf(bom ? saved.mid(Bom.size()) : saved);
    // Marks left where files were joined belong to no name: in a file without a mark,
    // those that come to the start of the file (the first line, or the one after a line
    // the writer puts first) are dropped, lest the file read as one with a mark.
    const auto markless = [](QByteArray bytes) {
        while (bytes.startsWith(Bom))
            bytes.remove(0, Bom.size());
        return bytes;
    };
    size_t at = 0;
    for (int i = 0; i < int(lines.size()); ++i) {
        if (changedLines.count(i))
            continue;
        const Line& want = lines[size_t(i)];
        const auto sameBytes = [&](size_t j) {
            return out[j].bytes == want.bytes || (!bom && j <= 1 && out[j].bytes == markless(want.bytes));
        };
        while (at < out.size() && !(sameBytes(at) &&
                                     (out[at].end == want.end || (want.end.isEmpty() && out[at].end == lineEnd))))
            ++at;
        lbfuzz::check(at < out.size(), "a line nobody changed is not in the saved file",
                      QStringLiteral("line %1: %2 %3\nsaved: %4").arg(i).arg(QString::fromLatin1(want.bytes.toHex()),
                                                                     QString::fromLatin1(want.end.toHex()),
                                                                     QString::fromLatin1(saved.toHex())));
        ++at;
    }
    // Lines the writer made end as the file's first line end, or as the line they replace.
    std::set<QByteArray> ends = {lineEnd, QByteArray()};
    for (const int i : changedLines)
        ends.insert(lines[size_t(i)].end);
    for (size_t j = 0; j < out.size(); ++j)
        if (!ends.count(out[j].end) && !std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.end == out[j].end; }))
            lbfuzz::fail("a line end the file never had", QString::fromLatin1(out[j].end.toHex()));
    return 0;
}
