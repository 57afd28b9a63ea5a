#pragma once

// The queue page's rules for fills, as plain values: which buttons a queue entry offers
// while fills are outstanding, and which entries an Open must keep. Reads the fill book,
// holds no widgets, so that every state can be explored.

#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillbook.h"

#include <vector>

namespace lb {

struct FillButtonStates {
    bool start = false;
    bool stop = false;
    bool grid = false;
};

// Start while the current entry's reel has no fill outstanding, Stop while it has one.
// An empty queue has nothing to start, so Start stays disabled then; the grid stays
// usable either way.
constexpr FillButtonStates fillButtonStates(bool haveEntry, bool reelActive)
{
    return {haveEntry && !reelActive, reelActive, true};
}

struct RowOffer {
    bool start = false;
    bool stop = false;
    bool edit = false;
    bool remove = false;
    bool copy = false;
    bool operator==(const RowOffer&) const = default;
};

// What the entry on the reel offers when it is selected: Start and Stop as
// fillButtonStates gives them for the reel (Stop while the reel has an outstanding fill of
// this client, whichever entry started it). Edit and Remove are refused for the entry
// whose own fill is outstanding, or was stopped before its answer and may yet start: its
// reel would lose its way to Stop. While the grid is
// held it may not show the entry selected, so Edit, Copy and Remove wait.
RowOffer rowOffer(const FillBook& fills, int reel, RecordId entry, bool gridHeld);

// Whether Remove, Ctrl+Delete and Edit are refused for the entry.
bool entryLocked(const FillBook& fills, RecordId entry);

// The entries (in the queue's order) that an Open carries into the new queue: those
// that are locked, so that every reel that is or may become active keeps an entry that
// offers Stop.
std::vector<RecordId> entriesToCarry(const FillBook& fills, const std::vector<RecordId>& queue);

}  // namespace lb
