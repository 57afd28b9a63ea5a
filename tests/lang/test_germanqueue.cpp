// The client starts in the operator's language with nothing but the library beside the
// program, and the switch L still chooses: German captions on the queue page, and the
// system's locale choosing each library the build makes.
#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/queuemodel.h"
#include "client/widgets/gradbtn.h"
#include "tests/lang/languages.h"
#include "tests/lang/pagesfixture.h"
#include "tests/support/deadline.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTableView>

#include <vector>

namespace {

// One way of choosing the language. It holds a name for the trace, the program's arguments, the
// code handed to start as the locale code, and the QLocale made the default before start runs.
struct Choice {
    const char* name;
    QStringList arguments;
    QString localeCode;  // empty: the user's locale
    QLocale locale;
};

// Has no members of its own. Each test uses PagesInALanguage's start and load as they stand, and
// TearDown puts the default locale back.
class GermanQueuePage : public lbtest::PagesInALanguage {};

// All four choices must end with the same library, DEU. They reach it by the switch over a foreign
// locale, or by a German-speaking locale with no switch at all.
TEST_F(GermanQueuePage, TheSwitchAndAGermanLocaleGiveGermanCaptions)
{
    // The expected captions are read from the DEU table by the build's own reader, not through the
    // client's lookup that is under test. A missing table records a failure and gives empty texts.
    const lbtest::Language german = lbtest::builtLanguage(QStringLiteral("DEU"));
    // QStringList::value gives an empty string for an id past the list, so a short table makes a
    // comparison fail instead of reading out of range.
    const auto text = [&german](int id) { return german.texts.value(id); };
    // The last choice writes the switch as "/l" with a lower-case "deu". It expects both the
    // spelling and the case of the switch to be accepted.
    const std::vector<Choice> choices = {
        {"switch L over an English locale", {"Lb_Clnt", "-L", "DEU"}, {}, QLocale(QLocale::English, QLocale::UnitedKingdom)},
        {"German locale, no switch", {"Lb_Clnt"}, {}, QLocale(QLocale::German, QLocale::Germany)},
        {"Austrian locale, no switch", {"Lb_Clnt"}, {}, QLocale(QLocale::German, QLocale::Austria)},
        {"switch L over a French locale", {"Lb_Clnt", "/l", "deu"}, {}, QLocale(QLocale::French, QLocale::France)},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.name);
        // The default locale must be set before start, because the language is chosen in start
        // when no switch is given.
        QLocale::setDefault(choice.locale);
        start({choice.arguments, choice.localeCode, lbtest::languageFolder()});
        // Stops this test at the first choice whose library did not load, since every caption
        // check after it would fail for the same reason.
        ASSERT_TRUE(lb::LanguageLibraryLoaded());
        auto* page = load<lb::Tf_DispenseList>(lb::PageKind::DispenseList);
        ASSERT_NE(page, nullptr);

        // Each button is paired with the text id its caption must equal in the table.
        const std::vector<std::pair<const lb::TGradBtn*, int>> buttons = {
            {page->gbOpen, 81}, {page->gbSave, 20},  {page->gbAdd, 84},   {page->gbEdit, 83},
            {page->gbRemove, 85}, {page->gbCopy, 14}, {page->bReturn, 71}, {page->bHome, 98},
            {page->b2, 1},      {page->b3, 2},       {page->b4, 79},
        };
        for (const auto& [button, id] : buttons)
            EXPECT_EQ(button->Caption(), text(id)) << button->objectName().toStdString();
        // The grid's column headings come from the queue model, not from any button, so they are
        // read through the view's model.
        const QAbstractItemModel* grid = page->FillQ->model();
        EXPECT_EQ(grid->headerData(lb::QueueModel::ColGrade, Qt::Horizontal).toString(), text(25));
        EXPECT_EQ(grid->headerData(lb::QueueModel::ColReel, Qt::Horizontal).toString(), text(8));
    }
    // The library's own words, as an operator reads them.
    EXPECT_EQ(text(81), QString::fromUtf8("\xC3\x96" "ffnen"));
    // The loop above compares against the table, so a table that held English words would still
    // pass it. These two checks pin the table's own words.
    EXPECT_EQ(text(98), QStringLiteral("Abmelden"));
}

