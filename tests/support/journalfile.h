#pragma once

// Reads a dispense journal back for a test: every record after the header, each as its
// fields by column name (the record's columns, then its Chain). A record that does not
// read whole fails the test, as does a header that is not the client's.

#include "client/core/journal/csvscan.h"
#include "client/core/journal/journalrecord.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace lbtest {

// A file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces a file's bytes (a test's edit of a journal).
inline void replaceFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using JournalLine = QMap<QString, QString>;

inline QList<JournalLine> readJournal(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
    const QStringList header = (lb::journalHeader() + QStringLiteral(",Chain")).split(QLatin1Char(','));
    QList<JournalLine> all;
    lb::csv::Record record;
    const char* at = bytes.constData() + 3;
    const char* end = bytes.constData() + bytes.size();
    const char* next = at;
    bool first = true;
    while (at < end) {
        const lb::csv::Scan scan = lb::csv::scanRecord(at, end, record, next);
        EXPECT_EQ(scan, lb::csv::Scan::Record) << path.toStdString() << " at byte " << (at - bytes.constData());
        EXPECT_EQ(record.fields.size(), size_t(header.size())) << path.toStdString();
        if (scan != lb::csv::Scan::Record)
            break;
        if (!first) {
            JournalLine fields;
            for (qsizetype i = 0; i < header.size() && i < qsizetype(record.fields.size()); ++i)
                fields[header[i]] = QString::fromUtf8(record.fields[size_t(i)].data(), qsizetype(record.fields[size_t(i)].size()));
            all << fields;
        }
        first = false;
        at = next;
    }
    return all;
}

}  // namespace lbtest
