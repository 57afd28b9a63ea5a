// langgen: turns a language table into the source of its language library, at build time.
// Usage: langgen <table.tsv> <library.cpp>
// A table with a missing id, a doubled one or a character that Windows-1252 lacks stops
// the build with every fault listed, and nothing is written.
#include "client/core/texts.h"
#include "tools/langgen/langtable.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: langgen <table.tsv> <library.cpp>\n", stderr);
        return 2;
    }
    const QString tablePath = QString::fromLocal8Bit(argv[1]);
    const QString sourcePath = QString::fromLocal8Bit(argv[2]);

    QFile tableFile(tablePath);
    if (!tableFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot be read: %s\n", argv[1], qPrintable(tableFile.errorString()));
        return 1;
    }
    const lb::langtable::Table table = lb::langtable::parse(tableFile.readAll(), lb::LastTextId);
    if (!table.errors.isEmpty()) {
        for (const QString& error : table.errors)
            std::fprintf(stderr, "%s: %s\n", argv[1], error.toUtf8().constData());
        return 1;
    }

    QSaveFile source(sourcePath);
    if (!source.open(QIODevice::WriteOnly) ||
        source.write(lb::langtable::librarySource(table.texts, QFileInfo(tablePath).fileName())) < 0 ||
        !source.commit()) {
        std::fprintf(stderr, "%s: cannot be written: %s\n", argv[2], qPrintable(source.errorString()));
        return 1;
    }
    return 0;
}
