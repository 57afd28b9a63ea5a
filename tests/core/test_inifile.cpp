// LbRemote.ini under the profile-file rules: names without regard to case, raw values,
// and a written key that changes nothing else of the file (other sections, keys,
// comments, order, line ends, code page). A save that cannot be finished leaves the old
// file as it was.
#include "client/core/error.h"
#include "client/core/settings/inifile.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace {

using lb::IniFile;
using lbtest::FileSizeLimit;

// Each test gets a fresh temporary folder, so LbRemote.ini starts absent. Every file a save might
// leave behind appears in that folder, and the folder goes away with the fixture.
class IniFileTest : public ::testing::Test {
protected:
    // Without the folder, every path below would be meaningless, so the test stops here rather
    // than write somewhere else.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Every test uses the same file name, and the save-failure test checks that it is the only
    // entry in the folder.
    QString path() const { return dir_.filePath(QStringLiteral("LbRemote.ini")); }

    // Writes the bytes as given, with no text-mode translation, so line ends and 8-bit bytes reach
    // the file unchanged. A failed ASSERT inside this void helper returns only from the helper,
    // not from the test.
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Hidden entries are listed too, so any extra file a failed save leaves beside LbRemote.ini
    // shows up, hidden or not.
    QStringList folderEntries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    // A missing or unreadable file gives empty bytes, so a comparison with the expected content
    // fails instead of throwing.
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // The fixture owns it, and the folder is removed with its contents when the test ends.
    QTemporaryDir dir_;
};

// CR LF lines, each trying one reading rule. The expectations below show what each gives:
// surrounding spaces trimmed, matching quotes stripped but mixed ones kept, backslashes and
// escapes kept as written, the first of two duplicate keys, text after a semicolon in a value
// kept, and a line without '=' ignored. The section header " ports " with trailing words still
// reads as section Ports.
const QByteArray Sample = "; settings of the remote client\r\n"
                          "[Client]\r\n"
                          "Server = 192.168.1.10 \r\n"
                          "AutoConnect=0\r\n"
                          "Path=C:\\Lubeline\\Help\\index.htm\r\n"
                          "Escapes=a\\nb\\tc %20 &amp;\r\n"
                          "Quoted=\"  spaced  \"\r\n"
                          "Single='x'\r\n"
                          "Mixed=\"a'\r\n"
                          "Empty=\r\n"
                          "Dup=first\r\n"
                          "Dup=second\r\n"
                          "\t Indented Key \t= v\r\n"
                          "Semicolon=value ; kept\r\n"
                          "Equals=a=b\r\n"
                          "no equals sign here\r\n"
                          "[ ports ]  ; trailing words\r\n"
                          "Port=$1F\r\n"
                          "Hex=0x80000005\r\n"
                          "Colour=-2147483643\r\n"
                          "Min=-2147483648\r\n"
                          "Big=2147483648\r\n"
                          "Letters=12abc\r\n"
                          "Spaced=  42  \r\n"
                          "Plus=+7\r\n";

