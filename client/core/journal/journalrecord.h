#pragma once

// One line of the dispense journal, built from plain values: no files, no data sets.
// The journal is a CSV file (RFC 4180: fields with commas, quotes or line ends are
// quoted, quotes doubled, each record ended by CR LF) that a spreadsheet opens as it is.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace lb {

// What the queue entry whose fill is running on the reel adds to a dispense record.
struct JournalEntryFields {
    QString grade;
    QString requestedQuantity;   // the entry's quantity, "." as decimal point
    bool freeFlow = false;
    std::array<QString, 4> prompts;  // P1 to P4
    QDateTime startTime;         // invalid when the entry has none
    QDateTime finishTime;
};

struct JournalRecord {
    QDateTime when;            // local time of receipt; the journal sets it when invalid
    QString computerName;
    QString operatorName;
    QString reel;              // as received
    QString quantity;          // exactly as the server sent it
    QString units;
    std::array<QString, 4> promptTitles;  // Prompt1 to Prompt4 of the system settings
    std::optional<JournalEntryFields> entry;  // the fill's, as at its Start; empty: no fill of this client
    QString batchFile;         // the batch file's name, without its folder
    bool unreadable = false;   // the dispense record could not be read
    bool notStartedHere = false;  // no fill of this client was on the reel
    bool ownerUncertain = false;  // a fill of this client may own it, or another workstation's
    QString received;          // the record as received, kept for an unreadable one
};

// The header line (without its line end) and the number of fields of every line.
QString journalHeader();
int journalFieldCount();

// A field as CSV writes it: quoted when it holds a comma, a quote, CR or LF, or starts or
// ends with a blank; inner quotes doubled.
QString csvField(const QString& text);

// ISO 8601 local date and time with its offset, e.g. 2026-03-01T00:00:05+01:00; empty
// for an invalid time.
QString isoLocalTime(const QDateTime& when);

// The record's line in UTF-8, ended by CR LF.
QByteArray journalLine(const JournalRecord& record);

}  // namespace lb
