/*
 * Keeps this client's outstanding fills in request order, each with its reel and queue entry
 * identity, so that reports naming no entry still find one. A start report takes the oldest
 * request without one, and an end naming a reel drops every fill of that reel. Two counters pair
 * the transaction end of a flowing fill with its end-of-fill report, whichever comes first.
 */
#include "client/core/filltracker.h"

#include <algorithm>

namespace lb {

void FillTracker::requested(int reel, RecordId entry)
{
    fills_.push_back({reel, entry, false});
}

std::optional<RecordId> FillTracker::startReported(bool started)
{
    // Answers are matched in request order: the first fill still without a start report takes this
    // one.
    const auto waiting = std::find_if(fills_.begin(), fills_.end(), [](const Fill& f) { return !f.startReported; });
    if (waiting == fills_.end())
        return std::nullopt;
    const RecordId entry = waiting->entry;
    if (started)
        waiting->startReported = true;
    else
        fills_.erase(waiting);
    return entry;
}

std::optional<int> FillTracker::reelOfEndOfFill(const QStringList& activeReels)
{
    // A flowing fill's transaction end came first and waits for this report, which completes that
    // pair.
    if (transactionEndsUnpaired_ > 0) {
        --transactionEndsUnpaired_;
        return std::nullopt;
    }
    if (activeReels.size() == 1) {
        bool ok = false;
        const int reel = activeReels.first().toInt(&ok);
        if (ok)
            return reel;
    }
    // With several reels active it cannot pick one; the count lets the next flowing transaction
    // end pair with this report.
    if (activeReels.size() > 1)
        ++endOfFillsUnpaired_;
    return std::nullopt;
}

std::optional<RecordId> FillTracker::ended(int reel, EndReport report)
{
    const auto first = std::find_if(fills_.begin(), fills_.end(), [reel](const Fill& f) { return f.reel == reel; });
    if (first == fills_.end())
        return std::nullopt;
    const RecordId entry = first->entry;
    // The reel counts as flowed if any of its fills had a start report, not only the oldest.
    const bool flowed = std::any_of(first, fills_.end(), [reel](const Fill& f) { return f.reel == reel && f.startReported; });
    // For example, with fills on reels 3, 5, 3, ended(3) keeps only the reel-5 fill and returns
    // the first fill's entry.
    fills_.erase(std::remove_if(first, fills_.end(), [reel](const Fill& f) { return f.reel == reel; }), fills_.end());
    // A flowing fill also gets an end-of-fill report: one that came before this report
    // was this fill's, one still to come will be.
    if (report == EndReport::Transaction && flowed) {
        if (endOfFillsUnpaired_ > 0)
            --endOfFillsUnpaired_;
        else
            ++transactionEndsUnpaired_;
    }
    return entry;
}

std::optional<RecordId> FillTracker::runningEntry(int reel) const
{
    const auto found = std::find_if(fills_.begin(), fills_.end(), [reel](const Fill& f) { return f.reel == reel; });
    if (found == fills_.end())
        return std::nullopt;
    return found->entry;
}

bool FillTracker::isFlowing(RecordId entry) const
{
    return entry != 0 && std::any_of(fills_.begin(), fills_.end(),
                                     [entry](const Fill& f) { return f.entry == entry && f.startReported; });
}

void FillTracker::connectionClosed()
{
    fills_.erase(std::remove_if(fills_.begin(), fills_.end(), [](const Fill& f) { return !f.startReported; }),
                 fills_.end());
    resetPairing();
}

void FillTracker::clear()
{
    fills_.clear();
    resetPairing();
}

void FillTracker::resetPairing()
{
    transactionEndsUnpaired_ = 0;
    endOfFillsUnpaired_ = 0;
}

}  // namespace lb
