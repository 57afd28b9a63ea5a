// The build's table reader and its tool: a sound table becomes a library source with the
// texts in Windows-1252; a faulty one is refused with every fault named, and the build
// stops.
#include "client/core/texts.h"
#include "tools/langgen/langtable.h"
#include "tests/support/deadline.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

using lb::langtable::parse;

// Passed to parse in place of lb::LastTextId, so each case lists only ids 0 to 2. A sound table
// then has exactly three texts.
constexpr int LastId = 2;  // small tables: ids 0 to 2

// One table to parse, with the exact messages it must give, in order.
struct TableCase {
    const char* name;
    QByteArray table;
    QStringList errors;  // empty: the table is sound
};

// Each case compares the whole error list, so an extra, missing or reordered message fails it.
TEST(LanguageTable, FindsEveryFault)
{
    // The "no tab" case gives two messages: the line is refused, and its id is then reported
    // missing after the line faults. The sound case shows that lines starting with "#" and blank
    // lines are skipped and that a CRLF line end is accepted.
    const std::vector<TableCase> cases = {
        {"sound, with notes and blank lines", "# note\n0\tEins\n\n1\t Zwei \r\n2\t\xC3\x96l\n", {}},
        {"missing id", "0\tEins\n2\tDrei\n", {"id 1: missing"}},
        {"doubled id", "0\tEins\n1\tZwei\n1\tNoch eins\n2\tDrei\n", {"line 3: id 1 already has a text on line 2"}},
        {"id beyond the table", "0\tEins\n1\tZwei\n2\tDrei\n3\tVier\n", {"line 4: \"3\" is no text id from 0 to 2"}},
        {"no id", "0\tEins\n1\tZwei\nx\tDrei\n2\tDrei\n", {"line 3: \"x\" is no text id from 0 to 2"}},
        {"no tab", "0\tEins\n1 Zwei\n2\tDrei\n", {"line 2: no tab between the id and the text", "id 1: missing"}},
        {"empty text", "0\tEins\n1\t\n2\tDrei\n", {"line 2: id 1: the text is empty"}},
        {"character Windows-1252 lacks", "0\tEins\n1\tZw\xC5\x82i\n2\tDrei\n",
         {"line 2: id 1: the character \xC5\x82 (U+0142) has no Windows-1252 byte"}},
        {"character beyond 16 bits", "0\tEins\n1\tZwei\n2\t\xF0\x9F\x9B\xA2\n",
         {"line 3: id 2: the character \xF0\x9F\x9B\xA2 (U+1F6E2) has no Windows-1252 byte"}},
        {"control character", "0\tEins\n1\tZwei\tmehr\n2\tDrei\n", {"line 2: id 1: control character U+0009 in the text"}},
        {"not UTF-8", "0\tEins\n1\tZ\xFCwei\n2\tDrei\n", {"the table is not valid UTF-8"}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const lb::langtable::Table table = parse(c.table, LastId);
        EXPECT_EQ(table.errors, c.errors);
        // A faulty table gives no texts at all, never a partial list.
        EXPECT_EQ(table.texts.isEmpty(), !c.errors.isEmpty());
    }
    // The sound case is parsed again to see the texts themselves: the blanks around " Zwei " are
    // kept while the CR of its line end is dropped.
    const lb::langtable::Table sound = parse("# note\n0\tEins\n\n1\t Zwei \r\n2\t\xC3\x96l\n", LastId);
    EXPECT_EQ(sound.texts, (QStringList{"Eins", " Zwei ", QString::fromUtf8("\xC3\x96l")}));
}

TEST(LanguageTable, EncodesInWindows1252)
{
    // The error is preset so the test shows that a successful encoding clears it rather than
    // leaving it as it was.
    QString error = QStringLiteral("stale");
    EXPECT_EQ(lb::langtable::toCp1252(QString::fromUtf8("\xC3\x96l \xE2\x82\xAC \xC2\xBF\xE2\x80\x93"), &error),
              QByteArray("\xD6l \x80 \xBF\x96"));
    EXPECT_TRUE(error.isEmpty());
    // One character with no Windows-1252 byte empties the whole result and sets the error. No
    // partial encoding is returned.
    EXPECT_EQ(lb::langtable::toCp1252(QString::fromUtf8("a\xE2\x86\x92"), &error), QByteArray());
    EXPECT_FALSE(error.isEmpty());
}

// librarySource writes each text as a C string literal, followed by a comment giving its id.
TEST(LanguageTable, SourceQuotesEveryByteSafely)
{
    const QByteArray source =
        lb::langtable::librarySource({QString::fromUtf8("\xC3\xA4" "1"), "Say \"Hi\"\\", "Ok"}, "xyz.tsv");
    // An octal escape takes at most three digits, so the digit after it stays a character of its
    // own. A hex escape would run on into that digit.
    EXPECT_TRUE(source.contains("\"\\3441\",  // 0\n")) << source.toStdString();  // ä then the digit 1
    // Both the quotes and the backslash must be escaped, or the literal would end early or swallow
    // the next character.
    EXPECT_TRUE(source.contains("\"Say \\\"Hi\\\"\\\\\",  // 1\n")) << source.toStdString();
    EXPECT_TRUE(source.contains("\"Ok\",  // 2\n")) << source.toStdString();
    EXPECT_TRUE(source.contains("const char* GetString(int id)")) << source.toStdString();
}

// exitCode stays -1 only when a ToolRun is made without running the tool.
struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// Runs the table tool on a table file and an output path. It reads standard error only after the
// tool finishes. A run that outlasts the deadline records a failure but still returns what
// QProcess reports.
ToolRun runTool(const QString& table, const QString& source)
{
    QProcess tool;
    tool.start(QStringLiteral(LB_LANGGEN), {table, source});
    EXPECT_TRUE(tool.waitForFinished(lbtest::ConditionDeadlineMs)) << tool.errorString().toStdString();
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardError())};
}

