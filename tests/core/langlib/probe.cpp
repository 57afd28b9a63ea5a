// Chooses the language as the client does at start-up and prints the outcome, one item a
// line: the language code, 1 or 0 for "a library was loaded", and text 28.
// Usage: lblangprobe <program folder or ""> <locale code> [client arguments...]
#include "client/core/texts.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: lblangprobe <program folder> <locale code> [arguments...]\n", stderr);
        return 2;
    }
    lb::LanguageEnvironment environment;
    environment.programFolder = QString::fromLocal8Bit(argv[1]);
    environment.localeCode = QString::fromLocal8Bit(argv[2]);
    environment.arguments << QStringLiteral("Lb_Clnt");
    for (int i = 3; i < argc; ++i)
        environment.arguments << QString::fromLocal8Bit(argv[i]);
    lb::SelectLanguage(environment);
    std::printf("%s\n%d\n%s\n", lb::SelectedLanguageCode().toUtf8().constData(), lb::LanguageLibraryLoaded() ? 1 : 0,
                lb::LookupText(28).toUtf8().constData());
    return 0;
}
