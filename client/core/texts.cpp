/*
 * Supplies the client's display texts: a built-in English table indexed by id, optionally
 * overridden by the GetString export of a language library chosen at start-up. SelectLanguage
 * settles a three-letter code from the locale or the L switch, searches the given folders and then
 * the platform's search for a library of that name, and keeps it with its resolved function in one
 * function-local static state. LookupText and LookupCaption read that state on every call.
 * SelectLanguage first calls UnloadLanguageForTesting, so a later selection replaces an earlier
 * one; fillText and placeFirst substitute values as plain text.
 */
#include "client/core/texts.h"

#include "client/core/connection/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLocale>

#include <array>
#include <memory>

namespace lb {

namespace {

// The built-in English texts, by id. Blanks at either end belong to the texts: they are
// joined to names and numbers as they stand.
constexpr std::array<const char16_t*, LastTextId + 1> BuiltInTexts = {
    u"Connect",  // 0
    u"Start",  // 1
    u"Stop",  // 2
    u"Ok",  // 3
    u"Cancel",  // 4
    u"Options",  // 5
    u"Exit",  // 6
    u"Operator",  // 7
    u"Reel",  // 8
    u"Quantity",  // 9
    u"Time",  // 10
    u"Address",  // 11
    u"Port",  // 12
    u"Client",  // 13
    u"Copy",  // 14
    u"Lubeline - Remote Server",  // 15
    u"Server IP Address",  // 16
    u"Max. Clients",  // 17
    u"Rav Ederidu Location",  // 18
    u"Show log window",  // 19
    u"Save",  // 20
    u"Close",  // 21
    u"Do not change these settings unless you understand them completely",  // 22
    u"Connection Settings",  // 23
    u"Enter 4 digit P.I.N.",  // 24
    u"Grade",  // 25
    u"Lubeline Remote Client",  // 26
    u"Free flow",  // 27
    u"Connected to: ",  // 28
    u"Disconnected from: ",  // 29
    u" is now logged out.",  // 30
    u" is now logged in.",  // 31
    u"A valid PIN is required to dispense.",  // 32
    u"Are you sure.",  // 33
    u"Close Connection",  // 34
    u"is mandatory.",  // 35
    u"is invalid.",  // 36
    u"is queued.",  // 37
    u"Reel enabled",  // 38
    u"Bad Subcode",  // 39
    u"Bad Message",  // 40
    u"Bad Reel",  // 41
    u"Bad Channel",  // 42
    u"Bad Prompt 1",  // 43
    u"Bad Prompt 2",  // 44
    u"Bad Prompt 3",  // 45
    u"Bad Prompt 4",  // 46
    u"Bad PIN",  // 47
    u"Bad Amount",  // 48
    u"Bad UOM",  // 49
    u"Concurrency Limit Exceed",  // 50
    u"Reel Busy",  // 51
    u"Reel Busy Timeout",  // 52
    u"Invalid",  // 53
    u"Permission Denied",  // 54
    u"Reel Inactive",  // 55
    u"Table Busy",  // 56
    u"Keypad refused to acknowledge.",  // 57
    u"Keypad communication corrupt.",  // 58
    u"Dispense not started.",  // 59
    u"PIN search failed",  // 60
    u"Invalid Entry : ",  // 61
    u"Low Stock - ",  // 62
    u"Out Of Stock - ",  // 63
    u"Cancelled",  // 64
    u"Removed reel from queue: ",  // 65
    u"Cancelled dispensing on reel: ",  // 66
    u"Closing",  // 67
    u"Disconnect",  // 68
    u"Restart",  // 69
    u"Restart the server",  // 70
    u"Help",  // 71
    u"Lock",  // 72
    u"Prompt",  // 73
    u"Batch",  // 74
    u"Required",  // 75
    u"Error",  // 76
    u"Log In",  // 77
    u"Batch Filling",  // 78
    u"Status Log",  // 79
    u"Back",  // 80
    u"Open",  // 81
    u"Save As",  // 82
    u"Edit",  // 83
    u"Add Entry",  // 84
    u"Remove Entry",  // 85
    u"Retrieved Outlet Map",  // 86
    u"Retrieved System Settings",  // 87
    u"Retrieved User List",  // 88
    u"Fill Log",  // 89
    u"Clear All",  // 90
    u"Data has changed which requires saving",  // 91
    u"Status Message Log",  // 92
    u"Transaction Log",  // 93
    u"Price",  // 94
    u"Re-print",  // 95
    u"Transaction",  // 96
    u"Waste Full",  // 97
    u"Log Out",  // 98
    u"Log out in %d seconds, press Esc to abort",  // 99
    u"Enter logout period (seconds)",  // 100
    u"Automatic Logout Delay",  // 101
    u"Wrong PIN: wait %d s",  // 102
    u"Connection closed while fills ran: check reel ",  // 103
    u"Reports may have been lost: check reel ",  // 104
    u"Stop the fill before removing its entry: reel ",  // 105
    u"Stop the fill before editing its entry: reel ",  // 106
    u"Entries of outstanding fills were kept in the queue",  // 107
    u"Cannot log out while a fill flows on reel %s",  // 108
    u"Log out when the fill on reel %s has ended",  // 109
    u"The queue was not saved (%s) and is lost unless it is saved elsewhere. Save it elsewhere?",  // 110
    u"Wrong PIN entered at %s (%d in a row)",  // 111
    u"PIN entry refused for %d s",  // 112
    u"%d wrong PINs since the last login, the first at %s",  // 113
    u"Cannot tell which request the server answered: check reel ",  // 114
    u"The server's answers are told apart again: reel ",  // 115
    u"Cannot read the file %s: it is no plain file (a folder, a device or a pipe)",  // 116
    u"Cannot read the file %s: it is larger than %d MiB, far more than any batch holds",  // 117
};

using GetStringFunction = const char* (*)(int);

// getString points into the loaded library, so the two are set together only after resolving
// succeeded and the pointer is cleared before the library is unloaded; code is kept even when no
// library was loaded.
struct LanguageState {
    std::unique_ptr<QLibrary> library;
    GetStringFunction getString = nullptr;
    QString code;
};

// A function-local static, built on first use, so lookups before any SelectLanguage see no library
// and fall back.
LanguageState& language()
{
    static LanguageState state;
    return state;
}

// What the language library says for an id, copied at once; empty when it says nothing.
QString libraryText(int id)
{
    // Null while no library is loaded, which makes every lookup fall back.
    const GetStringFunction getString = language().getString;
    if (!getString)
        return {};
    const char* text = getString(id);
    if (!text)
        return {};
    // QByteArray copies the bytes up to the first NUL at once, so the result does not depend on
    // memory owned by the library.
    return protocol::decodeText(QByteArray(text));
}

QString localeLanguageCode(const QString& injected)
{
    // An injected code is used as given, only upper-cased: "deu" becomes "DEU".
    if (!injected.isEmpty())
        return injected.toUpper();
    const QLocale::Language lang = QLocale().language();
    // The C locale and AnyLanguage name no language, so English is assumed.
    if (lang == QLocale::C || lang == QLocale::AnyLanguage)
        return QStringLiteral("ENG");
    // The terminology form of the three-letter code is the one Windows abbreviates
    // languages by (DEU, FRA, NLD), and so the one language libraries are named after;
    // the bibliographic form (GER, FRE, DUT) names none of them.
    QString code = QLocale::languageToCode(lang, QLocale::ISO639Part2T);
    // Only when no terminology form exists is the bibliographic one tried; with neither, English.
    if (code.isEmpty())
        code = QLocale::languageToCode(lang, QLocale::ISO639Part2B);
    return code.isEmpty() ? QStringLiteral("ENG") : code.toUpper();
}

// A language code names a file in the program's folder; one that could reach elsewhere
// (a path, a drive) is no language name.
bool isPlainName(const QString& code)
{
    // A dot is refused as well, so neither ".." nor an extension can be given; "DEU" passes,
    // "..\X" fails at its first character.
    for (const QChar c : code)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('.') ||
            c.unicode() < 32)
            return false;
    // An empty code is no name either.
    return !code.isEmpty();
}

std::unique_ptr<QLibrary> loadLibrary(const QString& name)
{
    auto library = std::make_unique<QLibrary>(name);
    // A library that fails to load is destroyed here, so the caller simply goes on to the next
    // candidate.
    if (!library->load())
        return nullptr;
    return library;
}

// The given folders in order (the program's, then the installed one), then the platform's
// own search. Installations name their libraries in capitals on a file system that
// ignores case, so the capital spelling is tried as well.
std::unique_ptr<QLibrary> findLanguageLibrary(const QString& code, const QStringList& folders)
{
    // "deu" gives the names "deu" and "DEU"; "DEU" is tried only once.
    QStringList names{code};
    if (code.toUpper() != code)
        names << code.toUpper();
    QStringList candidates;
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            for (const QString& name : names)
                candidates << QDir(folder).filePath(name);
    // For "deu" and folders A and B the order is A/deu, A/DEU, B/deu, B/DEU, then the bare names
    // for the platform's search; the first that loads wins.
    candidates << names;
    for (const QString& candidate : candidates)
        if (auto library = loadLibrary(candidate))
            return library;
    return nullptr;
}

}  // namespace

