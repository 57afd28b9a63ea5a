// Whole fills against the simulator over loopback TCP: from the fill request to the
// transaction text, with the server's messages whole, cut into pieces or merged.
#include "client/core/data.h"
#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillrequests.h"
#include "client/core/texts.h"
#include "tests/dispensing/queueentry.h"
#include "tests/integration/clientfixture.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using lb::Tdm;
class Fill : public lbtest::ClientFixture {
protected:
    // The simulator started and the data module connected to it, with the outlet map.
    void connectWithOutletMap(lbtest::LbSimProcess& sim)
    {
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        t.RequestOutletMap();
        ASSERT_TRUE(wait([&] { return t.ReelData->recordCount() > 0; }));
    }
};
using lbtest::appendQueueEntry;

TEST_F(Fill, AFillRunsFromRequestToTransactionTextWhateverTheFraming)
{
    const struct {
        const char* what;
        QStringList options;
    } modes[] = {
        {"one message per write", {}},
        {"every write cut into pieces", {"--split", "400", "--split-pause", "1"}},
        {"packets cut into small pieces", {"--split-packets", "37", "--split-pause", "1"}},
        {"messages merged into one write", {"--merge", "--merge-window", "50"}},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        lbtest::LbSimProcess sim(QStringList{"--flow", "1000", "--progress", "0"} + mode.options);
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        ASSERT_TRUE(wait([&] { return t.SystemSettings->recordCount() == 1; }));
        t.RequestOutletMap();
        t.RequestUserList();
        ASSERT_TRUE(wait([&] { return t.ReelData->recordCount() > 0 && t.Users->recordCount() > 0; }));
        EXPECT_EQ(t.SystemSettings->asText("Units"), "L");
        EXPECT_EQ(t.ReelData->recordCount(), 12);
        EXPECT_EQ(t.Users->recordCount(), 4);

        // The queue holds a finished fill of reel 3 and the entry to run now.
        lb::DataSet* q = t.DispenseQueue;
        for (bool done : {true, false})
            appendQueueEntry(*q, {.grade = "10W-30 Engine Oil", .reel = 3, .qty = 5.0, .filled = done});
        q->last();
        t.FillStateChanged = false;
        ASSERT_TRUE(t.SendFillRequest("1234", "10W-30 Engine Oil", "3", "J-17", "AB 123", "42000", "", 5.0, false));
        EXPECT_EQ(t.ActiveReels, QStringList{"3"});
        ASSERT_TRUE(wait([&] { return q->valueAt(1, "Finished").toBool(); })) << sim.lines().join('\n').toStdString();
        // The end-of-fill report follows the dispense record.
        ASSERT_TRUE(wait([&] { return t.Messages.StatusMessages.size() >= 8; }));

        EXPECT_TRUE(q->valueAt(1, "Started").toBool());
        const int started = q->valueAt(1, "StartTime").toInt();
        const int finished = q->valueAt(1, "FinishTime").toInt();
        EXPECT_GT(started, 0);
        EXPECT_GT(finished, started);
        EXPECT_TRUE(q->valueAt(0, "FinishTime").isNull());  // the earlier fill is left alone
        EXPECT_TRUE(t.ActiveReels.isEmpty());
        EXPECT_FALSE(t.IsReelActive(3));
        EXPECT_TRUE(t.FillStateChanged);
        ASSERT_EQ(t.Messages.TransactionMessages.size(), 1);
        const QString expectedStart = "Reel 3 = 5" + QLocale().decimalPoint() + "00 L : ";
        EXPECT_TRUE(t.Messages.TransactionMessages.first().startsWith(expectedStart))
            << t.Messages.TransactionMessages.first().toStdString();
        const QStringList& status = t.Messages.StatusMessages;
        const qsizetype released = status.indexOf("Reel Inactive : 3");
        ASSERT_GE(released, 0) << status.join('\n').toStdString();
        EXPECT_EQ(status.mid(1, 4), (QStringList{"Connected to: 127.0.0.1:" + QString::number(sim.port()),
                                                  "Retrieved System Settings", "Retrieved Outlet Map",
                                                  "Retrieved User List"}));
        // Start report before, end-of-fill report after the dispense record; nothing else.
        EXPECT_EQ(status.size(), 8) << status.join('\n').toStdString();
        EXPECT_EQ(released, 6);
        EXPECT_EQ(q->recordCount(), 2);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_GE(sim.waitForLine("end reel 3 qty 5.00 complete"), 0);
        tdm.reset();
    }
}