// Italian has none of the built libraries. The code is still chosen, but nothing loads and the
// pages keep the captions they were designed with.
TEST_F(GermanQueuePage, WithoutALibraryForTheLocaleTheDesignCaptionsStay)
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    start({{"Lb_Clnt"}, {}, lbtest::languageFolder()});
    // The language code comes from the locale even when no library exists for it.
    EXPECT_EQ(lb::SelectedLanguageCode(), QStringLiteral("ITA"));
    ASSERT_FALSE(lb::LanguageLibraryLoaded());
    auto* page = load<lb::Tf_DispenseList>(lb::PageKind::DispenseList);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->gbOpen->Caption(), QStringLiteral("Open"));
    EXPECT_EQ(page->b4->Caption(), QStringLiteral("Show Log"));
    EXPECT_EQ(page->bHome->Caption(), QStringLiteral("Log Out"));
}

// A client process in the system's own locale, from the environment as a login sets it:
// the language code it settles on, whether a library loaded, and text 28.
QStringList startInLocale(const QString& localeName)
{
    // Starts from the system environment so that the program can still be found and run. Then it
    // removes the other locale variables, so that only LC_ALL and LANG below speak for the locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LC_CTYPE"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LC_ALL"), localeName);
    environment.insert(QStringLiteral("LANG"), localeName);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // The probe gets the language folder and an empty second argument.
    probe.start(QStringLiteral(LB_LANG_PROBE), {lbtest::languageFolder(), QString()});
    // These are EXPECTs because the function returns a value. If the probe times out or fails, its
    // output is short, and the caller's ASSERT_GE on the line count stops the test.
    EXPECT_TRUE(probe.waitForFinished(lbtest::ConditionDeadlineMs)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // A trailing newline leaves an empty last element, so callers check for at least three lines
    // rather than exactly three.
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
}

// Region variants must reach the same library: de_DE and de_CH give DEU, es_ES and es_MX give SPA,
// and both nb_NO and no_NO give NOR.
TEST(SystemLocale, ChoosesTheLibraryOfTheUsersLanguage)
{
    const std::vector<std::pair<QString, QString>> locales = {
        {"de_DE.UTF-8", "DEU"}, {"de_CH.UTF-8", "DEU"}, {"nb_NO.UTF-8", "NOR"}, {"no_NO.UTF-8", "NOR"},
        {"fr_FR.UTF-8", "FRA"}, {"fr_BE.UTF-8", "FRA"}, {"es_ES.UTF-8", "SPA"}, {"es_MX.UTF-8", "SPA"}};
    for (const auto& [localeName, code] : locales) {
        SCOPED_TRACE(localeName.toStdString());
        const QStringList lines = startInLocale(localeName);
        ASSERT_GE(lines.size(), 3);
        // The probe's lines are, in order, the code it chose, "1" or "0" for whether a library
        // loaded, and text 28 as looked up.
        EXPECT_EQ(lines[0], code);
        EXPECT_EQ(lines[1], QStringLiteral("1"));
        EXPECT_EQ(lines[2], lbtest::builtLanguage(code).texts.value(28));
    }
    // An English locale has no library, so the code is ENG, nothing loads, and text 28 is the
    // client's built-in English.
    const QStringList english = startInLocale(QStringLiteral("en_GB.UTF-8"));
    ASSERT_GE(english.size(), 3);
    EXPECT_EQ(english[0], QStringLiteral("ENG"));
    EXPECT_EQ(english[1], QStringLiteral("0"));
    EXPECT_EQ(english[2], QStringLiteral("Connected to: "));
}

}  // namespace
