// The built-in texts, the two lookups, the command-line switch rule and the choice of
// a language library, with real libraries built beside this test (tests/core/langlib).
#include "client/core/texts.h"
#include "tests/support/deadline.h"

#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Folder handed to SelectLanguage as the program folder; it holds the NOR library whose texts are
// NorConnected and NorSaveTitle.
const QString ProgramDir = QStringLiteral(LB_LANG_PROGRAM_DIR);
// Folder holding a second NOR library whose text 28 is "Tilkoblet (search path): ", so a test can
// tell which of the two libraries was loaded.
const QString SearchDir = QStringLiteral(LB_LANG_SEARCH_DIR);

// The texts of the program folder's NOR library (tests/core/langlib/language.cpp).
const QString NorConnected = QStringLiteral("Tilkoblet til: ");
// The library holds this text in the Windows code page, so the lookup must turn its byte for the
// a-with-ring into this one character for the comparison to hold.
const QString NorSaveTitle = QStringLiteral("Data er endret og m\u00E5 lagres");

// The table as the operator must see it, typed out apart from the program's own copy.
const std::vector<std::pair<int, const char*>> ExpectedTexts = {
    {0, "Connect"},
    {1, "Start"},
    {2, "Stop"},
    {3, "Ok"},
    {4, "Cancel"},
    {5, "Options"},
    {6, "Exit"},
    {7, "Operator"},
    {8, "Reel"},
    {9, "Quantity"},
    {10, "Time"},
    {11, "Address"},
    {12, "Port"},
    {13, "Client"},
    {14, "Copy"},
    {15, "Lubeline - Remote Server"},
    {16, "Server IP Address"},
    {17, "Max. Clients"},
    {18, "Rav Ederidu Location"},
    {19, "Show log window"},
    {20, "Save"},
    {21, "Close"},
    {22, "Do not change these settings unless you understand them completely"},
    {23, "Connection Settings"},
    {24, "Enter 4 digit P.I.N."},
    {25, "Grade"},
    {26, "Lubeline Remote Client"},
    {27, "Free flow"},
    {28, "Connected to: "},
    {29, "Disconnected from: "},
    {30, " is now logged out."},
    {31, " is now logged in."},
    {32, "A valid PIN is required to dispense."},
    {33, "Are you sure."},
    {34, "Close Connection"},
    {35, "is mandatory."},
    {36, "is invalid."},
    {37, "is queued."},
    {38, "Reel enabled"},
    {39, "Bad Subcode"},
    {40, "Bad Message"},
    {41, "Bad Reel"},
    {42, "Bad Channel"},
    {43, "Bad Prompt 1"},
    {44, "Bad Prompt 2"},
    {45, "Bad Prompt 3"},
    {46, "Bad Prompt 4"},
    {47, "Bad PIN"},
    {48, "Bad Amount"},
    {49, "Bad UOM"},
    {50, "Concurrency Limit Exceed"},
    {51, "Reel Busy"},
    {52, "Reel Busy Timeout"},
    {53, "Invalid"},
    {54, "Permission Denied"},
    {55, "Reel Inactive"},
    {56, "Table Busy"},
    {57, "Keypad refused to acknowledge."},
    {58, "Keypad communication corrupt."},
    {59, "Dispense not started."},
    {60, "PIN search failed"},
    {61, "Invalid Entry : "},
    {62, "Low Stock - "},
    {63, "Out Of Stock - "},
    {64, "Cancelled"},
    {65, "Removed reel from queue: "},
    {66, "Cancelled dispensing on reel: "},
    {67, "Closing"},
    {68, "Disconnect"},
    {69, "Restart"},
    {70, "Restart the server"},
    {71, "Help"},
    {72, "Lock"},
    {73, "Prompt"},
    {74, "Batch"},
    {75, "Required"},
    {76, "Error"},
    {77, "Log In"},
    {78, "Batch Filling"},
    {79, "Status Log"},
    {80, "Back"},
    {81, "Open"},
    {82, "Save As"},
    {83, "Edit"},
    {84, "Add Entry"},
    {85, "Remove Entry"},
    {86, "Retrieved Outlet Map"},
    {87, "Retrieved System Settings"},
    {88, "Retrieved User List"},
    {89, "Fill Log"},
    {90, "Clear All"},
    {91, "Data has changed which requires saving"},
    {92, "Status Message Log"},
    {93, "Transaction Log"},
    {94, "Price"},
    {95, "Re-print"},
    {96, "Transaction"},
    {97, "Waste Full"},
    {98, "Log Out"},
    {99, "Log out in %d seconds, press Esc to abort"},
    {100, "Enter logout period (seconds)"},
    {101, "Automatic Logout Delay"},
    {102, "Wrong PIN: wait %d s"},
    {103, "Connection closed while fills ran: check reel "},
    {104, "Reports may have been lost: check reel "},
    {105, "Stop the fill before removing its entry: reel "},
    {106, "Stop the fill before editing its entry: reel "},
    {107, "Entries of outstanding fills were kept in the queue"},
    {108, "Cannot log out while a fill flows on reel %s"},
    {109, "Log out when the fill on reel %s has ended"},
    {110, "The queue was not saved (%s) and is lost unless it is saved elsewhere. Save it elsewhere?"},
    {111, "Wrong PIN entered at %s (%d in a row)"},
    {112, "PIN entry refused for %d s"},
    {113, "%d wrong PINs since the last login, the first at %s"},
    {114, "Cannot tell which request the server answered: check reel "},
    {115, "The server's answers are told apart again: reel "},
    {116, "Cannot read the file %s: it is no plain file (a folder, a device or a pipe)"},
    {117, "Cannot read the file %s: it is larger than %d MiB, far more than any batch holds"},
};

