// The table of LbRemote.ini's keys and ClientSettings: over every key of the table, a file
// that says nothing of it (missing, empty, other keys only, text its type cannot take)
// gives its default; a written value reads back, from the writer and from the saved file;
// names match without regard to case; erasing a numbered family's section leaves none of
// its keys; a number outside its range reads as the nearer end; no two entries share a
// key; and the operator's help lists exactly the table's keys, with the same fixed
// defaults and ranges.
#include "client/core/settings/atomicfile.h"
#include "client/core/settings/clientsettings.h"
#include "tests/dispensing/printqstring.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

using lb::ClientSettings;
using lb::ComputedSetting;
using lb::FolderSetting;
using lb::NumberedSetting;
using lb::Setting;
using lb::SettingKey;

QString keyName(const SettingKey& key) { return QString(key.section) + QLatin1Char('/') + key.text(); }

template <class S, class F>
void visitKeys(const NumberedSetting<S>& family, F& f)
{
    for (int n = family.first.key.number; n <= family.last; ++n)
        f(family.at(n));
}

template <class S, class F>
void visitKeys(const S& s, F& f)
{
    f(s);
}

// Calls f with every single key of the table, in table order: a numbered family gives
// each of its keys.
template <class F>
void forEveryKey(F&& f)
{
    for (const lb::setting::AnySetting& entry : lb::setting::table())
        std::visit([&](const auto& s) { visitKeys(s, f); }, entry);
}

// A file holding every key of the table once, the keys of a section under one heading (a
// second heading of a section is never read): `section(s)` spells the section's name,
// `line(s, i)` the line of key number i.
template <class Section, class Line>
QByteArray fileOfEveryKey(Section section, Line line)
{
    QStringList sections;
    QHash<QString, QString> lines;
    int i = 0;
    forEveryKey([&](const auto& s) {
        const QString name = section(s);
        if (!sections.contains(name))
            sections << name;
        lines[name] += line(s, i++) + QStringLiteral("\r\n");
    });
    QString file;
    for (const QString& name : sections)
        file += '[' + name + "]\r\n" + lines[name];
    return file.toUtf8();
}

// --- Defaults ---------------------------------------------------------------------------

// The reader's default of a computed key: a value no file below holds.
constexpr int ComputedInt = 987654;
const QString ComputedText = QStringLiteral("the reader's default");
const QString Base = QStringLiteral("/base/folder");

template <class T>
void expectDefault(const ClientSettings& ini, const Setting<T>& s)
{
    EXPECT_EQ(ini.read(s), s.def) << keyName(s.key).toStdString();
}

void expectDefault(const ClientSettings& ini, const ComputedSetting<int>& s)
{
    EXPECT_EQ(ini.read(s, ComputedInt), ComputedInt) << keyName(s.key).toStdString();
}

void expectDefault(const ClientSettings& ini, const ComputedSetting<QString>& s)
{
    EXPECT_EQ(ini.read(s, ComputedText), ComputedText) << keyName(s.key).toStdString();
}

void expectDefault(const ClientSettings& ini, const FolderSetting& s)
{
    EXPECT_EQ(ini.read(s, Base), Base) << keyName(s.key).toStdString();
}

// A key whose file text is "many": a flag or number reads its default, a text reads it.
template <class S>
void expectMany(const ClientSettings& ini, const S& s)
{
    expectDefault(ini, s);
}

void expectMany(const ClientSettings& ini, const Setting<QLatin1String>& s)
{
    EXPECT_EQ(ini.read(s), QStringLiteral("many")) << keyName(s.key).toStdString();
}

void expectMany(const ClientSettings& ini, const ComputedSetting<QString>& s)
{
    EXPECT_EQ(ini.read(s, ComputedText), QStringLiteral("many")) << keyName(s.key).toStdString();
}

void expectMany(const ClientSettings& ini, const FolderSetting& s)
{
    EXPECT_EQ(ini.read(s, Base), Base + QStringLiteral("/many")) << keyName(s.key).toStdString();
}

class ClientSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.filePath(QStringLiteral("LbRemote.ini")); }
    void writeFile(const QByteArray& bytes) const { lb::writeFileAtomically(path(), bytes); }

private:
    QTemporaryDir dir_;
};

