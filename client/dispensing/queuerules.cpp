/*
 * Pure functions that turn the fill book into the queue page's button states. rowOffer combines
 * the reel's outstanding fill with the entry's lock and the grid hold, and entriesToCarry keeps
 * the queue entries that are locked.
 */
#include "client/dispensing/queuerules.h"

namespace lb {

bool entryLocked(const FillBook& fills, RecordId entry)
{
    return fills.entryHeld(entry);
}

RowOffer rowOffer(const FillBook& fills, int reel, RecordId entry, bool gridHeld)
{
    // haveEntry is passed as true because an entry is selected, so Start depends only on whether
    // the reel has an outstanding fill.
    const FillButtonStates fill = fillButtonStates(true, fills.reelOutstanding(reel));
    const bool locked = entryLocked(fills, entry);
    // In field order, these are start, stop, edit, remove and copy. Copy waits only on the grid
    // hold, not on the lock.
    return {fill.start, fill.stop, !gridHeld && !locked, !gridHeld && !locked, !gridHeld};
}

std::vector<RecordId> entriesToCarry(const FillBook& fills, const std::vector<RecordId>& queue)
{
    std::vector<RecordId> carried;
    for (RecordId entry : queue)
        if (entryLocked(fills, entry))
            carried.push_back(entry);
    return carried;
}

}  // namespace lb