// Each test starts with no language library loaded; TearDown restores that state and the default
// locale, because SelectLanguage keeps its library loaded between calls and one test changes the
// default locale.
class Texts : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Without this the next test would see the last test's library texts in place of the
        // built-in ones.
        lb::UnloadLanguageForTesting();
        // Undoes QLocale::setDefault from LocaleCodeComesFromTheUsersLocale, which would otherwise
        // change the code picked by any later select with an empty locale code.
        QLocale::setDefault(savedLocale_);
    }

    // Builds the command line as the program would get it, with its name first and the switches
    // after it, because GetSwitchValue skips the first argument.
    static void select(const QString& localeCode, const QStringList& switches, const QString& folder = ProgramDir)
    {
        // Only three fields are given, so the library folder keeps its default;
        // AnInstalledLibraryIsFoundAfterTheProgramFolder passes it explicitly.
        lb::SelectLanguage({QStringList{QStringLiteral("Lb_Clnt")} + switches, localeCode, folder});
    }

private:
    // Taken when the fixture is built, before the test body can change the default.
    QLocale savedLocale_;
};

TEST_F(Texts, BuiltInTableHoldsEveryTextExactly)
{
    // ASSERT rather than EXPECT: with a size mismatch the ids are not 0 to LastTextId in a row,
    // and the loop below would report every later text wrongly.
    ASSERT_EQ(ExpectedTexts.size(), static_cast<size_t>(lb::LastTextId + 1));
    for (const auto& [id, text] : ExpectedTexts) {
        SCOPED_TRACE(id);
        EXPECT_EQ(lb::BuiltInText(id), QString::fromUtf8(text));
        // No library is loaded here, so LookupText must fall back to exactly the built-in text.
        EXPECT_EQ(lb::LookupText(id), QString::fromUtf8(text));
    }
}

