#pragma once

// The dispense journal on disk: one CSV file a month, Journal-YYYY-MM.csv, in a given
// folder, UTF-8 with a byte-order mark and a header line. Each record goes out in one
// write and is synced to the disk (fsync; _commit on Windows) before append() returns,
// so a crash loses at most the record being written. A record cut off that way is set
// aside into Journal-YYYY-MM.csv.cut when the file is next opened, with a notice.

#include "client/core/journalrecord.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace lb {

class Journal {
public:
    // `now` is the wall clock; it picks the month's file and stamps each record.
    Journal(QString folder, std::function<QDateTime()> now);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    static QString fileName(QDate month);  // Journal-YYYY-MM.csv

    // Opens the current month's file now (repairing it), as the program does at start.
    // Returns the error text, empty on success.
    QString open();

    // Appends one record (its time set from the clock when it has none). Returns the
    // error text when the record could not be written, empty on success; the journal
    // tries again with the next record.
    QString append(JournalRecord record);

    // What opening the files reported (a cut last line set aside), taken once.
    QStringList takeNotices();

    QString folder() const { return folder_; }
    QString currentPath() const;  // the file open now, empty when none

private:
    QString openFor(QDate month);
    void close();

    QString folder_;
    std::function<QDateTime()> now_;
    QDate month_;     // month of the open file
    int fd_ = -1;
    bool needsRepair_ = false;  // a failed write may have left part of a record behind
    QStringList notices_;
};

}  // namespace lb
