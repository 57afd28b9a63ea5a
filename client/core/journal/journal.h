#pragma once

// The dispense journal on disk: one CSV file a month and workstation,
// Journal-YYYY-MM-<computer>.csv, in a given folder, UTF-8 with a byte-order mark and a
// header line. Every line ends with its Chain (see journalchain.h): the first line of a
// file follows the newest earlier file of the workstation beside it. Each record goes out
// in one write and is synced to the disk (fsync; _commit on Windows) before append()
// returns, so a crash loses at most the record being written. A record cut off that way
// is set aside into Journal-YYYY-MM-<computer>.csv.cut when the file is next opened, with
// a notice. A file of that name without the Chain column is not this program's: it is
// never written into.

#include "client/core/journal/journalrecord.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace lb {

class Journal {
public:
    // `computer` names the workstation's files; `now` is the wall clock, it picks the
    // month's file and stamps each record.
    Journal(QString folder, QString computer, std::function<QDateTime()> now);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    static QString fileName(QDate month, const QString& computer);  // Journal-YYYY-MM-<computer>.csv

    // Opens the current month's file now (repairing it), as the program does at start.
    // Returns the error text, empty on success.
    QString open();

    // Appends one record (its time set from the clock when it has none). Returns the
    // error text when the record could not be written, empty on success; the journal
    // tries again with the next record.
    QString append(JournalRecord record);

    // A new file's first bytes: the byte-order mark and the header line with its Chain.
    static QByteArray fileHeader();

    // The record's line in UTF-8 as the journal writes it: its fields, then its Chain
    // following `previous`, which becomes the line's Chain; ended by CR LF.
    static QByteArray chainedLine(const JournalRecord& record, std::string& previous);

    // What opening the files reported (a cut last line set aside), taken once.
    QStringList takeNotices();

    QString folder() const { return folder_; }
    QString currentPath() const;  // the file open now, empty when none

private:
    QString openFor(QDate month);
    void close();
    std::string previousChain(QDate month) const;

    QString folder_;
    QString computer_;
    std::string lastChain_;  // of the last line written to the open file
    std::function<QDateTime()> now_;
    QDate month_;     // month of the open file
    int fd_ = -1;
    bool needsRepair_ = false;  // a failed write may have left part of a record behind
    QStringList notices_;
};

}  // namespace lb
