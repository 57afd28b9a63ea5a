#pragma once

#include <QString>
#include <QStringList>

namespace lb {

constexpr int LastTextId = 113;

// The built-in English text of an id; empty for an id without one.
QString BuiltInText(int id);

// The pattern with `value` in place of the first `placeholder` ("%d", "%s"): a language
// library's text is used as plain text, never as a format.
QString placeFirst(const QString& pattern, const QString& placeholder, const QString& value);

// Language library first (when loaded and non-empty), else the built-in text.
QString LookupText(int id);
// Language library first (when loaded and non-empty), else the fallback; the built-in
// table is not consulted.
QString LookupCaption(int id, const QString& fallback);

// The pattern with each "%d" or "%s" replaced by the next value, in order; placeholders
// beyond the values stay as they are.
QString fillText(const QString& pattern, const QStringList& values);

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