TEST_F(ClientSettingsTest, AFileThatSaysNothingOfAKeyGivesItsDefault)
{
    // Every key present with a text that is no number.
    const QByteArray unreadable = fileOfEveryKey([](const auto& s) { return QString(s.key.section); },
                                                 [](const auto& s, int) { return s.key.text() + QStringLiteral("=many"); });
    const struct {
        const char* name;
        std::optional<QByteArray> file;  // none: no file at all
        bool many;                       // every key says "many"
    } cases[] = {
        {"missing", std::nullopt, false},
        {"empty", QByteArray(), false},
        {"other keys only", "; a comment\r\n[Client]\r\nServer=10.0.0.1\r\n[Elsewhere]\r\nAutoConnect=0\r\nPort1=7\r\n", false},
        {"numbers unreadable", unreadable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.file)
            writeFile(*c.file);
        const ClientSettings ini(path());
        int keys = 0;
        forEveryKey([&](const auto& s) {
            ++keys;
            if (c.many)
                expectMany(ini, s);
            else
                expectDefault(ini, s);
        });
        EXPECT_GT(keys, 0);
        EXPECT_FALSE(ini.encodingNote().has_value());
    }
}

// --- Round trips -------------------------------------------------------------------------

constexpr int Rounds = 4;

// The value key number i is given in a round: different for every key of a round, and
// over the rounds each type's edges (both flags, the ends of the integers, system colours,
// an empty text, texts the file must keep raw).
bool sample(bool*, int i, int round) { return (i + round) % 2 == 0; }
int sample(int*, int i, int round)
{
    const int values[Rounds] = {i, -1 - i, INT_MAX - i, INT_MIN + i};
    return values[round];
}
quint32 sample(quint32*, int i, int round)
{
    const quint32 starts[Rounds] = {0u, 0x80000000u, 0xFFFFFFFFu, 0x00FFFFFFu};
    return round >= 2 ? starts[round] - quint32(i) : starts[round] + quint32(i);
}
QString sample(QString*, int i, int round)
{
    const QString texts[Rounds] = {QStringLiteral("value %1"), QString(), QString::fromUtf8("K\xC3\xBChlung;=%1 # \\n"),
                                   QStringLiteral("C:\\Lubeline\\%1.xml")};
    return texts[round].isNull() ? QString() : texts[round].arg(i);
}

template <class T>
using ValueOf = std::conditional_t<std::is_same_v<T, QLatin1String>, QString, T>;

template <class T>
ValueOf<T> sampleFor(const Setting<T>& s, int i, int round)
{
    const ValueOf<T> value = sample(static_cast<ValueOf<T>*>(nullptr), i, round);
    // A number with a range reads back only from within it: its rounds give the range's ends.
    if constexpr (std::is_same_v<T, int>)
        return s.kept(value);
    else
        return value;
}
template <class T>
T sampleFor(const ComputedSetting<T>&, int i, int round)
{
    return sample(static_cast<T*>(nullptr), i, round);
}
// Absolute, relative (taken from the base) and empty (the base).
QString sampleFor(const FolderSetting&, int i, int round)
{
    const QString folders[Rounds] = {QStringLiteral("/srv/journal%1"), QStringLiteral("sub/journal%1"), QString(),
                                     QStringLiteral("../up%1")};
    return folders[round].isNull() ? QString() : folders[round].arg(i);
}

template <class T>
ValueOf<T> readBack(const ClientSettings& ini, const Setting<T>& s)
{
    return ini.read(s);
}
int readBack(const ClientSettings& ini, const ComputedSetting<int>& s) { return ini.read(s, ComputedInt); }
QString readBack(const ClientSettings& ini, const ComputedSetting<QString>& s) { return ini.read(s, ComputedText); }
QString readBack(const ClientSettings& ini, const FolderSetting& s) { return ini.read(s, Base); }


// The value as the file holds it: flags 1/0, numbers (colours too) signed decimal.
QString fileText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
QString fileText(int value) { return QString::number(value); }
QString fileText(quint32 value) { return QString::number(static_cast<int>(value)); }
QString fileText(const QString& value) { return value; }

template <class S>
void expectSample(const ClientSettings& ini, const S& s, int i, int round)
{
    const auto written = sampleFor(s, i, round);
    if constexpr (std::is_same_v<S, FolderSetting>) {
        // Empty: the base; relative: from the base.
        const QString expected = written.isEmpty() ? Base : QDir(Base).absoluteFilePath(written);
        EXPECT_EQ(readBack(ini, s), expected) << keyName(s.key).toStdString();
    } else {
        EXPECT_EQ(readBack(ini, s), written) << keyName(s.key).toStdString();
    }
}