TEST_F(Texts, EveryNamedTextIsTheTextItsNameSays)
{
    using lb::TextId;
    // The enum is checked by its names against the texts themselves, so a name bound to the wrong
    // number shows up here even when the numbered table is right.
    const std::vector<std::pair<TextId, const char*>> named = {
        {TextId::Connect, "Connect"},
        {TextId::Start, "Start"},
        {TextId::Stop, "Stop"},
        {TextId::Ok, "Ok"},
        {TextId::Cancel, "Cancel"},
        {TextId::Exit, "Exit"},
        {TextId::Reel, "Reel"},
        {TextId::Quantity, "Quantity"},
        {TextId::Port, "Port"},
        {TextId::Copy, "Copy"},
        {TextId::ServerAddress, "Server IP Address"},
        {TextId::LocatingServer, "Rav Ederidu Location"},
        {TextId::Save, "Save"},
        {TextId::EnterPin, "Enter 4 digit P.I.N."},
        {TextId::Grade, "Grade"},
        {TextId::FreeFlow, "Free flow"},
        {TextId::ConnectedTo, "Connected to: "},
        {TextId::DisconnectedFrom, "Disconnected from: "},
        {TextId::LoggedIn, " is now logged in."},
        {TextId::IsQueued, "is queued."},
        {TextId::BadPin, "Bad PIN"},
        {TextId::ReelInactive, "Reel Inactive"},
        {TextId::RemovedFromQueue, "Removed reel from queue: "},
        {TextId::Help, "Help"},
        {TextId::Required, "Required"},
        {TextId::Error, "Error"},
        {TextId::BatchFilling, "Batch Filling"},
        {TextId::StatusLog, "Status Log"},
        {TextId::Open, "Open"},
        {TextId::Edit, "Edit"},
        {TextId::AddEntry, "Add Entry"},
        {TextId::RemoveEntry, "Remove Entry"},
        {TextId::RetrievedOutletMap, "Retrieved Outlet Map"},
        {TextId::RetrievedSystemSettings, "Retrieved System Settings"},
        {TextId::RetrievedUserList, "Retrieved User List"},
        {TextId::FillLog, "Fill Log"},
        {TextId::ClearAll, "Clear All"},
        {TextId::UnsavedChanges, "Data has changed which requires saving"},
        {TextId::StatusMessageLog, "Status Message Log"},
        {TextId::TransactionLog, "Transaction Log"},
        {TextId::LogOut, "Log Out"},
        {TextId::LogoutCountdown, "Log out in %d seconds, press Esc to abort"},
        {TextId::LogoutPeriodPrompt, "Enter logout period (seconds)"},
        {TextId::LogoutDelayTitle, "Automatic Logout Delay"},
        {TextId::WrongPinWait, "Wrong PIN: wait %d s"},
        {TextId::ClosedWhileFilling, "Connection closed while fills ran: check reel "},
        {TextId::ReportsMayBeLost, "Reports may have been lost: check reel "},
        {TextId::StopBeforeRemoving, "Stop the fill before removing its entry: reel "},
        {TextId::StopBeforeEditing, "Stop the fill before editing its entry: reel "},
        {TextId::OutstandingEntriesKept, "Entries of outstanding fills were kept in the queue"},
        {TextId::CannotLogOutWhileFilling, "Cannot log out while a fill flows on reel %s"},
        {TextId::LogOutWhenFillEnds, "Log out when the fill on reel %s has ended"},
        {TextId::QueueNotSaved,
         "The queue was not saved (%s) and is lost unless it is saved elsewhere. Save it elsewhere?"},
        {TextId::WrongPinEntered, "Wrong PIN entered at %s (%d in a row)"},
        {TextId::PinEntryRefused, "PIN entry refused for %d s"},
        {TextId::WrongPinsSinceLogin, "%d wrong PINs since the last login, the first at %s"},
        {TextId::NotAPlainFile, "Cannot read the file %s: it is no plain file (a folder, a device or a pipe)"},
        {TextId::FileTooLarge, "Cannot read the file %s: it is larger than %d MiB, far more than any batch holds"},
    };
    for (const auto& [id, text] : named) {
        SCOPED_TRACE(text);
        EXPECT_EQ(lb::LookupText(id), QString::fromUtf8(text));
    }
}

