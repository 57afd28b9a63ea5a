#include "client/core/fills/queuefills.h"

#include "client/core/clock.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/texts.h"

#include <algorithm>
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
        book_.takeReleased();
        syncActiveReels();
        throw;
    }
    book_.takeReleased();  // such a change stamps no entry
    syncActiveReels();
}

void QueueFills::request(int reel, RecordId entry, FillRecord record)
{
    book_.request(reel, entry, std::move(record));
    syncActiveReels();
}

void QueueFills::answer(const protocol::DecodedMessage& report)
{
    // The report belongs to whichever request the assignments decide, not to whatever
    // entry is selected now.
    const FillBook before = book_;
    applyFillReport(book_, report, msSinceStart());
    follow(before);
}

FillReportEffect QueueFills::apply(const protocol::DecodedMessage& report)
{
    before_ = book_;
    return applyFillReport(book_, report, msSinceStart());
}

void QueueFills::followReport()
{
    follow(before_);
}

void QueueFills::stopped(int reel)
{
    const FillBook before = book_;
    book_.stopped(reel, msSinceStart());
    follow(before);
}

// Stamps every entry whose newest fill changed: started (or refused) with the time of its
// start report (the book makes it the fill's finish when it came after the fill had
// ended); finished once that fill has ended after starting. The fills the book let go of
// count too.
void QueueFills::follow(const FillBook& before)
{
    std::vector<Fill> now = book_.fills();
    for (Fill& f : book_.takeReleased())
        now.push_back(std::move(f));
    QList<int> undecided, settled;
    // An undecided fill the book let go of was decided, or its record used it up.
    for (const Fill& prior : before.fills())
        if (prior.undecided && std::none_of(now.begin(), now.end(), [&prior](const Fill& n) { return n.id == prior.id; })
            && !settled.contains(prior.reel))
            settled << prior.reel;
    for (const Fill& fill : now) {
        const auto prior = std::find_if(before.fills().begin(), before.fills().end(),
                                        [&fill](const Fill& f) { return f.id == fill.id; });
        const bool known = prior != before.fills().end();
        if (fill.undecided && fill.outstanding() && (!known || !prior->undecided) && !undecided.contains(fill.reel))
            undecided << fill.reel;
        if (known && prior->undecided && fill.answered && !settled.contains(fill.reel))
            settled << fill.reel;
        if (!book_.newestOfEntry(fill))
            continue;  // an older fill never speaks for its entry
        const bool stampStart = fill.startAt && (!known || prior->startAt != fill.startAt);
        const auto finished = [](const Fill& f) { return f.started && !f.outstanding() && f.record.finishMs.has_value(); };
        const bool stampFinish = finished(fill) && (!known || !finished(*prior) || stampStart);
        if (!stampStart && !stampFinish)
            continue;
        editEntry(fill.entry, [&](DataSetCursor& e) {
            e.edit();
            if (stampStart) {
                e.setValue(QueueField::StartTime, static_cast<qint32>(*fill.record.startMs));
                e.setValue(QueueField::Started, fill.started);
            }
            if (stampFinish && !e.value(QueueField::Finished).toBool()) {
                if (!fill.finishFromReelReport)
                    e.setValue(QueueField::FinishTime, static_cast<qint32>(*fill.record.finishMs));
                e.setValue(QueueField::Finished, true);
            }
        });
    }
    tellReels(undecided, TextId::FillOwnerUndecided);
    tellReels(settled, TextId::FillOwnerSettled);
    syncActiveReels();
}

void QueueFills::connectionClosed()
{
    // The reels stay active (they may still flow), now unknown: the operator is told to
    // check them, and Stop or a report naming the reel clears them.
    const FillBook before = book_;
    tellReels(book_.connectionClosed(), TextId::ClosedWhileFilling);
    follow(before);
}

void QueueFills::reportsMayBeLost()
{
    const FillBook before = book_;
    tellReels(book_.reportsMayBeLost(), TextId::ReportsMayBeLost);
    follow(before);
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

// Tells the operator which reels to check, or which are told apart again.
void QueueFills::tellReels(QList<int> reels, TextId textId)
{
    if (reels.isEmpty())
        return;
    std::sort(reels.begin(), reels.end());
    QStringList numbers;
    for (int reel : reels)
        numbers << QString::number(reel);
    postStatus_(LookupText(textId) + numbers.join(QStringLiteral(", ")));
    syncActiveReels();
    fillStateChanged_ = true;  // the entries are drawn as their fills now are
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