TEST_F(ClientSettingsTest, AWrittenValueReadsBackForEveryKey)
{
    writeFile("; kept\r\n[Client]\r\nServer=10.0.0.1\r\n");
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        ClientSettings writer(path());
        int i = 0;
        forEveryKey([&](const auto& s) { writer.write(s, sampleFor(s, i++, round)); });
        i = 0;
        forEveryKey([&](const auto& s) { expectSample(writer, s, i++, round); });
        writer.save();
        EXPECT_FALSE(writer.lostCharacters().has_value());

        const ClientSettings reader(path());
        i = 0;
        forEveryKey([&](const auto& s) { expectSample(reader, s, i++, round); });
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("; kept\r\n[Client]\r\nServer=10.0.0.1\r\n")) << bytes.toStdString();
}

TEST_F(ClientSettingsTest, SectionAndKeyNamesMatchWithoutRegardToCase)
{
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper);
        writeFile(fileOfEveryKey(
            [&](const auto& s) { return upper ? QString(s.key.section).toUpper() : QString(s.key.section).toLower(); },
            [&](const auto& s, int i) {
                const QString key = upper ? s.key.text().toLower() : s.key.text().toUpper();
                return key + '=' + fileText(sampleFor(s, i, 0));
            }));
        const ClientSettings ini(path());
        int i = 0;
        forEveryKey([&](const auto& s) { expectSample(ini, s, i++, 0); });
    }
}

TEST_F(ClientSettingsTest, ErasingAFamilysSectionRemovesEveryKeyOfItAndNothingElse)
{
    writeFile("[Client]\r\nPort=6000\r\n[ports]\r\nPort1=938\r\nPORT99=1\r\nNote=x\r\n[Theme]\r\nColour=255\r\n");
    ClientSettings ini(path());
    ini.eraseSection(lb::setting::DiscoveryPort);
    ini.write(lb::setting::DiscoveryPort.at(2), QStringLiteral("7000"));
    ini.save();

    const ClientSettings reader(path());
    for (int n = 1; n <= lb::setting::DiscoveryPort.last; ++n)
        EXPECT_EQ(reader.read(lb::setting::DiscoveryPort.at(n)), n == 2 ? QStringLiteral("7000") : QString()) << n;
    EXPECT_EQ(reader.read(lb::setting::Port), QStringLiteral("6000"));
    EXPECT_EQ(reader.read(lb::setting::Colour), 255u);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Note=x"));
}

// The ends of a number's range and the values just beyond them, as the file holds them.
TEST_F(ClientSettingsTest, ANumberOutsideItsRangeReadsAsTheNearerEnd)
{
    int ranged = 0;
    forEveryKey([&](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Setting<int>>) {
            if (!s.range)
                return;
            ++ranged;
            const lb::SettingRange r = *s.range;
            EXPECT_EQ(s.kept(s.def), s.def) << "the default lies outside the range: " << keyName(s.key).toStdString();
            const struct {
                qint64 inFile;
                int reads;
            } cases[] = {{INT_MIN, r.min},  {qint64(r.min) - 1, r.min}, {r.min, r.min},
                         {r.max, r.max},    {qint64(r.max) + 1, r.max}, {INT_MAX, r.max}};
            for (const auto& c : cases) {
                if (c.inFile < INT_MIN || c.inFile > INT_MAX)
                    continue;  // beyond what the file's numbers hold
                SCOPED_TRACE(keyName(s.key).toStdString() + '=' + std::to_string(c.inFile));
                writeFile('[' + QByteArray(s.key.section.data(), s.key.section.size()) + "]\r\n" + s.key.text().toLatin1()
                          + '=' + QByteArray::number(c.inFile) + "\r\n");
                EXPECT_EQ(ClientSettings(path()).read(s), c.reads);
            }
        }
    });
    EXPECT_GT(ranged, 0);
}

TEST(ClientSettingsTable, NoTwoEntriesShareAKey)
{
    QSet<QString> seen;
    forEveryKey([&](const auto& s) {
        const QString name = keyName(s.key).toLower();
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    });
}

// --- The operator's help -------------------------------------------------------------------

QString plainText(QString html)
{
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return html.replace(QStringLiteral("&#39;"), QStringLiteral("'")).replace(QStringLiteral("&amp;"), QStringLiteral("&")).trimmed();
}

