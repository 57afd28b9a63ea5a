// The queue page's rules as pure functions: which buttons are enabled, how wide the
// prompt columns are, and which pointer movements count as operator activity.
#include "client/dispensing/fillcontrol.h"

#include <gtest/gtest.h>

namespace {

// Open is always enabled; Save, Edit, Copy and Remove need at least one queue entry; Add depends
// only on the outlet map having a reel, so {0, 1} enables Add with nothing to save.
TEST(QueuePageRules, EditButtonsFollowTheQueueAndTheOutletMap)
{
    const struct {
        int entries, reels;
        bool withEntries, add;
    } cases[] = {{0, 0, false, false}, {0, 1, false, true}, {1, 0, true, false}, {7, 12, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.reels << " reels");
        const lb::EditButtonStates s = lb::editButtonStates(c.entries, c.reels);
        EXPECT_TRUE(s.open);
        EXPECT_EQ(s.save, c.withEntries);
        EXPECT_EQ(s.edit, c.withEntries);
        EXPECT_EQ(s.copy, c.withEntries);
        EXPECT_EQ(s.remove, c.withEntries);
        EXPECT_EQ(s.add, c.add);
    }
}

// Start and Stop are exclusive: Start needs an entry whose reel is idle, Stop needs its reel
// active, and the grid stays enabled either way.
TEST(QueuePageRules, StartAndStopFollowTheCurrentEntrysReel)
{
    const struct {
        bool haveEntry, reelActive;
        bool start, stop;
    } cases[] = {
        {true, false, true, false},
        {true, true, false, true},
        {false, false, false, false},  // an empty queue has nothing to start
    };
    for (const auto& c : cases) {
        const lb::FillButtonStates s = lb::fillButtonStates(c.haveEntry, c.reelActive);
        EXPECT_EQ(s.start, c.start) << c.haveEntry << c.reelActive;
        EXPECT_EQ(s.stop, c.stop) << c.haveEntry << c.reelActive;
        EXPECT_TRUE(s.grid);
    }
}

// Each case divides the space left after the scroll bar and fixed columns among the prompts,
// truncating: a 401 grid leaves 277, halved to 138. Zero prompts gives 0 rather than dividing, and
// a grid too narrow clamps to 0.
TEST(QueuePageRules, PromptColumnsShareTheRestTruncatedAndNeverNegative)
{
    const struct {
        int grid, scrollBar, fixed, prompts, width;
    } cases[] = {
        {400, 16, 100, 1, 276},
        {400, 16, 100, 2, 138},
        {401, 16, 100, 2, 138},  // 277 / 2, truncated
        {400, 16, 100, 3, 92},
        {400, 16, 100, 4, 69},
        {400, 16, 100, 0, 0},   // no prompt column: nothing to size
        {100, 16, 100, 2, 0},   // a grid narrower than its fixed columns
    };
    for (const auto& c : cases)
        EXPECT_EQ(lb::promptColumnWidth(c.grid, c.scrollBar, c.fixed, c.prompts), c.width)
            << c.grid << " " << c.prompts;
}

// Each axis is checked on its own: (110, 110) is about 14 pixels away diagonally yet no activity,
// because neither axis moved more than 10.
TEST(QueuePageRules, OnlyMovesOfMoreThanTenPixelsCountAsActivity)
{
    const QPoint from(100, 100);
    const struct {
        QPoint to;
        bool activity;
    } cases[] = {
        {{100, 100}, false}, {{110, 110}, false}, {{90, 90}, false}, {{111, 100}, true},
        {{89, 100}, true},   {{100, 111}, true},  {{100, 89}, true}, {{111, 111}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lb::isActivityMove(from, c.to), c.activity) << c.to.x() << "," << c.to.y();
}

}  // namespace
