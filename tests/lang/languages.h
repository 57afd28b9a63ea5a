#pragma once

// The languages the build makes, as the tests know them: every table of client/lang read
// with the build's own table reader, and its library beside the program.

#include "client/core/texts.h"
#include "tests/dispensing/printqstring.h"
#include "tools/langgen/langtable.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace lbtest {

struct Language {
    QString code;       // DEU: the library's name and the value of the switch L
    QStringList texts;  // by id, from the table
};

inline QString languageFolder() { return QStringLiteral(LB_LANGUAGE_DIR); }

inline std::vector<Language> builtLanguages()
{
    std::vector<Language> languages;
    const QDir tables(QStringLiteral(LB_LANGUAGE_TABLES));
    for (const QString& name : tables.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name)) {
        QFile file(tables.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const lb::langtable::Table table = lb::langtable::parse(file.readAll(), lb::LastTextId);
        EXPECT_TRUE(table.errors.isEmpty()) << name.toStdString() << ": " << table.errors.join('\n').toStdString();
        languages.push_back({name.section(QLatin1Char('.'), 0, 0).toUpper(), table.texts});
    }
    return languages;
}

inline Language builtLanguage(const QString& code)
{
    for (Language& language : builtLanguages())
        if (language.code == code)
            return language;
    ADD_FAILURE() << "no table for " << code.toStdString();
    return {code, QStringList(lb::LastTextId + 1)};
}

}  // namespace lbtest
