/*
 * Lays out a row of bar buttons in one pass: every visible slot gets its caption width plus 4,
 * each visible slot shares an equal part of the space left over, and the last placed slot takes
 * what the division drops. For example, a bar 101 wide with captions 30 and 40 gives widths 34 and
 * 44 (total 78) and extra (101 - 78) / 2 = 11. The first button is 45 wide, and the second starts
 * at 45 and is 55 + 1 = 56 wide.
 */
#include "client/shell/buttonbar.h"

#include <cstddef>

namespace lb {

std::vector<BarPlacement> planButtonBar(const std::vector<BarSlot>& bar, int barWidth)
{
    std::vector<BarPlacement> out(bar.size());
    std::vector<int> widths;
    widths.reserve(bar.size());
    int total = 0;
    int count = 0;
    for (const BarSlot& s : bar) {
        int w = s.width;
        if (s.visible) {
            w = s.captionWidth + 4;
            total += w;
            ++count;
        }
        widths.push_back(w);
    }
    // With no visible slot, every placement stays unplaced (placed false).
    if (count == 0 || bar.empty())
        return out;

    const int avail = barWidth;  // the first button sits at left 0
    const int extra = (avail - total) / count;  // truncates toward zero, negative when too wide
    BarPlacement* previous = &out[0];
    *previous = {true, 0, 1, widths[0] + extra};
    int remainder = avail - previous->width;
    for (std::size_t i = 1; i < bar.size(); ++i) {
        if (!bar[i].visible)
            continue;
        BarPlacement& p = out[i];
        // Each visible button starts where the previous placed one ends and copies its top, so the
        // whole row sits at top 1.
        p = {true, previous->left + previous->width, previous->top, widths[i] + extra};
        remainder -= p.width;
        previous = &p;
    }
    // Only the last placed button grows (or shrinks) by the remainder, which closes the row at
    // barWidth.
    previous->width += remainder;
    return out;
}

}  // namespace lb
