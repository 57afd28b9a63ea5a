#include "client/core/journal/dispenserecorder.h"

#include "client/core/clock.h"
#include "client/core/guarded.h"

namespace lb {

DispenseRecorder::DispenseRecorder(std::function<QDateTime()> now, Report postStatus, Report reportError)
    : now_(std::move(now)), postStatus_(std::move(postStatus)), reportError_(std::move(reportError))
{
}

DispenseRecorder::~DispenseRecorder() = default;

void DispenseRecorder::open(const JournalSettings& settings, const QString& computerName)
{
    journal_.reset();
    if (!settings.enabled)
        return;
    journal_ = std::make_unique<Journal>(settings.folder, computerName, [this] { return now_(); });
    const QString error = journal_->open();
    for (const QString& notice : journal_->takeNotices())
        postStatus_(notice);
    // Posted for the status log; the main window's status line is not there yet at
    // start, so the first record that fails to be written shows it again.
    if (!error.isEmpty())
        postStatus_(error);
}

QString DispenseRecorder::path() const
{
    return journal_ ? journal_->currentPath() : QString();
}

QString DispenseRecorder::record(const protocol::DecodedMessage& m, std::optional<qint32> reel,
                                 const std::optional<Fill>& fill, const QString& computerName, const QString& units,
                                 const DataSet& systemSettings)
{
    if (!journal_)
        return {};
    JournalRecord record;
    record.when = now_();
    record.computerName = computerName;
    record.reel = m.reelValue;
    record.quantity = m.qtyValue;
    record.units = units;
    runGuarded(reportError_, [&] { record.promptTitles = promptTitles(systemSettings); });
    if (!reel) {
        record.unreadable = true;
        // The operator's PIN stays out of every file the client writes.
        record.received = protocol::withoutCommaListItems(m.text, QStringLiteral("PIN"));
    } else if (fill) {
        // As it was when the operator pressed Start, whoever is logged in now; the fields
        // of the oldest fill of ours that may own it when another workstation may too.
        record.ownerUncertain = fill->ownerUncertain;
        record.operatorName = fill->record.operatorName;
        record.batchFile = fill->record.batchFile;
        record.entry = fillEntryFields(fill->record, now_(), msSinceStart());
    } else {
        record.notStartedHere = true;
    }
    const QString error = journal_->append(record);
    if (error.isEmpty()) {
        journalErrorShown_.clear();
        return {};
    }
    if (error == journalErrorShown_)
        return {};
    journalErrorShown_ = error;
    return error;
}

}  // namespace lb
