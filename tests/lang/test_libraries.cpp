// The language libraries beside the program: each one a shared library named by its
// language code that gives, through GetString, the text of every id in Windows-1252,
// and texts that the client can put where the English ones stand.
#include "client/core/settings/cp1252.h"
#include "client/core/texts.h"
#include "tests/lang/languages.h"

#include <QLibrary>
#include <QRegularExpression>

#include <set>

namespace {

using lbtest::builtLanguages;
using lbtest::Language;

// The printf conversions of a text, in order ("%d", "%5.2f"); "%%" is no placeholder.
QStringList placeholders(const QString& text)
{
    // Group 1 is either a second "%" or optional flags, width, precision and length letters ending
    // in a conversion letter. For example, "%5.2f" is width 5, precision .2 and letter f. Global
    // matching takes "%%" as one match, so its second "%" never starts a conversion.
    static const QRegularExpression conversion(QStringLiteral("%(%|[-+ #0]*[0-9*]*(?:\\.[0-9*]+)?[hlLqjzt]*[a-zA-Z])"));
    QStringList found;
    for (const QRegularExpressionMatch& m : conversion.globalMatch(text))
        if (m.captured(1) != QStringLiteral("%"))
            found << m.captured(0);
    return found;
}

// Counts blanks by QChar::isSpace, so tabs count as well as spaces.
QString leadingBlanks(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n].isSpace())
        ++n;
    return text.left(n);
}

// Counts from the end by the same rule. A text that is all blanks is returned whole.
QString trailingBlanks(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text[text.size() - 1 - n].isSpace())
        ++n;
    return text.right(n);
}

// Decodes byte by byte through the client's own Windows-1252 table, stopping at the first zero
// byte of the C string.
QString fromCp1252(const char* text)
{
    QString decoded;
    for (const char* p = text; *p; ++p)
        decoded += QChar(lb::cp1252::toUnicode(static_cast<unsigned char>(*p)));
    return decoded;
}

// Checks the helpers themselves, so that the library checks below rest on a known measure.
TEST(LanguageTexts, PlaceholdersAreFoundInOrder)
{
    EXPECT_EQ(placeholders(QStringLiteral("Log out in %d seconds")), QStringList{"%d"});
    EXPECT_EQ(placeholders(QStringLiteral("%s of %5.2f, 100%% %ld")), (QStringList{"%s", "%5.2f", "%ld"}));
    EXPECT_EQ(placeholders(QStringLiteral("%% only")), QStringList{});
    EXPECT_EQ(trailingBlanks(QStringLiteral(" a: ")), QStringLiteral(" "));
    EXPECT_EQ(leadingBlanks(QStringLiteral(" a: ")), QStringLiteral(" "));
}

// The codes come from the table files the build reads, so an extra or missing table fails this
// check.
TEST(LanguageLibraries, TheBuildMakesTheFourLanguages)
{
    std::set<QString> codes;
    for (const Language& language : builtLanguages())
        codes.insert(language.code);
    EXPECT_EQ(codes, (std::set<QString>{"DEU", "FRA", "NOR", "SPA"}));
}

TEST(LanguageLibraries, EveryLibraryGivesEveryTextOfItsTable)
{
    for (const Language& language : builtLanguages()) {
        SCOPED_TRACE(language.code.toStdString());
        // The library is named by its code alone; QLibrary adds the platform's file name prefix
        // and suffix when it searches.
        QLibrary library(QDir(lbtest::languageFolder()).filePath(language.code));
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        // resolve gives null when the library exports no GetString, which the next check turns
        // into a failure.
        const auto getString = reinterpret_cast<const char* (*)(int)>(library.resolve("GetString"));
        ASSERT_NE(getString, nullptr);
        for (int id = 0; id <= lb::LastTextId; ++id) {
            SCOPED_TRACE(id);
            const char* text = getString(id);
            ASSERT_NE(text, nullptr);
            // The library's bytes, once decoded, must equal what the table reader read from the
            // table.
            EXPECT_EQ(fromCp1252(text), language.texts[id]);
        }
        // Ids below 0 and past the table must give null rather than a text.
        for (const int id : {-1, lb::LastTextId + 1, 1000})
            EXPECT_EQ(getString(id), nullptr) << id;
        // Unloading lets the next library in the loop load on its own.
        library.unload();
    }
}

TEST(LanguageLibraries, TextsKeepThePlaceholdersAndBlanksOfTheEnglishOnes)
{
    for (const Language& language : builtLanguages()) {
        SCOPED_TRACE(language.code.toStdString());
        for (int id = 0; id <= lb::LastTextId; ++id) {
            SCOPED_TRACE(id);
            // Each text must carry the same printf conversions in the same order as the English
            // one. A missing, extra or reordered conversion would pair the same arguments with the
            // wrong places.
            const QString english = lb::BuiltInText(id);
            const QString text = language.texts[id];
            EXPECT_EQ(placeholders(text), placeholders(english)) << text.toStdString();
            EXPECT_EQ(leadingBlanks(text), leadingBlanks(english)) << '"' << text.toStdString() << '"';
            EXPECT_EQ(trailingBlanks(text), trailingBlanks(english)) << '"' << text.toStdString() << '"';
        }
    }
}

// The client as it starts: the code chosen, the library beside the program found, and its
// texts read through the client's own lookups.
TEST(LanguageLibraries, TheClientLoadsEachOneBesideTheProgram)
{
    // The destructor runs on every exit from the test, including an ASSERT failure, so later tests
    // start with no library loaded.
    struct Unload {
        ~Unload() { lb::UnloadLanguageForTesting(); }
    } unload;
    for (const Language& language : builtLanguages()) {
        SCOPED_TRACE(language.code.toStdString());
        lb::SelectLanguage({{"Lb_Clnt", "-L", language.code}, "eng", lbtest::languageFolder()});
        ASSERT_TRUE(lb::LanguageLibraryLoaded());
        for (int id = 0; id <= lb::LastTextId; ++id) {
            EXPECT_EQ(lb::LookupText(id), language.texts[id]) << id;
            // LookupCaption is given a design caption, yet it must return the library's text
            // whenever a library is loaded.
            EXPECT_EQ(lb::LookupCaption(id, QStringLiteral("design")), language.texts[id]) << id;
        }
    }
}

}  // namespace