TEST_F(IniFileTest, ReadsValuesRawWithNamesInAnyCase)
{
    writeFile(Sample);
    const IniFile ini(path());
    // Each entry is section, key and expected value, with names deliberately cased differently
    // from the file. "(default)" marks a key that must not be found, so the same table drives the
    // hasKey check.
    const std::vector<std::tuple<const char*, const char*, QString>> strings = {
        {"client", "SERVER", "192.168.1.10"},
        {"CLIENT", "path", "C:\\Lubeline\\Help\\index.htm"},
        {"Client", "Escapes", "a\\nb\\tc %20 &amp;"},
        {"Client", "Quoted", "  spaced  "},
        {"Client", "Single", "x"},
        {"Client", "Mixed", "\"a'"},
        {"Client", "Empty", ""},
        {"Client", "Dup", "first"},
        {"Client", "Indented Key", "v"},
        {"Client", " Indented Key ", "v"},
        {"Client", "Semicolon", "value ; kept"},
        {"Client", "Equals", "a=b"},
        {"Ports", "Port", "$1F"},
        {"Client", "Port", "(default)"},  // a key of another section
        {"Client", "Missing", "(default)"},
        {"Nowhere", "Server", "(default)"},
        {"Client", "no equals sign here", "(default)"},
    };
    for (const auto& [section, key, value] : strings) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_EQ(ini.readString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("(default)")),
                  value);
        // hasKey must agree with readString: true exactly where something other than the default
        // came back. This works only because no real value in the file is "(default)".
        EXPECT_EQ(ini.hasKey(QString::fromLatin1(section), QString::fromLatin1(key)),
                  value != QStringLiteral("(default)"));
    }

    // All of these are read from section Ports, asked for as "PORTS". "$1F" and "0x80000005" parse
    // as hexadecimal: 31, and 0x80000005 wrapped into a signed 32-bit value, -2147483643. An
    // out-of-range decimal or trailing letters give the default -1, while spaces around the number
    // and a plus sign are accepted. Min is spelled -2147483647 - 1 because the literal 2147483648
    // does not fit in int.
    const std::vector<std::pair<const char*, int>> integers = {
        {"Port", 31},       {"Hex", -2147483643},    {"Colour", -2147483643}, {"Min", -2147483647 - 1},
        {"Big", -1},        {"Letters", -1},         {"Spaced", 42},          {"Plus", 7},
        {"Missing", -1},
    };
    for (const auto& [key, value] : integers) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.readInteger(QStringLiteral("PORTS"), QString::fromLatin1(key), -1), value);
    }
    // "0" reads false even with a true default, "$1F" reads true, and a missing key gives
    // whichever default is passed.
    EXPECT_FALSE(ini.readBool(QStringLiteral("Client"), QStringLiteral("AutoConnect"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("Ports"), QStringLiteral("Port"), false));
    EXPECT_TRUE(ini.readBool(QStringLiteral("Client"), QStringLiteral("Missing"), true));
    EXPECT_FALSE(ini.readBool(QStringLiteral("Client"), QStringLiteral("Missing"), false));
}

TEST_F(IniFileTest, WritingAKeyKeepsEverythingElse)
{
    // Mixed-case names, spaces around '=', blank lines, comments, and a last line without a line
    // end. The writes below must change only the lines they name.
    const QByteArray before = "; written by hand\n"
                              "[Theme]\n"
                              "Wallpaper=Metal01.bmp\n"
                              "\n"
                              "; connection\n"
                              "[client]\n"
                              "autoconnect = 0\n"
                              "Server=127.0.0.1\n"
                              "\n"
                              "; ports follow\n"
                              "[Ports]\n"
                              "Port=5001";  // no line end at the very end
    writeFile(before);
    IniFile ini(path());
    // The key is found under a differently cased section and name. Its line becomes key=value,
    // keeping the file's own spelling "autoconnect" and dropping the spaces around '='.
    ini.writeBool(QStringLiteral("Client"), QStringLiteral("AutoConnect"), true);      // replaced in place
    // A new key of an existing section goes right after that section's last key, before the blank
    // line and the comment that lead into [Ports].
    ini.writeString(QStringLiteral("CLIENT"), QStringLiteral("Name"), QStringLiteral("Bay 3"));  // after the last key
    // Port=5001 had no line end, so it gets one before the new key is added, and the file then
    // ends with a line end.
    ini.writeInteger(QStringLiteral("Ports"), QStringLiteral("Tcp"), -2147483643);    // after a key without line end
    // A section the file lacks is appended at the end, with its header and then its key.
    ini.writeString(QStringLiteral("HelpFile"), QStringLiteral("Path"), QStringLiteral("C:\\Help\\index.htm"));
    // Nothing reaches the disk before this call, so the comparison below sees all four writes at
    // once.
    ini.save();
    EXPECT_EQ(fileBytes(), QByteArray("; written by hand\n"
                                      "[Theme]\n"
                                      "Wallpaper=Metal01.bmp\n"
                                      "\n"
                                      "; connection\n"
                                      "[client]\n"
                                      "autoconnect=1\n"
                                      "Server=127.0.0.1\n"
                                      "Name=Bay 3\n"
                                      "\n"
                                      "; ports follow\n"
                                      "[Ports]\n"
                                      "Port=5001\n"
                                      "Tcp=-2147483643\n"
                                      "[HelpFile]\n"
                                      "Path=C:\\Help\\index.htm\n"));

    // What was written reads back, from this object and from a fresh one.
    const IniFile again(path());
    // The object that wrote and a fresh load must agree, so what it holds after the save matches
    // what is on disk.
    for (const IniFile* reader : {static_cast<const IniFile*>(&ini), &again}) {
        EXPECT_TRUE(reader->readBool(QStringLiteral("client"), QStringLiteral("AutoConnect"), false));
        EXPECT_EQ(reader->readInteger(QStringLiteral("Ports"), QStringLiteral("Tcp"), 0), -2147483643);
        EXPECT_EQ(reader->readString(QStringLiteral("HelpFile"), QStringLiteral("Path")), QStringLiteral("C:\\Help\\index.htm"));
        EXPECT_EQ(reader->readString(QStringLiteral("Theme"), QStringLiteral("Wallpaper")), QStringLiteral("Metal01.bmp"));
    }
}