// Each %d or %s takes the next value in order; a placeholder with no value left stays as written,
// a value is put in verbatim and never scanned again, and a % not followed by d or s (a blank, the
// end, or %x) is kept and takes no value, as "%x %d" with "2" giving "%x 2" shows.
TEST(FillText, PutsTheValuesInPlaceOfThePlaceholdersInOrder)
{
    const struct {
        QString pattern;
        QStringList values;
        QString filled;
    } cases[] = {
        {"Wrong PIN: wait %d s", {"5"}, "Wrong PIN: wait 5 s"},
        {"at %s (%d in a row)", {"12:00", "3"}, "at 12:00 (3 in a row)"},
        {"%d and %d", {"1"}, "1 and %d"},        // a placeholder without a value stays
        {"no placeholder", {"1"}, "no placeholder"},
        {"%d", {"%s"}, "%s"},                    // a value is not read as a pattern
        {"100% sure %d", {"7"}, "100% sure 7"},
        {"ends in %", {"1"}, "ends in %"},
        {"%x %d", {"2"}, "%x 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lb::fillText(c.pattern, c.values), c.filled) << c.pattern.toStdString();
}

TEST_F(Texts, IdsOutsideTheTableHaveNoText)
{
    // One id below the table, the first past its end, and one far beyond it.
    for (const int id : {-1, lb::LastTextId + 1, 1000}) {
        SCOPED_TRACE(id);
        // An out-of-range id gives an empty string rather than failing.
        EXPECT_EQ(lb::BuiltInText(id), QString());
        EXPECT_EQ(lb::LookupText(id), QString());
    }
}

// Without a library a caption always keeps the design text handed in, whether the id is in the
// table (0, 91) or not (500), and never takes the built-in text.
TEST_F(Texts, WithoutLibraryCaptionsKeepTheirDesignText)
{
    EXPECT_FALSE(lb::LanguageLibraryLoaded());
    EXPECT_EQ(lb::LookupText(28), QStringLiteral("Connected to: "));
    EXPECT_EQ(lb::LookupCaption(0, QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(lb::LookupCaption(91, QStringLiteral("Save Batch Fills")), QStringLiteral("Save Batch Fills"));
    EXPECT_EQ(lb::LookupCaption(500, QStringLiteral("y")), QStringLiteral("y"));
}

struct SwitchCase {
    const char* name;
    // The first element is the program name, which the lookup never examines.
    QStringList arguments;  // program name first
    char letter;
    bool found;
    QString value;
};

// A switch is exactly two characters, a dash or a slash and then the letter in either case, and
// its value is the next argument. Every argument after the program name is examined, even one that
// is another switch's value, and the first match wins.
TEST(SwitchValue, FollowsTheSwitchRule)
{
    const std::vector<SwitchCase> cases = {
        {"dash and capital", {"Lb_Clnt", "-L", "NOR"}, 'L', true, "NOR"},
        {"slash and small letter", {"Lb_Clnt", "/l", "NOB"}, 'L', true, "NOB"},
        {"asked in small letter", {"Lb_Clnt", "-F", "a.xml"}, 'f', true, "a.xml"},
        {"last parameter", {"Lb_Clnt", "-L"}, 'L', false, ""},
        {"missing", {"Lb_Clnt", "-p", "1234"}, 'L', false, ""},
        {"no arguments at all", {}, 'L', false, ""},
        {"letter alone", {"Lb_Clnt", "L", "NOR"}, 'L', false, ""},
        {"one more character", {"Lb_Clnt", "-LN", "NOR"}, 'L', false, ""},
        {"doubled dash", {"Lb_Clnt", "--L", "NOR"}, 'L', false, ""},
        {"backslash", {"Lb_Clnt", "\\L", "NOR"}, 'L', false, ""},
        {"program name is not examined", {"-L", "NOR"}, 'L', false, ""},
        {"first of two counts", {"Lb_Clnt", "-f", "first.xml", "/F", "second.xml"}, 'f', true, "first.xml"},
        {"switch as last parameter after others", {"Lb_Clnt", "-x", "-f"}, 'f', false, ""},
        {"value may look like a switch", {"Lb_Clnt", "-p", "-L", "NOR"}, 'p', true, "-L"},
        {"switch after another's value", {"Lb_Clnt", "-p", "-L", "NOR"}, 'L', true, "NOR"},
        {"empty value", {"Lb_Clnt", "-p", "", "x"}, 'p', true, ""},
        {"value with blanks", {"Lb_Clnt", "-f", "C:\\My Batches\\a b.xml"}, 'f', true, "C:\\My Batches\\a b.xml"},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset so the test proves the out value is overwritten on every call: cleared to empty
        // when the switch is not found, not left stale.
        QString value = QStringLiteral("stale");
        // The letter asked for may differ in case from the one given ("asked in small letter" asks
        // 'f' for "-F").
        EXPECT_EQ(lb::GetSwitchValue(c.arguments, QLatin1Char(c.letter), &value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

struct LanguageCase {
    const char* name;
    QString localeCode;
    QStringList switches;
    // Compared case-sensitively, so the cases also show where the value's case is kept ("nor"
    // stays "nor") and where it is rewritten (nob to NOR).
    QString code;  // what SelectLanguage settles on
    bool loaded;
};

// The -L value wins over the locale code, even when it is empty. "nob" in any case becomes NOR,
// and longer values are cut to three characters. A value of ENG in any case loads no library even
// though one exists. A library without GetString is not used, and a missing library leaves the
// built-in texts.
TEST_F(Texts, SelectLanguageSettlesOnTheCodeAndLoadsItsLibrary)
{
    const std::vector<LanguageCase> cases = {
        {"locale code", "NOR", {}, "NOR", true},
        {"locale nob", "nob", {}, "NOR", true},
        {"locale English", "ENG", {}, "ENG", false},
        {"switch overrides locale", "DEU", {"-L", "NOR"}, "NOR", true},
        {"switch nob", "DEU", {"-L", "nob"}, "NOR", true},
        {"slash, small l, NOB", "DEU", {"/l", "NOB"}, "NOR", true},
        {"first three characters", "DEU", {"-L", "NORWEGIAN"}, "NOR", true},
        {"small letters find the library", "DEU", {"-L", "nor"}, "nor", true},
        {"ENG loads nothing although the library exists", "NOR", {"-L", "ENG"}, "ENG", false},
        {"eng in small letters", "NOR", {"-L", "eng"}, "eng", false},
        {"switch last: locale used", "NOR", {"-L"}, "NOR", true},
        {"two characters", "NOR", {"-L", "NO"}, "NO", false},
        {"not the switch", "DEU", {"-LN", "NOR"}, "DEU", false},
        {"no library of that name", "DEU", {}, "DEU", false},
        {"library without GetString", "DEU", {"-L", "XYZ"}, "XYZ", false},
        {"empty value", "NOR", {"-L", ""}, "", false},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is unloaded between cases, so each SelectLanguage call must drop any library
        // loaded before; the ENG case after a NOR one shows that it does.
        select(c.localeCode, c.switches);
        EXPECT_EQ(lb::SelectedLanguageCode(), c.code);
        EXPECT_EQ(lb::LanguageLibraryLoaded(), c.loaded);
        // Text 28 shows whether the loaded library actually serves the lookups, not just whether
        // the loaded flag is set.
        EXPECT_EQ(lb::LookupText(28), c.loaded ? NorConnected : QStringLiteral("Connected to: "));
    }
}

struct InstalledCase {
    const char* name;
    QString programFolder;
    // Where an installed library is looked for after the program folder.
    QString libraryFolder;
    QString connectedText;  // text 28 as the client then shows it
};

TEST_F(Texts, AnInstalledLibraryIsFoundAfterTheProgramFolder)
{
    // A real folder with no libraries in it, standing for a program or library folder where
    // nothing is found.
    const QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString searchText = QStringLiteral("Tilkoblet (search path): ");
    const std::vector<InstalledCase> cases = {
        {"installed folder alone", empty.path(), SearchDir, searchText},
        {"program folder first", ProgramDir, SearchDir, NorConnected},
        {"neither", empty.path(), empty.path(), QStringLiteral("Connected to: ")},
    };
    for (const InstalledCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments hold only the program name, so the locale code NOR decides, and only the
        // two folders change between the cases.
        lb::SelectLanguage({{QStringLiteral("Lb_Clnt")}, QStringLiteral("NOR"), c.programFolder, c.libraryFolder});
        // "program folder first": both folders hold a NOR library, and the program folder's text
        // wins.
        EXPECT_EQ(lb::LookupText(28), c.connectedText);
    }
}

TEST_F(Texts, LibraryTextsReplaceBuiltInTextsAndCaptions)
{
    select(QStringLiteral("NOR"), {});
    ASSERT_TRUE(lb::LanguageLibraryLoaded());

    EXPECT_EQ(lb::LookupText(28), NorConnected);
    EXPECT_EQ(lb::LookupText(91), NorSaveTitle);  // read in the Windows code page
    // Where the library gives nothing or an empty text, LookupText falls back to the built-in
    // text.
    EXPECT_EQ(lb::LookupText(1), QStringLiteral("Start"));  // the library says nothing
    EXPECT_EQ(lb::LookupText(6), QStringLiteral("Exit"));   // the library says ""
    // A loaded library does not extend the table: an id past LastTextId stays empty.
    EXPECT_EQ(lb::LookupText(lb::LastTextId + 1), QString());

    // The library's text replaces the design text even though it differs from the built-in text
    // for id 0.
    EXPECT_EQ(lb::LookupCaption(0, QStringLiteral("Connect to server")), QStringLiteral("Koble til"));
    EXPECT_EQ(lb::LookupCaption(91, QStringLiteral("Save Batch Fills")), NorSaveTitle);
    // Where the library gives nothing, a caption falls back to its design text "Go", not to the
    // built-in "Start".
    EXPECT_EQ(lb::LookupCaption(1, QStringLiteral("Go")), QStringLiteral("Go"));
    EXPECT_EQ(lb::LookupCaption(6, QStringLiteral("Quit")), QStringLiteral("Quit"));
}

TEST_F(Texts, UnloadingReturnsToBuiltInTexts)
{
    select(QStringLiteral("NOR"), {});
    ASSERT_TRUE(lb::LanguageLibraryLoaded());
    // Called in the test body as well as in TearDown, so unloading twice must be harmless.
    lb::UnloadLanguageForTesting();
    EXPECT_FALSE(lb::LanguageLibraryLoaded());
    EXPECT_EQ(lb::LookupText(28), QStringLiteral("Connected to: "));
    EXPECT_EQ(lb::LookupCaption(0, QStringLiteral("x")), QStringLiteral("x"));
}

// An empty locale code makes SelectLanguage take a three-letter code from the default QLocale.
// English and the C locale both give ENG, and only NOR has a library in the program folder, so
// only it loads.
TEST_F(Texts, LocaleCodeComesFromTheUsersLocale)
{
    const std::vector<std::pair<QLocale, QString>> cases = {
        {QLocale(QLocale::NorwegianBokmal, QLocale::Norway), "NOR"},
        {QLocale(QLocale::German, QLocale::Germany), "DEU"},
        {QLocale(QLocale::French, QLocale::France), "FRA"},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "NLD"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "ENG"},
        {QLocale::c(), "ENG"},
    };
    for (const auto& [locale, code] : cases) {
        SCOPED_TRACE(code.toStdString());
        QLocale::setDefault(locale);
        // The empty string is what makes the locale set just above decide the code.
        select(QString(), {});
        EXPECT_EQ(lb::SelectedLanguageCode(), code);
        EXPECT_EQ(lb::LanguageLibraryLoaded(), code == QStringLiteral("NOR"));
    }
}

// The platform's library search is fixed when a process starts, so it is tried in a
// process of its own with a library path that holds another NOR.
struct ProbeResult {
    // First output line of the probe: the selected code.
    QString code;
    // Second output line, true only when it reads exactly "1".
    bool loaded = false;
    // Third output line: text 28 as the probe looked it up.
    QString connectedText;
};

// Runs the probe with the program folder and the locale code DEU, then the switches, and reads its
// three output lines. Any failure to finish, a nonzero exit or short output is reported as a test
// failure.
ProbeResult runProbe(const QString& folder, bool withSearchPath, const QStringList& switches)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The search path is set or removed, never inherited, so a library path from the test's own
    // environment cannot decide the outcome.
    if (withSearchPath)
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), SearchDir);
    else
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(LB_LANG_PROBE), QStringList{folder, QStringLiteral("DEU")} + switches);
    // Bounded by the shared deadline, so a hung probe fails the test instead of blocking it.
    EXPECT_TRUE(probe.waitForFinished(lbtest::ConditionDeadlineMs)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Short output yields a default result (not loaded, empty strings), so the caller's checks
    // fail too instead of reading past the list.
    if (lines.size() < 3) {
        ADD_FAILURE() << "unexpected probe output";
        return {};
    }
    return {lines[0], lines[1] == QStringLiteral("1"), lines[2]};
}

// The probe's folder is empty in the second and third runs, so only the platform search can find
// NOR. Without the search path the code is still NOR but nothing is loaded.
TEST(LanguageSearch, ProgramFolderFirstThenPlatformSearch)
{
    const ProbeResult fromFolder = runProbe(ProgramDir, true, {"-L", "NOR"});
    EXPECT_TRUE(fromFolder.loaded);
    EXPECT_EQ(fromFolder.connectedText, NorConnected);

    const ProbeResult fromSearch = runProbe(QString(), true, {"-L", "NOR"});
    EXPECT_TRUE(fromSearch.loaded);
    EXPECT_EQ(fromSearch.connectedText, QStringLiteral("Tilkoblet (search path): "));

    const ProbeResult nowhere = runProbe(QString(), false, {"-L", "NOR"});
    EXPECT_EQ(nowhere.code, QStringLiteral("NOR"));
    EXPECT_FALSE(nowhere.loaded);
    EXPECT_EQ(nowhere.connectedText, QStringLiteral("Connected to: "));

    // Even with a NOR library in both places, ENG loads nothing.
    const ProbeResult english = runProbe(ProgramDir, true, {"-L", "ENG"});
    EXPECT_FALSE(english.loaded);
}

}  // namespace