TEST(LanguageTool, StopsTheBuildOnAFaultyTableAndWritesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString table = dir.filePath(QStringLiteral("xyz.tsv"));
    const QString source = dir.filePath(QStringLiteral("xyz.cpp"));
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0\tEins\n5\tZw\xC5\x82i\n");  // ids 1 to 4 and 6 on missing, one character no byte
    file.close();

    const ToolRun run = runTool(table, source);
    EXPECT_EQ(run.exitCode, 1);
    // Every message is prefixed with the table's path. Line faults and missing ids are all
    // reported in one run.
    EXPECT_TRUE(run.errors.contains(table + QStringLiteral(": line 2: id 5: the character"))) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(table + QStringLiteral(": id 1: missing"))) << run.errors.toStdString();
    // Checking the last id as well as id 1 shows that missing ids are listed to the end of the
    // table, not just the first one.
    EXPECT_TRUE(run.errors.contains(table + QStringLiteral(": id %1: missing").arg(lb::LastTextId))) << run.errors.toStdString();
    // A faulty table leaves no output file behind, so a build step cannot pick up a half-made
    // source.
    EXPECT_FALSE(QFile::exists(source));

    // A table that does not exist fails the same way, with exit code 1 and still no source
    // written.
    const ToolRun unreadable = runTool(dir.filePath(QStringLiteral("none.tsv")), source);
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(unreadable.errors.contains(QStringLiteral("cannot be read"))) << unreadable.errors.toStdString();
    EXPECT_FALSE(QFile::exists(source));
}

TEST(LanguageTool, TurnsASoundTableIntoTheLibrarysSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray text;
    for (int id = 0; id <= lb::LastTextId; ++id)
        text += QByteArray::number(id) + "\tT" + QByteArray::number(id) + (id == 7 ? "\xC3\xA6" : "") + "\n";
    const QString table = dir.filePath(QStringLiteral("xyz.tsv"));
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    const QString source = dir.filePath(QStringLiteral("xyz.cpp"));
    const ToolRun run = runTool(table, source);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile out(source);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray written = out.readAll();
    // That extra character must appear as an octal escape right after "T7".
    EXPECT_TRUE(written.contains("\"T7\\346\",  // 7\n")) << written.toStdString();
    const QByteArray last = QByteArray::number(lb::LastTextId);
    // The last id's line is there, so the tool wrote every id up to lb::LastTextId.
    EXPECT_TRUE(written.contains("\"T" + last + "\",  // " + last + "\n")) << written.toStdString();
}

}  // namespace