// "A, B" and "Name1 to Name3" as the single key names they stand for.
QStringList expandKeys(const QString& cell)
{
    static const QRegularExpression range(QStringLiteral("^(\\D+)(\\d+) to \\1(\\d+)$"));
    QStringList keys;
    for (const QString& item : cell.split(QStringLiteral(", "))) {
        const QRegularExpressionMatch m = range.match(item);
        if (!m.hasMatch()) {
            keys << item;
            continue;
        }
        for (int n = m.captured(2).toInt(); n <= m.captured(3).toInt(); ++n)
            keys << m.captured(1) + QString::number(n);
    }
    return keys;
}

// A key's row of the help: what it says of the key, and its Default column.
struct HelpRow {
    QString text;
    QString def;
};

// The help's row for each key it lists ("Section/Key"); a key of a row with one default
// for several keys gets that one.
std::map<QString, HelpRow> helpKeys()
{
    QFile file(QStringLiteral(LB_ASSETS_DIR "/Help/settings.htm"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    static const QRegularExpression row(
        QStringLiteral("<tr><td>(.*?)</td><td>(.*?)</td><td>(.*?)</td><td>(.*?)</td></tr>"));
    std::map<QString, HelpRow> keys;
    for (auto it = row.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringList names = expandKeys(plainText(m.captured(2)));
        QStringList defaults = plainText(m.captured(4)).split(QStringLiteral(", "));
        if (defaults.size() != names.size())
            defaults = QStringList(names.size(), plainText(m.captured(4)));
        for (qsizetype i = 0; i < names.size(); ++i)
            keys[plainText(m.captured(1)) + QLatin1Char('/') + names[i]] = {plainText(m.captured(3)), defaults[i]};
    }
    return keys;
}

// How the help writes a fixed default; none for a default the reader gives.
template <class T>
std::optional<QString> helpDefault(const Setting<T>& s)
{
    if constexpr (std::is_same_v<T, quint32>) {
        if ((s.def & 0xFF000000u) == 0x80000000u)
            return QStringLiteral("the desktop's colours");
        return QString::number(s.def);
    } else if constexpr (std::is_same_v<T, QLatin1String>) {
        return s.def.isEmpty() ? QStringLiteral("none") : QString(s.def);
    } else {
        return fileText(s.def);
    }
}
template <class S>
std::optional<QString> helpDefault(const S&)
{
    return std::nullopt;
}

// How the help writes a number's range; none for a key without one.
template <class S>
std::optional<QString> helpRange(const S& s)
{
    if constexpr (std::is_same_v<S, Setting<int>>) {
        if (s.range && s.range->max == INT_MAX)
            return QStringLiteral("kept at %1 or more").arg(s.range->min);
        if (s.range)
            return QStringLiteral("kept within %1 to %2").arg(s.range->min).arg(s.range->max);
    }
    return std::nullopt;
}

TEST(ClientSettingsTable, TheOperatorsHelpListsEveryKeyWithItsDefault)
{
    const std::map<QString, HelpRow> help = helpKeys();
    QSet<QString> tableKeys;
    forEveryKey([&](const auto& s) {
        const QString name = keyName(s.key);
        tableKeys.insert(name);
        const auto documented = help.find(name);
        ASSERT_NE(documented, help.end()) << "not in the help: " << name.toStdString();
        // "16777215 (white)": the words in brackets explain the number.
        const QString shown = QString(documented->second.def).remove(QRegularExpression(QStringLiteral(" \\(.*\\)$")));
        if (const std::optional<QString> def = helpDefault(s)) {
            EXPECT_EQ(shown, *def) << name.toStdString();
        }
        // A range in the help is the declared one, and a key without one claims none.
        static const QRegularExpression anyRange(QStringLiteral("kept (within -?\\d+ to -?\\d+|at -?\\d+ or more)"));
        if (const std::optional<QString> range = helpRange(s)) {
            EXPECT_TRUE(documented->second.text.contains(*range))
                << name.toStdString() << " should say \"" << range->toStdString() << "\": " << documented->second.text.toStdString();
        } else {
            EXPECT_FALSE(documented->second.text.contains(anyRange)) << name.toStdString() << " has no range";
        }
    });
    for (const auto& [name, def] : help)
        EXPECT_TRUE(tableKeys.contains(name)) << "not in the table: " << name.toStdString();
}

}  // namespace