TEST_F(Fill, ACancelledFillEndsWithTheQuantitySoFar)
{
    lbtest::LbSimProcess sim({"--flow", "0", "--progress", "0"});
    ASSERT_NO_FATAL_FAILURE(connectWithOutletMap(sim));
    Tdm& t = *tdm;
    lb::DataSet* q = t.DispenseQueue;
    appendQueueEntry(*q, {.grade = "ATF Dexron III", .reel = 5, .qty = 20.0});
    ASSERT_TRUE(t.SendFillRequest("1234", "ATF Dexron III", "5", "J", "", "", "", 20.0, false));
    ASSERT_TRUE(wait([&] { return q->asBoolean("Started"); }));
    EXPECT_TRUE(t.IsReelActive(5));
    EXPECT_FALSE(q->asBoolean("Finished"));

    t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 5));
    ASSERT_TRUE(wait([&] { return q->asBoolean("Finished"); })) << sim.lines().join('\n').toStdString();
    EXPECT_FALSE(t.IsReelActive(5));
    ASSERT_EQ(t.Messages.TransactionMessages.size(), 1);
    EXPECT_TRUE(t.Messages.TransactionMessages.first().startsWith("Reel 5 = 0")) << t.Messages.TransactionMessages.first().toStdString();
    EXPECT_GE(sim.waitForLine("cancel reel 5"), 0);
}

TEST_F(Fill, ARefusedFillLeavesTheEntryNotStarted)
{
    lbtest::LbSimProcess sim({"--flow", "1000", "--progress", "0"});
    ASSERT_NO_FATAL_FAILURE(connectWithOutletMap(sim));
    Tdm& t = *tdm;
    lb::DataSet* q = t.DispenseQueue;
    appendQueueEntry(*q, {.grade = "Waste Oil", .reel = 3, .qty = 5.0});  // reel 3 carries another grade
    ASSERT_TRUE(t.SendFillRequest("1234", "Waste Oil", "3", "", "", "", "", 5.0, false));
    ASSERT_TRUE(wait([&] { return !q->isNull("StartTime"); }));
    EXPECT_FALSE(q->asBoolean("Started"));
    EXPECT_EQ(statusLine.statusText(), "Reel 3 does not dispense Waste Oil");
    EXPECT_TRUE(t.FillStateChanged);
    // The refusal was the answer of the one request owed one: nothing flows, the reel is
    // free. The server answers a stop for the idle reel with a reel report naming it.
    EXPECT_FALSE(t.IsReelActive(3));
    t.FillStateChanged = false;
    t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 3));
    ASSERT_TRUE(wait([&] { return statusLine.statusText() == "Reel idle:3"; })) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(t.FillStateChanged);
    EXPECT_FALSE(q->asBoolean("Finished"));  // it never started
    EXPECT_TRUE(t.Messages.TransactionMessages.isEmpty());
}

