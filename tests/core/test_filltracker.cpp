// Which queue entry each fill belongs to: start reports in the order the requests went
// out, ends by reel, and the end-of-fill report that names no reel, whichever order the
// server sends it in beside the transaction report of the same fill.
#include "client/core/filltracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using lb::FillTracker;
using lb::RecordId;
using EndReport = FillTracker::EndReport;

TEST(FillTracker, StartReportsGoToTheRequestsInTheOrderTheyWentOut)
{
    FillTracker fills;
    fills.requested(3, 11);
    fills.requested(4, 12);
    fills.requested(5, 13);
    EXPECT_EQ(fills.startReported(true), RecordId(11));
    EXPECT_EQ(fills.startReported(false), RecordId(12));  // refused
    EXPECT_EQ(fills.startReported(true), RecordId(13));
    EXPECT_EQ(fills.startReported(true), std::nullopt);  // none waiting

    EXPECT_EQ(fills.runningEntry(3), RecordId(11));
    EXPECT_EQ(fills.runningEntry(4), std::nullopt);  // a refused request runs nothing
    EXPECT_EQ(fills.runningEntry(5), RecordId(13));
    EXPECT_TRUE(fills.isFlowing(11));
    EXPECT_FALSE(fills.isFlowing(12));
    EXPECT_FALSE(fills.isFlowing(0));
    fills.requested(6, 14);  // requested: it runs, but flows only once reported started
    EXPECT_EQ(fills.runningEntry(6), RecordId(14));
    EXPECT_FALSE(fills.isFlowing(14));
}

TEST(FillTracker, AnEndForgetsEveryFillOfItsReelAndNamesTheOldestsEntry)
{
    FillTracker fills;
    fills.requested(5, 1);
    EXPECT_EQ(fills.startReported(true), RecordId(1));
    fills.requested(5, 2);  // a second request for the busy reel
    fills.requested(3, 7);
    EXPECT_EQ(fills.startReported(false), RecordId(2));
    EXPECT_EQ(fills.runningEntry(5), RecordId(1));  // the refusal left the running fill alone

    EXPECT_EQ(fills.ended(5, EndReport::Transaction), RecordId(1));
    EXPECT_EQ(fills.runningEntry(5), std::nullopt);
    EXPECT_EQ(fills.ended(5, EndReport::Transaction), std::nullopt);  // never twice

    // A reel that ends before its start report no longer waits for one.
    fills.requested(4, 8);
    EXPECT_EQ(fills.ended(3, EndReport::EndOfFill), RecordId(7));
    EXPECT_EQ(fills.startReported(true), RecordId(8));
}

TEST(FillTracker, AClosedConnectionForgetsOnlyTheRequestsStillWaitingToStart)
{
    FillTracker fills;
    fills.requested(3, 1);
    fills.requested(4, 2);
    ASSERT_EQ(fills.startReported(true), RecordId(1));
    fills.connectionClosed();
    EXPECT_EQ(fills.runningEntry(3), RecordId(1));
    EXPECT_EQ(fills.runningEntry(4), std::nullopt);
    EXPECT_EQ(fills.startReported(true), std::nullopt);
    fills.clear();
    EXPECT_EQ(fills.runningEntry(3), std::nullopt);
}

// The server ends a flowing fill with a transaction report naming its reel (T) and an
// end-of-fill report naming none (E), in either order. Whatever the order and the number
// of fills, an E ends the one active reel or nothing, never a reel still flowing.
TEST(FillTracker, AnEndOfFillReportEndsOnlyAFillItCanTell)
{
    struct Step {
        char report;   // 'E' end-of-fill report, 'T' transaction report, 'C' connection closed
        int reel;      // T: the reel it names; E: the reel it must end, 0 for none
    };
    const struct {
        const char* what;
        std::vector<int> flowing;  // started fills, in request order
        std::vector<int> refused;  // requested, refused by their start report: active, not flowing
        std::vector<Step> steps;
    } cases[] = {
        {"one fill, E first", {3}, {}, {{'E', 3}, {'T', 3}}},
        {"one fill, T first", {3}, {}, {{'T', 3}, {'E', 0}}},
        {"one fill, E alone", {3}, {}, {{'E', 3}}},
        {"two fills, E first", {3, 5}, {}, {{'E', 0}, {'T', 3}, {'E', 5}, {'T', 5}}},
        {"two fills, T first", {3, 5}, {}, {{'T', 3}, {'E', 0}, {'T', 5}, {'E', 0}}},
        {"two fills, E first, the later first", {3, 5}, {}, {{'E', 0}, {'T', 5}, {'E', 3}, {'T', 3}}},
        {"three fills, E first", {3, 4, 5}, {}, {{'E', 0}, {'T', 4}, {'E', 0}, {'T', 3}, {'E', 5}, {'T', 5}}},
        {"three fills, T first", {3, 4, 5}, {}, {{'T', 5}, {'E', 0}, {'T', 3}, {'E', 0}, {'T', 4}, {'E', 0}}},
        {"a refused reel released by a reel report, E first", {3}, {4}, {{'T', 4}, {'E', 3}, {'T', 3}}},
        {"a refused reel released by a reel report, T first", {3}, {4}, {{'T', 4}, {'T', 3}, {'E', 0}}},
        {"a pair cut by a closed connection", {3, 5}, {}, {{'T', 3}, {'C', 0}, {'E', 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FillTracker fills;
        QStringList active;
        RecordId entry = 0;
        for (int reel : c.flowing) {
            fills.requested(reel, ++entry);
            ASSERT_EQ(fills.startReported(true), entry);
            active << QString::number(reel);
        }
        for (int reel : c.refused) {
            fills.requested(reel, ++entry);
            ASSERT_EQ(fills.startReported(false), entry);
            active << QString::number(reel);
        }
        int at = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << at++);
            if (step.report == 'C') {
                fills.connectionClosed();
            } else if (step.report == 'T') {
                fills.ended(step.reel, EndReport::Transaction);
                active.removeAll(QString::number(step.reel));
            } else {
                const std::optional<int> ends = fills.reelOfEndOfFill(active);
                EXPECT_EQ(ends.value_or(0), step.reel);
                if (ends) {
                    fills.ended(*ends, EndReport::EndOfFill);
                    active.removeAll(QString::number(*ends));
                }
            }
        }
        EXPECT_TRUE(active.isEmpty()) << active.join(',').toStdString();
    }
}

}  // namespace
