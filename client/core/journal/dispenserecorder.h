#pragma once

// Writes the server's dispense records into the dispense journal, with what the client
// knows of each: the fill it belongs to (as it was when the operator pressed Start), the
// prompt titles and the units. The operator's PIN never reaches the file.
//
// A journal error is handed back to be shown once: the same error again is not shown
// again until a record has been written in between. With the journal off (or not
// opened) nothing is written and no error comes back.

#include "client/core/connection/protocol.h"
#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillbook.h"
#include "client/core/journal/dispensejournal.h"
#include "client/core/journal/journal.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lb {

class DispenseRecorder {
public:
    using Report = std::function<void(const QString&)>;
    // now: the wall clock of the records; postStatus: the journal's notices and the
    // error opening it; reportError: an error reading the system settings.
    DispenseRecorder(std::function<QDateTime()> now, Report postStatus, Report reportError);
    ~DispenseRecorder();

    // Opens the journal the settings ask for (none when it is off); what it had to repair
    // and an error opening it are posted.
    void open(const JournalSettings& settings, const QString& computerName);

    // The journal file being written, empty when the journal is off or cannot be written.
    QString path() const;

    // Appends the dispense record of the report; `reel` is its reel (none: unreadable),
    // `fill` the fill it belongs to (none: not started here; "owner uncertain" when the
    // fill says another workstation may own it). The error text to show
    // now; empty when written or when that error was shown already.
    QString record(const protocol::DecodedMessage& report, std::optional<qint32> reel,
                   const std::optional<Fill>& fill, const QString& computerName, const QString& units,
                   const DataSet& systemSettings);

private:
    std::function<QDateTime()> now_;
    Report postStatus_;
    Report reportError_;
    std::unique_ptr<Journal> journal_;  // null: the journal is off
    QString journalErrorShown_;  // already shown; cleared when a record is written again
};

}  // namespace lb
