#pragma once

#include <QString>
#include <QStringList>

namespace lb {

constexpr int LastTextId = 117;

// The texts the client shows, by their number in the language tables. The numbers are
// fixed: every language library and the built-in English table are indexed by them.
enum class TextId : int {
    Connect = 0,
    Start = 1,
    Stop = 2,
    Ok = 3,
    Cancel = 4,
    Exit = 6,
    Reel = 8,
    Quantity = 9,
    Port = 12,
    Copy = 14,
    ServerAddress = 16,
    LocatingServer = 18,
    Save = 20,
    EnterPin = 24,
    Grade = 25,
    FreeFlow = 27,
    ConnectedTo = 28,
    DisconnectedFrom = 29,
    LoggedIn = 31,
    IsQueued = 37,
    BadPin = 47,
    ReelInactive = 55,
    RemovedFromQueue = 65,
    Help = 71,
    Required = 75,
    Error = 76,
    BatchFilling = 78,
    StatusLog = 79,
    Open = 81,
    Edit = 83,
    AddEntry = 84,
    RemoveEntry = 85,
    RetrievedOutletMap = 86,
    RetrievedSystemSettings = 87,
    RetrievedUserList = 88,
    FillLog = 89,
    ClearAll = 90,
    UnsavedChanges = 91,
    StatusMessageLog = 92,
    TransactionLog = 93,
    LogOut = 98,
    LogoutCountdown = 99,
    LogoutPeriodPrompt = 100,
    LogoutDelayTitle = 101,
    WrongPinWait = 102,
    ClosedWhileFilling = 103,
    ReportsMayBeLost = 104,
    StopBeforeRemoving = 105,
    StopBeforeEditing = 106,
    OutstandingEntriesKept = 107,
    CannotLogOutWhileFilling = 108,
    LogOutWhenFillEnds = 109,
    QueueNotSaved = 110,
    WrongPinEntered = 111,
    PinEntryRefused = 112,
    WrongPinsSinceLogin = 113,
    FillOwnerUndecided = 114,
    FillOwnerSettled = 115,
    NotAPlainFile = 116,
    FileTooLarge = 117,
};

// The built-in English text of an id; empty for an id without one.
QString BuiltInText(int id);

// The pattern with `value` in place of the first `placeholder` ("%d", "%s"): a language
// library's text is used as plain text, never as a format.
QString placeFirst(const QString& pattern, const QString& placeholder, const QString& value);

// Language library first (when loaded and non-empty), else the built-in text. The
// number form serves whoever walks the whole table.
QString LookupText(int id);
inline QString LookupText(TextId id) { return LookupText(static_cast<int>(id)); }
// Language library first (when loaded and non-empty), else the fallback; the built-in
// table is not consulted.
QString LookupCaption(int id, const QString& fallback);
inline QString LookupCaption(TextId id, const QString& fallback) { return LookupCaption(static_cast<int>(id), fallback); }

// The pattern with each "%d" or "%s" replaced by the next value, in order; placeholders
// beyond the values stay as they are.
QString fillText(const QString& pattern, const QStringList& values);

// Whether the parameter is "-" or "/" plus exactly the letter (either case).
bool IsSwitch(const QString& parameter, QChar letter);

// The value after the first parameter that is "-" or "/" plus exactly the letter (either
// case). `arguments` includes the program's own name first. Returns false (value empty)
// when the switch is missing or is the last parameter.
bool GetSwitchValue(const QStringList& arguments, QChar letter, QString* value);

// Chooses the language once at start-up: the locale's three-letter code, overridden by
// the switch L; "nob" becomes "NOR"; "ENG" loads nothing; otherwise the shared library
// named by the code is loaded (program folder first, then the installed library folder,
// then the platform's search) and its export GetString is used.
struct LanguageEnvironment {
    QStringList arguments;
    QString localeCode;     // three-letter ISO 639-2 code of the user's locale; empty: from QLocale
    QString programFolder;  // empty: the application's folder
    QString libraryFolder = {};  // the installed language libraries, after the program folder
};
void SelectLanguage(const LanguageEnvironment& environment);
QString SelectedLanguageCode();   // the code that SelectLanguage settled on
bool LanguageLibraryLoaded();
void UnloadLanguageForTesting();  // back to "no language library"

}  // namespace lb