QString placeFirst(const QString& pattern, const QString& placeholder, const QString& value)
{
    QString text = pattern;
    const qsizetype at = text.indexOf(placeholder);
    // Only the first occurrence is replaced; without one the pattern is returned unchanged, e.g.
    // placeFirst("reel %s", "%s", "3") gives "reel 3".
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
    return text;
}

QString BuiltInText(int id)
{
    // The table has LastTextId + 1 entries, so every id from 0 to LastTextId indexes a text.
    if (id < 0 || id > LastTextId)
        return {};
    return QString::fromUtf16(BuiltInTexts[static_cast<size_t>(id)]);
}

QString fillText(const QString& pattern, const QStringList& values)
{
    QString text;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A "%" at the end or before any other character is copied as it stands.
        const bool placeholder = pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() &&
                                 (pattern[i + 1] == QLatin1Char('d') || pattern[i + 1] == QLatin1Char('s'));
        if (placeholder && next < values.size()) {
            // Values are inserted verbatim and not scanned again, so a value holding "%s" stays as
            // it is; ("%d of %d", {"2"}) gives "2 of %d".
            text += values[next++];
            // Skips the placeholder's letter.
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

QString LookupText(int id)
{
    const QString text = libraryText(id);
    // An empty library text counts as no text.
    return text.isEmpty() ? BuiltInText(id) : text;
}

QString LookupCaption(int id, const QString& fallback)
{
    const QString text = libraryText(id);
    return text.isEmpty() ? fallback : text;
}

bool IsSwitch(const QString& parameter, QChar letter)
{
    // Exactly two characters: "-L" and "/l" match 'L', "-LX" does not.
    return parameter.size() == 2 && (parameter[0] == QLatin1Char('-') || parameter[0] == QLatin1Char('/')) &&
           parameter[1].toCaseFolded() == letter.toCaseFolded();
}

bool GetSwitchValue(const QStringList& arguments, QChar letter, QString* value)
{
    if (value)
        value->clear();
    // Index 0 is the program's name; the first matching switch decides, even when it is the last
    // parameter and so yields false.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!IsSwitch(arguments[i], letter))
            continue;
        if (i + 1 >= arguments.size())
            return false;
        if (value)
            *value = arguments[i + 1];
        return true;
    }
    return false;
}

void SelectLanguage(const LanguageEnvironment& environment)
{
    // Cleared first, so a selection that loads nothing leaves no earlier library in place.
    UnloadLanguageForTesting();
    LanguageState& state = language();

    QString code = localeLanguageCode(environment.localeCode);
    QString switchValue;
    if (GetSwitchValue(environment.arguments, QLatin1Char('L'), &switchValue))
        code = switchValue.left(3);
    if (code.compare(QLatin1String("nob"), Qt::CaseInsensitive) == 0)
        code = QStringLiteral("NOR");
    state.code = code;
    // The code is recorded before these checks, so SelectedLanguageCode reports it even when
    // nothing is loaded.
    if (code.compare(QLatin1String("ENG"), Qt::CaseInsensitive) == 0 || !isPlainName(code))
        return;

    QString folder = environment.programFolder;
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    auto library = findLanguageLibrary(code, {folder, environment.libraryFolder});
    if (!library)
        return;
    // A library without the export is unloaded at once and the state stays without a library.
    const auto getString = reinterpret_cast<GetStringFunction>(library->resolve("GetString"));
    if (!getString) {
        library->unload();
        return;
    }
    state.library = std::move(library);
    state.getString = getString;
}

QString SelectedLanguageCode() { return language().code; }

bool LanguageLibraryLoaded() { return language().getString != nullptr; }

void UnloadLanguageForTesting()
{
    LanguageState& state = language();
    // The pointer goes first, so no lookup calls into a library being unloaded.
    state.getString = nullptr;
    if (state.library)
        state.library->unload();
    state.library.reset();
    state.code.clear();
}

}  // namespace lb