TEST_F(Fill, ABusyReelRefusesASecondFill)
{
    lbtest::LbSimProcess sim({"--flow", "0", "--progress", "0"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    Tdm& t = connectTo(sim);
    lb::DataSet* q = t.DispenseQueue;
    for (int i = 0; i < 2; ++i)
        appendQueueEntry(*q, {.grade = "ATF Dexron III", .reel = 5, .qty = 20.0});
    q->first();
    ASSERT_TRUE(t.SendFillRequest("1234", "ATF Dexron III", "5", "", "", "", "", 20.0, false));
    ASSERT_TRUE(wait([&] { return q->valueAt(0, "Started").toBool(); }));

    q->last();
    ASSERT_TRUE(t.SendFillRequest("1234", "ATF Dexron III", "5", "", "", "", "", 20.0, false));
    ASSERT_TRUE(wait([&] { return !q->valueAt(1, "StartTime").isNull(); }));
    EXPECT_FALSE(q->valueAt(1, "Started").toBool());
    EXPECT_EQ(statusLine.statusText(), "Reel 5 is busy");
    EXPECT_GE(sim.waitForLine("refuse fill: Reel 5 is busy"), 0);
    // The first fill still runs and is still outstanding.
    EXPECT_TRUE(q->valueAt(0, "Started").toBool());
    EXPECT_FALSE(q->valueAt(0, "Finished").toBool());
    EXPECT_TRUE(t.IsReelActive(5));
}

TEST_F(Fill, TwoFillsAtOnceEachEndOnlyByTheirOwnReports)
{
    // Reel 3's fill is cancelled while reel 5's entry is current. The dispense record
    // names reel 3; the end-of-fill report names no reel and, with two fills running,
    // ends neither of them, whether it comes after the record, before it or not at all.
    const struct {
        QStringList options;
        bool endReport;
    } cases[] = {
        {{"--no-end-report"}, false},
        {{}, true},
        {{"--end-report-first"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        lbtest::LbSimProcess sim(QStringList{"--flow", "0", "--progress", "0"} + c.options);
        ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
        Tdm& t = connectTo(sim);
        lb::DataSet* q = t.DispenseQueue;
        appendQueueEntry(*q, {.grade = "10W-30 Engine Oil", .reel = 3, .qty = 5.0});
        appendQueueEntry(*q, {.grade = "ATF Dexron III", .reel = 5, .qty = 20.0});
        q->first();
        ASSERT_TRUE(t.SendFillRequest("1234", "10W-30 Engine Oil", "3", "", "", "", "", 5.0, false));
        ASSERT_TRUE(wait([&] { return q->valueAt(0, "Started").toBool(); }));
        q->last();
        ASSERT_TRUE(t.SendFillRequest("1234", "ATF Dexron III", "5", "", "", "", "", 20.0, false));
        ASSERT_TRUE(wait([&] { return q->valueAt(1, "Started").toBool(); }));

        t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 3));  // reel 5's entry stays current
        ASSERT_TRUE(wait([&] { return q->valueAt(0, "Finished").toBool(); }));
        ASSERT_GE(sim.waitForLine("end reel 3"), 0);
        // Whatever the server sent after the dispense record has arrived by now.
        t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 99));
        ASSERT_TRUE(wait([&] { return t.Messages.StatusMessages.last() == "Reel idle:99"; }));
        EXPECT_FALSE(t.IsReelActive(3));
        EXPECT_TRUE(t.IsReelActive(5));
        EXPECT_FALSE(q->valueAt(1, "Finished").toBool());
        EXPECT_TRUE(t.fillBook().entryOutstanding(q->recordIdAt(1)));
        EXPECT_EQ(sim.lines().filter(QRegularExpression("^send 81")).isEmpty(), !c.endReport);

        // Reel 5's own end then ends it.
        t.SendLine(lb::cancelRequestLine(*t.FillData, "1234", 5));
        ASSERT_TRUE(wait([&] { return q->valueAt(1, "Finished").toBool(); }));
        EXPECT_FALSE(t.IsReelActive(5));
        EXPECT_EQ(q->recordCount(), 2);
        tdm.reset();
    }
}

TEST_F(Fill, AFillThatWaitsForItsKeypadFlowsOnlyAfterTheWait)
{
    lbtest::LbSimProcess sim({"--flow", "1000", "--progress", "0", "--keypad-delay", "50"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    Tdm& t = connectTo(sim);
    lb::DataSet* q = t.DispenseQueue;
    // More than the reel gives.
    appendQueueEntry(*q, {.grade = "Grease EP2", .reel = 12, .qty = 40.0, .waitForStart = true});
    ASSERT_TRUE(t.SendFillRequest("42", "Grease EP2", "12", "", "", "", "", 40.0, true));
    ASSERT_TRUE(wait([&] { return q->asBoolean("Finished"); })) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(q->asBoolean("Started"));
    EXPECT_FALSE(t.IsReelActive(12));
    const int started = sim.waitForLine("send 8012Reel 12 waiting for start at keypad");
    const int flowing = sim.waitForLine("flow reel 12");
    ASSERT_GE(started, 0);
    EXPECT_GT(flowing, started);
    // The reel gives at most its MaxQty.
    EXPECT_GE(sim.waitForLine("end reel 12 qty 12.50 complete"), 0);
    ASSERT_EQ(t.Messages.TransactionMessages.size(), 1);
    EXPECT_TRUE(t.Messages.TransactionMessages.first().startsWith("Reel 12 = 12" + QLocale().decimalPoint() + "50 L : "));
}

}  // namespace