TEST_F(IniFileTest, WindowsLineEndsStayAndNothingWrittenLeavesTheFileAlone)
{
    writeFile(Sample);
    {
        IniFile ini(path());
        EXPECT_EQ(ini.readString(QStringLiteral("Client"), QStringLiteral("Server")), QStringLiteral("192.168.1.10"));
        // A save with no writes must leave the file's bytes alone, including the spaced Server
        // line.
        ini.save();  // nothing was written
    }
    EXPECT_EQ(fileBytes(), Sample);

    IniFile ini(path());
    ini.writeString(QStringLiteral("Client"), QStringLiteral("Server"), QStringLiteral("10.0.0.2"));
    ini.save();
    // Only the Server line changes, and it keeps its own CR LF.
    QByteArray expected = Sample;
    expected.replace("Server = 192.168.1.10 \r\n", "Server=10.0.0.2\r\n");
    EXPECT_EQ(fileBytes(), expected);
}

TEST_F(IniFileTest, ASaveThatCannotBeWrittenWhollyLeavesTheOldFileWholeAndIsReported)
{
    writeFile(Sample);
    IniFile ini(path());
    ini.writeString(QStringLiteral("Client"), QStringLiteral("Server"), QStringLiteral("10.0.0.2"));
    // The limit may not be obtainable here. Recording that lets the ASSERT below stop the test,
    // rather than blame the save for a failure no limit caused.
    bool limited = false;
    std::optional<QString> failure;
    {
        // No room for more than a part of the new file.
        FileSizeLimit limit(64);
        limited = limit.ok();
        try {
            // The save must throw lb::Error, and the text it carries must name the file's path.
            ini.save();
        } catch (const lb::Error& e) {
            failure = e.text();
        }
    }
    ASSERT_TRUE(limited);
    ASSERT_TRUE(failure.has_value()) << "saved more than the file system takes";
    EXPECT_TRUE(failure->contains(path())) << failure->toStdString();
    // After the failed save, the old file is byte for byte as before and no other file is left in
    // the folder.
    EXPECT_EQ(fileBytes(), Sample);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("LbRemote.ini")});  // nothing half-written left
    // A fresh load still reads the old value, so nothing of the new content reached the file.
    EXPECT_EQ(IniFile(path()).readString(QStringLiteral("Client"), QStringLiteral("Server")), QStringLiteral("192.168.1.10"));

    // The setting is still to be written, and the next save writes it.
    ini.save();
    QByteArray expected = Sample;
    expected.replace("Server = 192.168.1.10 \r\n", "Server=10.0.0.2\r\n");
    EXPECT_EQ(fileBytes(), expected);
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedOnSave)
{
    {
        IniFile ini(path());
        EXPECT_EQ(ini.readString(QStringLiteral("Client"), QStringLiteral("Server"), QStringLiteral("d")), QStringLiteral("d"));
        EXPECT_EQ(ini.readInteger(QStringLiteral("Ports"), QStringLiteral("Port"), 5001), 5001);
        EXPECT_FALSE(ini.hasKey(QStringLiteral("Client"), QStringLiteral("Server")));
        // With nothing written, a save creates no file.
        ini.save();
    }
    EXPECT_FALSE(QFile::exists(path()));  // nothing to write, no file

    IniFile ini(path());
    // Sections that are new to the file follow the order of their first write, Ports then Client.
    // A file with no lines of its own gets CR LF line ends.
    ini.writeInteger(QStringLiteral("Ports"), QStringLiteral("Port"), 5001);
    // The value goes into the file with its spaces, but a later read trims them, as the last check
    // shows.
    ini.writeString(QStringLiteral("Client"), QStringLiteral("Server"), QStringLiteral(" padded "));
    ini.save();
    EXPECT_EQ(fileBytes(), QByteArray("[Ports]\r\nPort=5001\r\n[Client]\r\nServer= padded \r\n"));
    EXPECT_EQ(IniFile(path()).readString(QStringLiteral("Client"), QStringLiteral("Server")), QStringLiteral("padded"));
}

