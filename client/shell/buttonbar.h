#pragma once

// The layout of a row of buttons across a bar, as a pure function: every visible button
// gets its caption width plus 4 pixels, the space left over (or missing, when the
// captions are too wide) is shared equally, and the last button placed absorbs what the
// integer division leaves, so that the row ends exactly at the bar's right edge.

#include <vector>

namespace lb {

struct BarSlot {
    bool visible = true;
    int captionWidth = 0;  // width of the caption in the button's own font
    int width = 0;         // the button's current width (kept by hidden buttons)
};

struct BarPlacement {
    bool placed = false;  // false: the button is left where it is
    int left = 0;
    int top = 0;
    int width = 0;
};

// One placement per slot, in the same order. The first slot is always placed (at left 0,
// top 1), even when it is hidden; no visible slot gives no placement at all.
std::vector<BarPlacement> planButtonBar(const std::vector<BarSlot>& bar, int barWidth);

}  // namespace lb
