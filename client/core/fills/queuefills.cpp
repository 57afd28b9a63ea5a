#include "client/core/fills/queuefills.h"

#include "client/core/clock.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/texts.h"

#include <memory>
#include <optional>

namespace lb {

QueueFills::QueueFills(DataSet* const& queue, QStringList& activeReels, bool& fillStateChanged, Post postStatus)
    : queue_(queue), activeReels_(activeReels), fillStateChanged_(fillStateChanged),
      postStatus_(std::move(postStatus))
{
}

void QueueFills::change(const std::function<void(FillBook&)>& edit)
{
    try {
        edit(book_);
    } catch (...) {
        syncActiveReels();
        throw;
    }
    syncActiveReels();
}

void QueueFills::request(int reel, RecordId entry, FillRecord record)
{
    book_.request(reel, entry, std::move(record));
    syncActiveReels();
}

void QueueFills::answer(bool started)
{
    // The report belongs to the one request that owes its answer, not to whatever
    // entry is selected now; with none or several owing, no entry is stamped.
    protocol::DecodedMessage report;
    report.kind = protocol::MessageKind::FillReport;
    report.subCode = QLatin1Char(started ? protocol::FillReportCode::Started : protocol::FillReportCode::NotStarted);
    const std::optional<Fill> fill = applyFillReport(book_, report, msSinceStart()).answered;
    if (fill && fill->record.startMs) {
        if (fill->state == FillState::Started || fill->state == FillState::Refused) {
            editEntry(fill->entry, [&](DataSetCursor& e) {
                e.edit();
                e.setValue(QueueField::StartTime, static_cast<qint32>(*fill->record.startMs));
                e.setValue(QueueField::Started, started);
            });
        }
    }
    syncActiveReels();
}

FillReportEffect QueueFills::apply(const protocol::DecodedMessage& report)
{
    return applyFillReport(book_, report, msSinceStart());
}

void QueueFills::finishEntries(const std::vector<Fill>& ended, bool stamp)
{
    for (const Fill& fill : ended) {
        if (!fill.started || fill.entry == 0)
            continue;
        editEntry(fill.entry, [&](DataSetCursor& e) {
            if (e.value(QueueField::Finished).toBool())
                return;
            e.edit();
            if (stamp)
                e.setValue(QueueField::FinishTime, static_cast<qint32>(*fill.record.finishMs));
            e.setValue(QueueField::Finished, true);
        });
    }
    syncActiveReels();
}

void QueueFills::stopped(int reel)
{
    finishEntries(book_.stopped(reel, msSinceStart()), true);
}

void QueueFills::connectionClosed()
{
    // The reels stay active (they may still flow), now unknown: the operator is told to
    // check them, and Stop or a report naming the reel clears them.
    checkReels(book_.connectionClosed(), TextId::ClosedWhileFilling);
}

void QueueFills::reportsMayBeLost()
{
    checkReels(book_.reportsMayBeLost(), TextId::ReportsMayBeLost);
}

void QueueFills::clear()
{
    book_.clear();
    syncActiveReels();
}

// The fills changed: ActiveReels follows them. (The flag is the reports' to raise: a
// request going out must not end the grid's hold before its answer.)
void QueueFills::syncActiveReels()
{
    activeReels_ = book_.activeReels();
}

// Tells the operator which reels may still be flowing.
void QueueFills::checkReels(const QList<int>& reels, TextId textId)
{
    if (reels.isEmpty())
        return;
    QStringList numbers;
    for (int reel : reels)
        numbers << QString::number(reel);
    postStatus_(LookupText(textId) + numbers.join(QStringLiteral(", ")));
    syncActiveReels();
    fillStateChanged_ = true;  // the entries are drawn unknown
}

// Edits the entry with that identity on a second cursor, so the operator's current
// entry stays where it is; an entry removed meanwhile is left alone.
template <class F>
void QueueFills::editEntry(RecordId entry, F&& change)
{
    const std::unique_ptr<DataSetCursor> cursor = queue_->cloneCursor();
    if (!cursor->locateRecord(entry))
        return;
    change(*cursor);
    cursor->post();  // nothing to post when the change left the entry alone
}

}  // namespace lb