// The encoding is decided once from the whole file and kept: every line not written keeps
// its bytes, a written value is encoded in the file's encoding ("?" for a character a
// Windows-1252 file lacks, reported), the byte-order mark stays as the file had it, and
// the next load reads every line as before.
TEST_F(IniFileTest, TheFileKeepsItsEncoding)
{
    using Setting = std::array<QString, 3>;  // section, key, value
    // One encoding case: the file before, the writes and an optional section erase, the exact
    // bytes after the save, reads that must hold, and the ending of the lost-characters message
    // (empty when nothing may be lost).
    struct Case {
        const char* what;
        QByteArray before;
        std::vector<Setting> writes;
        QString erase;  // a section erased after the writes
        QByteArray after;
        std::vector<Setting> reads;  // from the written object and from a fresh one
        QString lostIn;              // the settings named as having lost characters
    };
    // As the expected reads show, these bytes read as two Windows-1252 characters when the file as
    // a whole is taken as Windows-1252.
    const QByteArray wallpaper = "[Theme]\r\nWallpaper=C:\\Fonds\\\xC3\xA9" "cran.bmp\r\n";
    // The save puts this comment line at the front when a file read as Windows-1252 would
    // otherwise, after the write or erase, hold only 8-bit bytes that also read as UTF-8. The
    // Wallpaper reads in those cases show the next load still takes it as Windows-1252.
    const QByteArray mark = "; \xABWindows-1252\xBB\r\n";
    const QString wallpaperRead = QStringLiteral("C:\\Fonds\\\u00C3\u00A9cran.bmp");
    // Cases cover Windows-1252, UTF-8 with and without a mark, and plain ASCII. New values in a
    // plain ASCII file are written in Windows-1252, with "?" for characters it lacks. The rest are
    // line-end layouts: every unwritten line keeps its own line end, including a lone CR in a CR
    // LF file and a file ending without one.
    const std::vector<Case> cases = {
        {"Windows-1252 file, values of its code page",
         "[Client]\r\nName=Caf\xE9\r\nOther=\x80 5\r\n",
         {{"Client", "Town", QStringLiteral("\u00D8st \u20AC")}},
         {},
         "[Client]\r\nName=Caf\xE9\r\nOther=\x80 5\r\nTown=\xD8st \x80\r\n",
         {{"Client", "Name", QStringLiteral("Caf\u00E9")}, {"Client", "Other", QStringLiteral("\u20AC 5")},
          {"Client", "Town", QStringLiteral("\u00D8st \u20AC")}},
         {}},
        {"Windows-1252 file, characters it lacks",
         "[Client]\r\nName=Caf\xE9\r\n",
         {{"Client", "Greek", QStringLiteral("\u03A9 \u00E9 \U0001F600!")}, {"Client", "Name", QStringLiteral("Caf\u00E9")}},
         {},
         "[Client]\r\nName=Caf\xE9\r\nGreek=? \xE9 ?!\r\n",
         {{"Client", "Name", QStringLiteral("Caf\u00E9")}, {"Client", "Greek", QStringLiteral("? \u00E9 ?!")}},
         "[Client] Greek"},
        {"Windows-1252 file whose only 8-bit value outside UTF-8 is written over",
         wallpaper + "[Client]\r\nName=J\xFCrgen\r\n",
         {{"Client", "Name", "Bay 3"}},
         {},
         mark + wallpaper + "[Client]\r\nName=Bay 3\r\n",
         {{"Theme", "Wallpaper", wallpaperRead}, {"Client", "Name", "Bay 3"}},
         {}},
        {"Windows-1252 file whose only 8-bit section outside UTF-8 is erased",
         "[Ports]\r\nPort1=J\xFCrgen\r\n" + wallpaper,
         {{"Client", "Port", "6000"}},
         "Ports",
         mark + wallpaper + "[Client]\r\nPort=6000\r\n",
         {{"Theme", "Wallpaper", wallpaperRead}, {"Ports", "Port1", "(none)"}},
         {}},
        {"plain ASCII file: the installations' code page",
         "[Client]\nName=Bay\n",
         {{"Client", "Town", QStringLiteral("\u00C5s \u0141\u00F3d\u017E")}},
         {},
         "[Client]\nName=Bay\nTown=\xC5s ?\xF3" "d\x9E\n",
         {{"Client", "Town", QStringLiteral("\u00C5s ?\u00F3d\u017E")}},
         "[Client] Town"},
        {"lines ending each their own way",
         "[Client]\nA=1\r\nB=2\r\r\nC=3",
         {{"Client", "B", "two"}, {"Client", "D", "4"}},
         {},
         "[Client]\nA=1\r\nB=two\r\r\nC=3\nD=4\n",
         {{"Client", "A", "1"}, {"Client", "B", "two"}, {"Client", "C", "3"}, {"Client", "D", "4"}},
         {}},
        {"last line ending in a lone CR",
         "[Client]\nA=1\r",
         {{"Client", "B", "2"}},
         {},
         "[Client]\nA=1\rB=2\n",
         {{"Client", "A", "1"}, {"Client", "B", "2"}},
         {}},
        {"last line ending in two CRs",
         "[Client]\nA=1\r\r",
         {{"Client", "B", "2"}},
         {},
         "[Client]\nA=1\rB=2\n\r",
         {{"Client", "A", "1"}, {"Client", "B", "2"}},
         {}},
        {"CR alone ending every line",
         "[Client]\rAddress=10.1.1.1\rPort=6000\r[Ports]\rPort1=6000\r",
         {{"Client", "Address", "10.2.2.2"}, {"Ports", "Port2", "7000"}},
         {},
         "[Client]\rAddress=10.2.2.2\rPort=6000\r[Ports]\rPort1=6000\rPort2=7000\r",
         {{"Client", "Address", "10.2.2.2"}, {"Client", "Port", "6000"}, {"Ports", "Port1", "6000"},
          {"Ports", "Port2", "7000"}},
         {}},
        {"a line written with CR alone before an empty line ending in LF (found by fuzz_inifile)",
         "[S]\rA=1\r\n\n[T]\rB=2\r",
         {{"S", "N", "1"}},
         {},
         "[S]\rA=1\r\nN=1\n\n[T]\rB=2\r",
         {{"S", "A", "1"}, {"S", "N", "1"}, {"T", "B", "2"}},
         {}},
        {"CR alone with no line end at the end, a section erased",
         "[Ports]\rPort1=1\r[Client]\rPort=6000",
         {{"Client", "AutoConnect", "0"}, {"Other", "X", "y"}},
         "Ports",
         "[Client]\rPort=6000\rAutoConnect=0\r[Other]\rX=y\r",
         {{"Client", "Port", "6000"}, {"Client", "AutoConnect", "0"}, {"Ports", "Port1", "(none)"}},
         {}},
        {"mixed line ends, each kept",
         "; site\n[Client]\r\nA=1\nB=2\rC=3\r\n\r[Theme]\nColour=5",
         {{"Client", "B", "x"}, {"Client", "New", "9"}, {"Theme", "Colour", "6"}},
         {},
         "; site\n[Client]\r\nA=1\nB=x\rC=3\r\nNew=9\n\r[Theme]\nColour=6\n",
         {{"Client", "A", "1"}, {"Client", "B", "x"}, {"Client", "C", "3"}, {"Client", "New", "9"},
          {"Theme", "Colour", "6"}},
         {}},
        {"a lone CR inside a CR LF file ends a line",
         "[Client]\r\nAddress=10.1.1.1\rPort=6000\r\n",
         {{"Client", "Address", "10.2.2.2"}},
         {},
         "[Client]\r\nAddress=10.2.2.2\rPort=6000\r\n",
         {{"Client", "Address", "10.2.2.2"}, {"Client", "Port", "6000"}},
         {}},
        {"byte-order mark before Windows-1252 text",
         "\xEF\xBB\xBF[Client]\r\nComputer=B\xFCro-PC\r\nAddress=10.1.1.1\r\n",
         {{"Client", "Address", "10.2.2.2"}, {"Client", "Town", QStringLiteral("M\u00FCnchen \u03A9")}},
         {},
         "\xEF\xBB\xBF[Client]\r\nComputer=B\xFCro-PC\r\nAddress=10.2.2.2\r\nTown=M\xFCnchen ?\r\n",
         {{"Client", "Computer", QStringLiteral("B\u00FCro-PC")}, {"Client", "Address", "10.2.2.2"},
          {"Client", "Town", QStringLiteral("M\u00FCnchen ?")}},
         "[Client] Town"},
        {"UTF-8 file without a byte-order mark",
         "[Client]\nName=Caf\xC3\xA9\n",
         {{"Client", "Greek", QStringLiteral("\u03A9")}},
         {},
         "[Client]\nName=Caf\xC3\xA9\nGreek=\xCE\xA9\n",
         {{"Client", "Name", QStringLiteral("Caf\u00E9")}, {"Client", "Greek", QStringLiteral("\u03A9")}},
         {}},
        {"UTF-8 file without a byte-order mark whose only 8-bit value is written over",
         "[Client]\nName=Caf\xC3\xA9\nTown=\xC3\x98st\n",
         {{"Client", "Name", "Bay"}, {"Client", "Town", "Ost"}},
         {},
         "[Client]\nName=Bay\nTown=Ost\n",
         {{"Client", "Name", "Bay"}, {"Client", "Town", "Ost"}},
         {}},
        {"UTF-8 file with a byte-order mark",
         "\xEF\xBB\xBF[Client]\nName=Caf\xC3\xA9\n",
         {{"Client", "Town", QStringLiteral("\u00D8st \u03A9")}},
         {},
         "\xEF\xBB\xBF[Client]\nName=Caf\xC3\xA9\nTown=\xC3\x98st \xCE\xA9\n",
         {{"Client", "Name", QStringLiteral("Caf\u00E9")}, {"Client", "Town", QStringLiteral("\u00D8st \u03A9")}},
         {}},
        {"plain ASCII file with a byte-order mark",
         "\xEF\xBB\xBF[Client]\r\nName=Bay\r\n",
         {{"Client", "Name", QStringLiteral("\u03A9")}},
         {},
         "\xEF\xBB\xBF[Client]\r\nName=\xCE\xA9\r\n",
         {{"Client", "Name", QStringLiteral("\u03A9")}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.before);
        IniFile ini(path());
        // All writes and the erase go to one object before a single save, so the encoding is
        // chosen once for the whole result.
        for (const auto& [section, key, value] : c.writes)
            ini.writeString(section, key, value);
        if (!c.erase.isEmpty())
            ini.eraseSection(c.erase);
        ini.save();
        EXPECT_EQ(fileBytes(), c.after);
        const IniFile again(path());
        for (const IniFile* reader : {static_cast<const IniFile*>(&ini), &again}) {
            for (const auto& [section, key, value] : c.reads)
                EXPECT_EQ(reader->readString(section, key, QStringLiteral("(none)")), value) << key.toStdString();
        }
        // Only the object that wrote can report lost characters. Its message must end with the
        // setting's section and key and mention the "?" that was written in their place.
        const std::optional<QString> lost = ini.lostCharacters();
        EXPECT_EQ(lost.has_value(), !c.lostIn.isEmpty());
        if (lost) {
            EXPECT_TRUE(lost->endsWith(c.lostIn)) << lost->toStdString();
            EXPECT_TRUE(lost->contains(QStringLiteral("\"?\""))) << lost->toStdString();
        }
        // A fresh load wrote nothing, so it reports no loss even where the file now holds "?".
        EXPECT_FALSE(again.lostCharacters().has_value());

        // Saved again with more written, the file is still read the same way: a mark put
        // in once stays the only one.
        IniFile third(path());
        // A third object writes again. The encoding it decides from the saved file must read every
        // earlier value the same way, and it must not add the mark comment a second time.
        third.writeString(QStringLiteral("Client"), QStringLiteral("Late"), QStringLiteral("1"));
        third.save();
        const QByteArray later = fileBytes();
        // trimmed drops the mark's CR LF, so the count matches the mark line whatever line end the
        // file uses.
        EXPECT_EQ(later.count(mark.trimmed()), c.after.count(mark.trimmed()));
        const IniFile fourth(path());
        for (const auto& [section, key, value] : c.reads)
            EXPECT_EQ(fourth.readString(section, key, QStringLiteral("(none)")), value) << key.toStdString();
    }
}

// An editor's byte-order mark before a file in the code page: the file is read in its
// code page, and the operator is told once, when it is read.
TEST_F(IniFileTest, AByteOrderMarkBeforeWindows1252TextIsNamedOnce)
{
    const struct {
        const char* what;
        QByteArray bytes;
        bool note;
    } cases[] = {
        {"mark and Windows-1252", "\xEF\xBB\xBF[Client]\r\nComputer=B\xFCro-PC\r\n", true},
        {"mark and UTF-8", "\xEF\xBB\xBF[Client]\r\nComputer=B\xC3\xBCro-PC\r\n", false},
        {"mark and ASCII", "\xEF\xBB\xBF[Client]\r\nComputer=Bay\r\n", false},
        {"Windows-1252 without a mark", "[Client]\r\nComputer=B\xFCro-PC\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.bytes);
        const IniFile ini(path());
        // Only a byte-order mark followed by text that is not UTF-8 gives a note, and the note
        // names Windows-1252. A mark before UTF-8 or ASCII, or Windows-1252 without a mark, gives
        // none.
        EXPECT_EQ(ini.encodingNote().has_value(), c.note);
        if (c.note) {
            EXPECT_TRUE(ini.encodingNote()->contains(QStringLiteral("Windows-1252")));
        }
        // Every case reads a value starting with 'B', so the mark never ends up inside a section
        // or key name and the file is read either way.
        EXPECT_TRUE(ini.readString(QStringLiteral("Client"), QStringLiteral("Computer")).startsWith(QLatin1Char('B')));
    }
}

// Two files joined (copy /b a.ini+b.ini): the second one's byte-order mark now starts a
// line in the middle. Its section is read as a section, a write and an erase of another
// section leave its lines and bytes alone, and a mark at the start of the file is still
// kept and still decides nothing else.
TEST_F(IniFileTest, AByteOrderMarkWhereTwoFilesWereJoinedStartsTheSecondFilesSection)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray second = "[Client]\r\nAddress=10.1.2.3\r\nPort=6000\r\n";
    const struct {
        const char* what;
        QByteArray first;  // the file the second was joined to
    } cases[] = {
        {"after Windows-1252", "; site\r\n[Ports]\r\nPort1=938\r\n; Zapfstelle f\xFCr \xD6l\r\n"},
        {"after UTF-8 with its own mark", bom + "; site\r\n[Ports]\r\nPort1=938\r\n; Zapfstelle f\xC3\xBCr \xC3\x96l\r\n"},
        {"after ASCII", "; site\r\n[Ports]\r\nPort1=938\r\n"},
        {"after ASCII ending in LF", "; site\n[Ports]\nPort1=938\n"},
        {"after a mark of its own twice", bom + bom + "; site\r\n[Ports]\r\nPort1=938\r\n"},
        // The erase leaves the joined file's lines first; a file without a mark gets none.
        {"after ASCII that is erased whole", "[Ports]\r\nPort1=938\r\n"},
        {"after Windows-1252 that is erased whole", "[Ports]\r\nPort1=938\r\n; f\xFCr \xD6l\r\n"},
    };
    for (const auto& c : cases) {
        // Each first file is joined once with one mark and once with two marks at the join.
        for (const QByteArray& marks : {bom, bom + bom}) {
            SCOPED_TRACE(std::string(c.what) + (marks.size() > 3 ? ", two marks" : ""));
            const QByteArray joined = c.first + marks + second;
            writeFile(joined);
            {
                IniFile ini(path());
                EXPECT_EQ(ini.readString(QStringLiteral("Client"), QStringLiteral("Address")), QStringLiteral("10.1.2.3"));
                EXPECT_EQ(ini.readInteger(QStringLiteral("Client"), QStringLiteral("Port"), 0), 6000);
                // The second file's keys must belong to its own [Client] section, not run on into
                // the [Ports] section above it.
                EXPECT_FALSE(ini.hasKey(QStringLiteral("Ports"), QStringLiteral("Address")));
                // What the data module does at exit: section Ports rewritten whole.
                ini.eraseSection(QStringLiteral("Ports"));
                ini.writeString(QStringLiteral("Ports"), QStringLiteral("Port1"), QStringLiteral("7000"));
                ini.save();
            }
            const QByteArray saved = fileBytes();
            // When the first file is only the Ports section, erasing it puts the joined file
            // first, and the marks at the join are not kept there.
            const bool erasedWhole = c.first.startsWith("[Ports]");
            // Otherwise the marks at the join stay right before the second file's section, with
            // its bytes unchanged.
            EXPECT_TRUE(saved.contains(erasedWhole ? second : marks + second)) << saved.toHex().toStdString();
            // The saved file starts with a mark exactly when the first file did, whatever the
            // marks in the middle.
            EXPECT_EQ(saved.startsWith(bom), c.first.startsWith(bom)) << saved.toHex().toStdString();
            const IniFile again(path());
            EXPECT_EQ(again.readString(QStringLiteral("Client"), QStringLiteral("Address")), QStringLiteral("10.1.2.3"));
            EXPECT_EQ(again.readString(QStringLiteral("Ports"), QStringLiteral("Port1")), QStringLiteral("7000"));
        }
    }
}

TEST_F(IniFileTest, EraseSectionRemovesEveryCopyOfIt)
{
    writeFile("[A]\r\nx=1\r\n[Client]\r\nServer=a\r\n[B]\r\ny=2\r\n[CLIENT]\r\nPort=3\r\n");
    IniFile ini(path());
    // Section names match regardless of case, so both [Client] and [CLIENT] go with their keys,
    // and [A] and [B] keep their order.
    ini.eraseSection(QStringLiteral("client"));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Client"), QStringLiteral("Server")));
    ini.save();
    EXPECT_EQ(fileBytes(), QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n"));
}

TEST_F(IniFileTest, SettingsThatCannotBeWrittenAreRefused)
{
    IniFile ini(path());
    // Written as key=value, each of these would read back as something else. A line end would
    // start a new line, '=' in the key would split it in the wrong place, ']' would end the header
    // early, and a key starting with '[' or ';' (after trimming) would read as a section or a
    // comment. A blank name could never be found.
    const std::vector<std::tuple<const char*, QString, QString, QString>> cases = {
        {"line break in the value", "Client", "Server", "a\r\nInjected=1"},
        {"line feed in the value", "Client", "Server", "a\nb"},
        {"line break in the key", "Client", "Ser\nver", "a"},
        {"equals sign in the key", "Client", "a=b", "c"},
        {"bracket in the section", "Cli]ent", "Server", "a"},
        {"key read back as a section", "Client", " [Server]", "a"},
        {"key read back as a comment", "Client", ";Server", "a"},
        {"empty key", "Client", "  ", "a"},
        {"empty section", "", "Server", "a"},
    };
    for (const auto& [what, section, key, value] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(ini.writeString(section, key, value), lb::Error);
    }
    // The refused writes left nothing pending, so this save creates no file.
    ini.save();
    EXPECT_FALSE(QFile::exists(path()));  // nothing was written

    // The file's folder does not exist, so the save cannot create the file. It must throw
    // lb::Error with the file named in its text.
    IniFile elsewhere(path() + QStringLiteral(".d/none/LbRemote.ini"));
    elsewhere.writeBool(QStringLiteral("Client"), QStringLiteral("AutoConnect"), false);
    try {
        elsewhere.save();
        // Reached only if the save returned without throwing.
        ADD_FAILURE() << "saved into a folder that does not exist";
    } catch (const lb::Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("LbRemote.ini"))) << e.text().toStdString();
    }
}

}  // namespace
