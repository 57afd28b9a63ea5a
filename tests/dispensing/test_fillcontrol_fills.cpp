// The queue page while fills are outstanding, through its real widgets: an entry whose
// fill is requested or running cannot be removed or edited, Open keeps such entries, a
// report that cannot be attributed leaves every running reel its Stop, a connection that
// drops leaves the reels drawn unknown with Stop, and every display hold is released.
#include "client/dispensing/queuemodel.h"
#include "tests/dispensing/queuepagefixture.h"

#include <QFileInfo>

namespace {

using lb::DataSet;
using lbtest::click;
using lb::QueueModel;
using lb::Tf_DispenseList;

class QueuePageFills : public lbtest::QueuePage {
protected:
    // Reel 3 ("SAE 30") flows, reel 5 ("ATF") is idle.
    Tf_DispenseList& runningFirstOfTwo()
    {
        Tf_DispenseList& page = startFirstOfTwoEntries();
        EXPECT_TRUE(waitForLines(2));
        report("80  Fill started");
        page.StatusCheckTimer();
        EXPECT_EQ(page.FillQueueDS->lookOf(0), QueueModel::Look::Running);
        return page;
    }

    void expectStopOn(Tf_DispenseList& page, int row)
    {
        lbtest::selectQueueRow(page, row);
        EXPECT_EQ(startStop(page), std::make_pair(false, true)) << "row " << row;
    }

    QString writeBatch(const QString& name, const QStringList& grades, int firstReel)
    {
        DataSet batch(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
        batch.open();
        int reel = firstReel;
        for (const QString& grade : grades)
            batch.appendRecord({{}, grade, reel++, 2.5, "J", {}, {}, {}, false, false, false, {}, {}});
        const QString path = dir.filePath(name);
        batch.saveToFile(path);
        return path;
    }
};

// Remove, Ctrl+Delete and Edit of the running entry are refused with a message; Copy is
// not; the idle entry can still be removed.
TEST_F(QueuePageFills, TheEntryOfARunningFillCannotBeRemovedOrEdited)
{
    Tf_DispenseList& page = runningFirstOfTwo();
    const struct {
        const char* name;
        std::function<void()> press;
        const char* refusal;
    } refused[] = {
        {"Remove", [&] { click(page.gbRemove); }, "Stop the fill before removing its entry: reel 3"},
        {"Ctrl+Delete", [&] { QTest::keyClick(page.FillQ, Qt::Key_Delete, Qt::ControlModifier); },
         "Stop the fill before removing its entry: reel 3"},
        {"Edit", [&] { click(page.gbEdit); }, "Stop the fill before editing its entry: reel 3"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        lbtest::selectQueueRow(page, 0);
        scripted.calls.clear();
        scripted.questionAnswers = {true};
        c.press();
        EXPECT_EQ(scripted.texts("error"), QStringList{c.refusal});
        EXPECT_TRUE(scripted.texts("question").isEmpty());
        EXPECT_EQ(grades(), (QStringList{"SAE 30", "ATF"}));
        EXPECT_EQ(takeRequest(), -1);  // no entry page
        expectStopOn(page, 0);
    }
    // Copy takes the running entry as it is.
    lbtest::selectQueueRow(page, 0);
    scripted.calls.clear();
    click(page.gbCopy);
    EXPECT_TRUE(scripted.calls.isEmpty());
    EXPECT_EQ(takeRequest(), lb::PageCode::DispenseEdit);
    EXPECT_TRUE(lb::EntryBuffer().AddMode);
    EXPECT_EQ(bufferedEntry().mid(0, 2), (QStringList{"SAE 30", "3"}));
    // The idle entry goes.
    lbtest::selectQueueRow(page, 1);
    click(page.gbRemove);
    EXPECT_EQ(grades(), QStringList{"SAE 30"});
    expectStopOn(page, 0);
}

// Open of a batch without the running reel carries the running entry into the new queue,
// drawn running with Stop, and says so.
TEST_F(QueuePageFills, OpenKeepsTheEntryOfARunningFill)
{
    Tf_DispenseList& page = runningFirstOfTwo();
    scripted.openAnswers << writeBatch("night.xml", {"X", "Y"}, 7);
    click(page.gbOpen);
    EXPECT_TRUE(scripted.texts("error").isEmpty());
    EXPECT_EQ(grades(), (QStringList{"X", "Y", "SAE 30"}));
    EXPECT_EQ(lastStatus(), "Entries of outstanding fills were kept in the queue");
    EXPECT_TRUE(tdm->QueueModified);  // the queue is no longer the file's
    EXPECT_EQ(page.FillQueueDS->lookOf(2), QueueModel::Look::Running);
    expectStopOn(page, 2);
    // Its reports still find it.
    clockMs = 5000;
    report("92REEL=3,QTY=1.00");
    report("81  Fill complete");
    page.StatusCheckTimer();
    EXPECT_TRUE(entry(2, "Finished").toBool());
    EXPECT_EQ(entry(2, "FinishTime").toInt(), 5000);
    EXPECT_EQ(page.FillQueueDS->lookOf(2), QueueModel::Look::Finished);
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
}

// Reel 3 flows; Start on reel 5 is refused (another workstation fills there), whose
// fill then ends with a dispense record and an end-of-fill report, in either order.
// Reel 3 keeps its Stop and stays drawn running.
class RefusedStart : public QueuePageFills, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedStart, PairsWithNoLaterReport)
{
    const bool endOfFillFirst = GetParam();
    {
        Tf_DispenseList& page = runningFirstOfTwo();
        lbtest::selectQueueRow(page, 1);
        click(page.b2);
        ASSERT_TRUE(waitForLines(3));
        report("82  Reel busy");
        if (endOfFillFirst)
            report("81  Fill complete");
        report("92REEL=5,QTY=2.00");
        if (!endOfFillFirst)
            report("81  Fill complete");
        page.StatusCheckTimer();
        EXPECT_EQ(tdm->ActiveReels, QStringList{"3"});
        EXPECT_FALSE(entry(0, "Finished").toBool());
        EXPECT_EQ(page.FillQueueDS->lookOf(0), QueueModel::Look::Running);
        expectStopOn(page, 0);
        lbtest::selectQueueRow(page, 1);
        EXPECT_EQ(startStop(page), std::make_pair(true, false));
    }
}

INSTANTIATE_TEST_SUITE_P(EndOrders, RefusedStart, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("EndOfFillReportFirst") : std::string("DispenseRecordFirst");
                         });

// The connection drops while reel 3 flows: the operator is told to check reel 3, its
// entry is drawn unknown, and after reconnecting Stop sends the cancel request with the
// PIN of the operator logged in now, which clears it.
TEST_F(QueuePageFills, AFillRunningWhenTheConnectionDropsIsUnknownUntilStopped)
{
    Tf_DispenseList& page = runningFirstOfTwo();
    peer->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tdm->Connected; }, waitMs));
    takeRequest();  // the connect page is not wanted here
    EXPECT_EQ(lastStatus(), "Connection closed while fills ran: check reel 3");
    page.StatusCheckTimer();
    EXPECT_EQ(page.FillQueueDS->lookOf(0), QueueModel::Look::Unknown);
    EXPECT_EQ(page.FillQueueDS->data(page.FillQueueDS->index(0, 0), Qt::BackgroundRole).value<QColor>(),
              QueueModel::background(QueueModel::Look::Unknown));
    expectStopOn(page, 0);

    server.close();
    lines.clear();
    ASSERT_NO_FATAL_FAILURE(connectPeer());
    tdm->OperatorPIN = QStringLiteral("4321");  // another operator logged in meanwhile
    lbtest::selectQueueRow(page, 0);
    click(page.b3);
    ASSERT_TRUE(waitForLines(2));
    EXPECT_EQ(fillRecord(lines[1]).mid(0, 3), (QStringList{"4321", "0", "3"}));
    page.StatusCheckTimer();
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    EXPECT_NE(page.FillQueueDS->lookOf(0), QueueModel::Look::Unknown);
    lbtest::selectQueueRow(page, 0);
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
}

// Two Starts, both answered before the next poll: the grid shows the queue again, and
// Edit, Copy, Remove and the sort titles come back.
TEST_F(QueuePageFills, EveryDisplayHoldIsReleased)
{
    Tf_DispenseList& page = startFirstOfTwoEntries();
    ASSERT_TRUE(waitForLines(2));
    lbtest::selectQueueRow(page, 1);
    click(page.b2);
    ASSERT_TRUE(waitForLines(3));
    EXPECT_TRUE(page.FillQueueDS->isSuspended());
    report("80  Fill started");
    report("80  Fill started");
    page.StatusCheckTimer();
    EXPECT_FALSE(page.FillQueueDS->isSuspended());
    EXPECT_TRUE(page.FillQ->horizontalHeader()->sectionsClickable());
    EXPECT_TRUE(page.gbCopy->isEnabled());
    EXPECT_TRUE(page.gbEdit->isEnabled());
    EXPECT_TRUE(page.gbRemove->isEnabled());
    expectStopOn(page, 0);
    expectStopOn(page, 1);
}

}  // namespace
