// The dispense queue page through its real widgets: the buttons are clicked, the grid is
// clicked and typed into, and what the operator would see is read back from the widgets.
// Fills go to a peer on loopback inside this test (run it inside scripts/netisolate, as
// ctest does); the server's reports are fed through the data module's receive path.
#include "client/core/clock.h"
#include "client/core/data.h"
#include "client/core/dataparts.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/settings/inifile.h"
#include "client/dispensing/entrybuffer.h"
#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/queuemodel.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/pagetestbed.h"
#include "tests/dispensing/queuepagedriver.h"
#include "tests/dispensing/queuepagefixture.h"
#include "tests/support/deadline.h"
#include "tests/support/readguards.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <sys/stat.h>

namespace {

using lb::DataSet;
using lb::PageCode::DispenseEdit;
using lb::PageCode::Logout;
using lb::Tf_DispenseList;
using lbtest::click;
using lbtest::QueuePage;
using lbtest::queuePageOnly;
using lbtest::rowTexts;
using lbtest::selectQueueRow;

// --- Construction and layout ---------------------------------------------------------------

TEST_F(QueuePage, TheButtonsCarryTheirCaptionsTagsAndTheGridItsColumns)
{
    // P2 and P4 are switched on, so the two visible prompt columns close the title list as "Rego"
    // and "Tech", and PromptColumns counts 2.
    useSettings(false, true, false, true);
    addEntry("SAE 30", 3, 12.5);
    addEntry("ATF", 5, 2);
    Tf_DispenseList& page = open();

    QStringList captions;
    int left = -1;
    // Each button must lie right of the one before it. left starts at -1 so that a first button at
    // x 0 passes.
    for (lb::TGradBtn* button : page.TopButtons) {
        captions << button->Caption();
        EXPECT_EQ(button->height(), 29);
        EXPECT_TRUE(button->isVisible());
        EXPECT_GT(button->x(), left) << button->Caption().toStdString();  // laid out left to right
        left = button->x();
    }
    EXPECT_EQ(captions, (QStringList{"Open", "Save", "Add", "Edit", "Remove", "Copy"}));
    EXPECT_EQ(page.bHome->Caption(), "Log Out");
    EXPECT_EQ(page.bHome->Tag(), Logout);
    EXPECT_EQ(page.b2->Caption(), "Start");
    EXPECT_EQ(page.b3->Caption(), "Stop");
    EXPECT_EQ(page.b4->Caption(), "Show Log");
    EXPECT_EQ(page.bReturn->Caption(), "Help");
    for (lb::TGradBtn* shownButton : {page.bReturn, page.bHome, page.b2, page.b3, page.b4})
        EXPECT_TRUE(shownButton->isVisible()) << shownButton->Caption().toStdString();
    for (lb::TGradBtn* hidden : {page.b1, page.b5, page.b6, page.b7, page.b8, page.b9})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_FALSE(page.pDataEntry->isVisible());

    QAbstractItemModel* model = page.FillQ->model();
    QStringList titles;
    // Hidden columns are skipped, so only the titles the operator sees are compared.
    for (int c = 0; c < model->columnCount(); ++c)
        if (!page.FillQ->isColumnHidden(c))
            titles << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Grade", "Reel", "Qty", "Rego", "Tech"}));
    EXPECT_EQ(page.PromptColumns, 2);
    // The expected texts use the current locale with two decimals, so the check holds in whatever
    // locale the run uses.
    EXPECT_EQ(rowTexts(page.FillQ, lb::QueueModel::ColQty), (QStringList{QLocale().toString(12.5, 'f', 2), QLocale().toString(2.0, 'f', 2)}));

    // Whole rows, no editing, 17-pixel rows and titles, every other row in the info colours.
    EXPECT_EQ(page.FillQ->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(page.FillQ->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(page.FillQ->textElideMode(), Qt::ElideRight);  // a cut value shows that it is cut
    EXPECT_EQ(page.FillQ->verticalHeader()->defaultSectionSize(), 17);
    EXPECT_EQ(page.FillQ->horizontalHeader()->height(), 17);
    EXPECT_EQ(page.FillQ->rowHeight(1), 17);
    EXPECT_EQ(page.FillQ->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(page.FillQ->horizontalHeader()->defaultAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Row 1 is the first alternate row. It takes the palette's ToolTipBase background and dark red
    // text, while row 0 has no background of its own.
    EXPECT_EQ(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QApplication::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0, 0));
    EXPECT_FALSE(model->index(0, 0).data(Qt::BackgroundRole).isValid());
    // The grid holds the focus once the page opens, so arrow keys and Ctrl+Delete reach it without
    // a click.
    EXPECT_TRUE(page.FillQ->hasFocus());
}

TEST_F(QueuePage, VisiblePromptColumnsShareWhatTheGridLeavesOnEveryResize)
{
    // Each case switches on a set of prompt columns; visible is how many of them must show.
    const struct {
        bool p1, p2, p3, p4;
        int visible;
    } cases[] = {{false, false, false, false, 0}, {true, false, true, false, 2}, {true, true, true, true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visible);
        useSettings(c.p1, c.p2, c.p3, c.p4);
        Tf_DispenseList& page = open();
        // Two window sizes, so the widths must be worked out again on each resize and not only
        // when the page opens.
        for (QSize size : {QSize(446, 464), QSize(701, 500)}) {
            mainWindow->resize(size);
            // Lets the resize and layout events reach the page before any width is read.
            QCoreApplication::processEvents();
            QTableView& grid = *page.FillQ;
            const int scrollBar = grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
            // The prompt columns share what is left after the scroll bar, the first three columns
            // and 8 pixels, by integer division. For example, 300 pixels left for 4 columns gives
            // 75 each, and so do 302. With no column visible the value is never compared.
            const int expected = c.visible == 0 ? 0
                                                : (page.FormWallpaper->width() - scrollBar - grid.columnWidth(0) -
                                                   grid.columnWidth(1) - grid.columnWidth(2) - 8) /
                                                      c.visible;
            int visible = 0;
            for (int column = lb::QueueModel::ColP1; column <= lb::QueueModel::ColP4; ++column) {
                if (grid.isColumnHidden(column))
                    continue;
                ++visible;
                EXPECT_EQ(grid.columnWidth(column), expected) << column;
            }
            EXPECT_EQ(visible, c.visible);
            // The top buttons follow the width.
            const lb::TGradBtn* last = page.TopButtons.last();
            // The last top button must end inside the panel but beyond three quarters of its
            // width, so the row of buttons stretches with the window.
            EXPECT_LE(last->x() + last->width(), page.TopPanel->width());
            EXPECT_GT(last->x() + last->width(), page.TopPanel->width() * 3 / 4);
        }
    }
}

TEST_F(QueuePage, AQuantityIsShownWholeBeforeTheOperatorWidensItsColumn)
{
    addEntry("SAE 30", 3, 1250.5);
    Tf_DispenseList& page = open();
    const QString shownQty = page.FillQueueDS->index(0, lb::QueueModel::ColQty).data().toString();
    ASSERT_TRUE(shownQty.startsWith(QStringLiteral("1250"))) << shownQty.toStdString();
    // The column's opening width must exceed the text's pixel advance, so 1250.5 shows uncut
    // before the operator touches the column.
    EXPECT_GT(page.FillQ->columnWidth(lb::QueueModel::ColQty), page.FillQ->fontMetrics().horizontalAdvance(shownQty));
}

TEST_F(QueuePage, ColumnWidthsChangedByTheOperatorComeBackOnTheNextPage)
{
    addEntry("SAE 30", 3, 1);
    Tf_DispenseList& first = open();
    QHeaderView* titles = first.FillQ->horizontalHeader();
    titles->resizeSection(0, 91);
    titles->resizeSection(1, 44);
    titles->resizeSection(2, 63);

    mainWindow->LoadPage(lb::PageKind::StatusLog);  // the queue page goes and saves the widths
    Tf_DispenseList& second = open();
    // A new page object, so the widths must come from the settings and not from widgets left over.
    ASSERT_NE(&first, &second);
    EXPECT_EQ(second.FillQ->columnWidth(0), 91);
    EXPECT_EQ(second.FillQ->columnWidth(1), 44);
    EXPECT_EQ(second.FillQ->columnWidth(2), 63);
    // The widths of columns 0 to 2 are stored under Client as ColWidth1 to ColWidth3. Reading with
    // a default of 0 makes a missing key fail.
    const lb::IniFile ini(dir.filePath("LbRemote.ini"));
    EXPECT_EQ(ini.readInteger("Client", "ColWidth1", 0), 91);
    EXPECT_EQ(ini.readInteger("Client", "ColWidth2", 0), 44);
    EXPECT_EQ(ini.readInteger("Client", "ColWidth3", 0), 63);
}

// --- Enabling rules --------------------------------------------------------------------------

TEST_F(QueuePage, TheButtonsFollowTheQueueTheOutletMapAndTheActiveReels)
{
    // Save, Edit, Copy and Remove follow whether the queue has entries. Add follows whether an
    // outlet map exists. Start and Stop follow whether the current entry's reel is active. A
    // cursor run past the last entry still gives Start.
    const struct {
        const char* what;
        int entries;
        bool outletMap;
        bool reelActive;
        bool save, add, start, stop;
    } cases[] = {
        {"nothing yet", 0, false, false, false, false, false, false},
        {"outlet map, empty queue", 0, true, false, false, true, false, false},
        {"queue without outlet map", 2, false, false, true, false, true, false},
        {"queue and outlet map", 2, true, false, true, true, true, false},
        {"the current entry's reel is active", 2, true, true, true, true, false, true},
        {"the cursor has run past the last entry", 2, true, false, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run in one fixture, so the queue, the reels and the fill list are cleared
        // before each one.
        tdm->DispenseQueue->emptyDataSet();
        tdm->ReelData->emptyDataSet();
        lb::dataModuleParts(*tdm).fills.clear();
        for (int i = 0; i < c.entries; ++i)
            addEntry("SAE 30", 3 + i, 1);
        if (c.outletMap)
            addReels({3, 4});
        if (c.reelActive)
            holdReel(3);
        // The eof case is picked by the word "past" in its description; last then next moves the
        // cursor beyond the last record.
        if (c.entries > 0 && QByteArray(c.what).contains("past")) {
            tdm->DispenseQueue->last();
            tdm->DispenseQueue->next();
            ASSERT_TRUE(tdm->DispenseQueue->eof());
        }
        Tf_DispenseList& page = open();
        EXPECT_TRUE(page.gbOpen->isEnabled());
        EXPECT_EQ(page.gbSave->isEnabled(), c.save);
        EXPECT_EQ(page.gbEdit->isEnabled(), c.save);
        EXPECT_EQ(page.gbCopy->isEnabled(), c.save);
        EXPECT_EQ(page.gbRemove->isEnabled(), c.save);
        EXPECT_EQ(page.gbAdd->isEnabled(), c.add);
        EXPECT_EQ(startStop(page), std::make_pair(c.start, c.stop));
        EXPECT_TRUE(page.FillQ->isEnabled());
        EXPECT_TRUE(page.b4->isEnabled());

        // A click on the disabled Start of an empty queue sends nothing and changes nothing.
        click(page.b2);
        // No peer is connected in this test, so even an enabled Start leaves ActiveReels exactly
        // as holdReel set it.
        EXPECT_EQ(tdm->ActiveReels.isEmpty(), !c.reelActive);
    }
}

TEST_F(QueuePage, TheOutletMapArrivingEnablesAddAtTheNextPoll)
{
    addEntry("SAE 30", 3, 1);
    Tf_DispenseList& page = open();
    EXPECT_FALSE(page.gbAdd->isEnabled());
    addReels({3});
    // The poll is run by hand rather than by waiting for the timer; it picks up the reels added
    // after the page opened.
    page.StatusCheckTimer();
    EXPECT_TRUE(page.gbAdd->isEnabled());
    EXPECT_TRUE(page.StatusCheck->isActive());
}

// --- Fills ---------------------------------------------------------------------------------

TEST_F(QueuePage, StartAndStopFollowTheServersReports)
{
    connectPeer();
    // Prompts 1 and 2 are on, so the fill request carries P1 "J-17" and the P2 set below, with P3
    // and P4 empty.
    useSettings(true, true, false, false);
    addReels({3, 5});
    addEntry("SAE 30", 3, 12.5, "J-17", true);
    tdm->DispenseQueue->first();
    tdm->DispenseQueue->edit();
    tdm->DispenseQueue->setValue("P2", "AB 123");
    tdm->DispenseQueue->post();
    Tf_DispenseList& page = open();
    ASSERT_EQ(startStop(page), std::make_pair(true, false));

    click(page.b2);
    // Start only sends the request. The reel becomes active at once, but Started and Finished stay
    // false until the server reports.
    EXPECT_EQ(lastStatus(), "Reel is queued. : 3");
    EXPECT_FALSE(entry(0, "Started").toBool());
    EXPECT_FALSE(entry(0, "Finished").toBool());
    EXPECT_EQ(tdm->ActiveReels, QStringList{"3"});
    EXPECT_EQ(startStop(page), std::make_pair(false, true));  // Stop at once: the request is out
    EXPECT_TRUE(page.FillQ->isEnabled());
    EXPECT_TRUE(page.FillQ->hasFocus());
    ASSERT_TRUE(waitForLines(2));
    ASSERT_TRUE(lines[1].startsWith("8")) << lines[1].toStdString();
    // The record starts with the operator's PIN "1234", then the grade, the reel, the four prompts
    // and the quantity.
    EXPECT_EQ(fillRecord(lines[1]), (QStringList{"1234", "SAE 30", "3", "J-17", "AB 123", "", "", "12.5", "False"}));

    // clockMs drives the client's clock, so the report below must stamp StartTime 2000.
    clockMs = 2000;
    report("8003Fill started on reel 3");
    EXPECT_TRUE(entry(0, "Started").toBool());
    EXPECT_EQ(entry(0, "StartTime").toInt(), 2000);
    page.StatusCheckTimer();
    // After the poll, FillStateChanged is clear again.
    EXPECT_FALSE(tdm->FillStateChanged);
    EXPECT_EQ(startStop(page), std::make_pair(false, true));

    // Stop asks the server to cancel and ends the fill: its entry is finished then, and
    // the reports that follow change nothing more.
    clockMs = 2500;
    click(page.b3);
    EXPECT_EQ(lastStatus(), "Removed reel from queue: 3");
    ASSERT_TRUE(waitForLines(3));
    ASSERT_TRUE(lines[2].startsWith("9")) << lines[2].toStdString();
    // A stop record repeats the PIN and reel 3, with every other field "0".
    EXPECT_EQ(fillRecord(lines[2]), (QStringList{"1234", "0", "3", "0", "0", "0", "0", "0", "False"}));
    EXPECT_EQ(tdm->FillData->recordCount(), 1);  // kept until the next request
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    // Stop marks the entry Finished by itself, stamped with the clock at the click, 2500.
    EXPECT_TRUE(entry(0, "Finished").toBool());
    EXPECT_EQ(entry(0, "FinishTime").toInt(), 2500);

    clockMs = 3000;
    // These reports come after the stop. FinishTime keeps 2500, Start stays offered, and the entry
    // is not removed.
    report("92REEL=3,QTY=0.40");
    report("81  Fill stopped");
    page.StatusCheckTimer();
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    EXPECT_EQ(entry(0, "FinishTime").toInt(), 2500);
    EXPECT_EQ(tdm->DispenseQueue->recordCount(), 1);  // the entry stays

    // A finished entry can be started again.
    click(page.b2);
    ASSERT_TRUE(waitForLines(4));
    EXPECT_TRUE(lines[3].startsWith("8"));
    // Starting again clears Finished at once, before any report arrives.
    EXPECT_FALSE(entry(0, "Finished").toBool());
    EXPECT_FALSE(tdm->QueueModified);  // fills never make the queue unsaved
}

TEST_F(QueuePage, TwoEntriesOnOneReelShareTheirFillState)
{
    connectPeer();
    addReels({3});
    addEntry("SAE 30", 3, 1);
    addEntry("SAE 30", 3, 2);
    Tf_DispenseList& page = open();
    click(page.b2);
    report("8003Fill started");
    page.StatusCheckTimer();
    // Start and Stop follow the reel, not the row. Once one of the two entries on reel 3 is
    // started, both offer Stop, whichever row is selected and in whichever direction the selection
    // moves.
    for (int row : {1, 0, 1}) {
        selectQueueRow(page, row);
        EXPECT_EQ(tdm->DispenseQueue->recNo(), row);
        EXPECT_EQ(startStop(page), std::make_pair(false, true)) << row;
    }
}

TEST_F(QueuePage, AFillOnASecondReelStartsWhileTheFirstRuns)
{
    // The entry on reel 3 is started; the entry on reel 5 stays idle.
    Tf_DispenseList& page = startFirstOfTwoEntries();
    report("8003Fill started");
    page.StatusCheckTimer();

    selectQueueRow(page, 1);
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    click(page.b2);
    ASSERT_TRUE(waitForLines(3));
    // Fields 1 and 2 of the third line are the grade and the reel of the second fill.
    EXPECT_EQ(fillRecord(lines[2]).mid(1, 2), (QStringList{"ATF", "5"}));
    EXPECT_EQ(tdm->ActiveReels, (QStringList{"3", "5"}));
    report("8005Fill started");
    page.StatusCheckTimer();
    EXPECT_EQ(startStop(page), std::make_pair(false, true));

    // The first fill ends on a dispense record for its reel; the second runs on.
    report("92REEL=3,QTY=1.00");
    page.StatusCheckTimer();
    // Only reel 3 leaves ActiveReels. Its entry is finished, while the selected entry of reel 5
    // keeps Stop.
    EXPECT_EQ(tdm->ActiveReels, QStringList{"5"});
    EXPECT_TRUE(entry(0, "Finished").toBool());
    EXPECT_EQ(startStop(page), std::make_pair(false, true));
    // Reel 3's fill has ended, so its entry offers Start again.
    selectQueueRow(page, 0);
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
}

TEST_F(QueuePage, ArrowKeysMoveTheCurrentEntryAndStartAndStopFollow)
{
    addReels({3, 5});
    addEntry("SAE 30", 3, 1);
    addEntry("ATF", 5, 2);
    addEntry("SAE 30", 3, 3);
    // Only row 1's reel is held, so Start and Stop swap each time a key moves the selection onto
    // or off that row.
    holdReel(5);
    Tf_DispenseList& page = open();
    const struct {
        Qt::Key key;
        int row;
        bool start;
    } steps[] = {{Qt::Key_Down, 1, false}, {Qt::Key_Down, 2, true}, {Qt::Key_Up, 1, false}, {Qt::Key_PageUp, 0, true}};
    for (const auto& step : steps) {
        QTest::keyClick(page.FillQ, step.key);
        EXPECT_EQ(tdm->DispenseQueue->recNo(), step.row);
        EXPECT_EQ(startStop(page), std::make_pair(step.start, !step.start)) << step.row;
    }
}

TEST_F(QueuePage, AfterStartTheGridStaysAsItWasUntilAPollFindsAReport)
{
    Tf_DispenseList& page = startFirstOfTwoEntries();
    // Start suspends the model, which freezes the rows the grid shows.
    EXPECT_TRUE(page.FillQueueDS->isSuspended());

    // Changes made meanwhile are not shown; Start and Stop follow the entry the operator
    // selects, so Stop is never that of another reel than the one shown selected.
    DataSet& q = *tdm->DispenseQueue;
    q.moveTo(1);
    q.edit();
    q.setValue("Grade", "changed");
    q.post();
    addEntry("new", 5, 3);
    selectQueueRow(page, 1);
    // Selecting still moves the queue's cursor, and Start and Stop follow that row: Start on row 1
    // (reel 5), Stop on row 0 (reel 3, requested), even though the grid still shows the old texts.
    EXPECT_EQ(q.recNo(), 1);
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"SAE 30", "ATF"}));
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    selectQueueRow(page, 0);
    EXPECT_EQ(startStop(page), std::make_pair(false, true));
    selectQueueRow(page, 1);

    page.StatusCheckTimer();  // no report yet: still as it was
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"SAE 30", "ATF"}));

    report("8003Fill started");
    page.StatusCheckTimer();
    EXPECT_FALSE(page.FillQueueDS->isSuspended());
    // The report lets the poll resume the model, which then shows the edited grade and the added
    // entry.
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"SAE 30", "changed", "new"}));
    // The grid's current row is set back to the queue's cursor.
    EXPECT_EQ(page.FillQ->currentIndex().row(), q.recNo());
    // The expectation depends on where the cursor ended. On row 0 reel 3 is running, so Stop
    // shows; on either other row Start shows.
    EXPECT_EQ(startStop(page), std::make_pair(q.recNo() == 0 ? false : true, q.recNo() == 0));
}

TEST_F(QueuePage, ANewPageAfterAStartShowsTheQueueLiveAgain)
{
    Tf_DispenseList& page = startFirstOfTwoEntries();
    ASSERT_TRUE(page.FillQueueDS->isSuspended());
    addEntry("new", 5, 3);
    click(page.b4);  // to the status log and back, before any report
    // takeRequest gives the page code the click asked for; that page is then loaded by hand, which
    // removes the queue page.
    ASSERT_EQ(takeRequest(), lb::PageCode::StatusLog);
    mainWindow->LoadPage(lb::PageKind::StatusLog);
    Tf_DispenseList& again = open();
    // The page built again is not suspended and shows the entry added while the old page was held.
    EXPECT_FALSE(again.FillQueueDS->isSuspended());
    EXPECT_EQ(rowTexts(again.FillQ, 0), (QStringList{"SAE 30", "ATF", "new"}));
    EXPECT_EQ(again.FillQ->currentIndex().row(), tdm->DispenseQueue->recNo());
    // The request is still outstanding: its reel cannot be started twice.
    tdm->DispenseQueue->first();
    EXPECT_EQ(startStop(again), std::make_pair(false, true));
}

TEST_F(QueuePage, EachStartHoldsTheGridAndAReportedPollReleasesEveryHold)
{
    Tf_DispenseList& page = startFirstOfTwoEntries();
    tdm->DispenseQueue->moveTo(1);
    page.StartFillClick();  // a second Start before any report
    // Each Start disables the queue's controls once, so two Starts leave a count of 2.
    EXPECT_EQ(tdm->DispenseQueue->controlsDisabledCount(), 2);
    addEntry("new", 5, 3);

    page.StatusCheckTimer();  // nothing reported: still held
    EXPECT_TRUE(page.FillQueueDS->isSuspended());
    EXPECT_EQ(page.FillQ->model()->rowCount(), 2);
    // Both answers came within one poll: that poll releases both holds.
    tdm->FillStateChanged = true;
    page.StatusCheckTimer();
    // With FillStateChanged set, one poll clears both holds, not just one: the grid resumes and
    // shows the third entry.
    EXPECT_FALSE(page.FillQueueDS->isSuspended());
    EXPECT_EQ(page.FillQ->model()->rowCount(), 3);
}

TEST_F(QueuePage, AServerThatNeverAnswersLeavesStopAvailable)
{
    Tf_DispenseList& page = startFirstOfTwoEntries();
    ASSERT_TRUE(waitForLines(2));
    // Eight polls without any report must not take Stop away.
    for (int poll = 0; poll < 8; ++poll)
        page.StatusCheckTimer();
    EXPECT_EQ(startStop(page), std::make_pair(false, true));
    click(page.b3);
    ASSERT_TRUE(waitForLines(3));
    // The cancel record goes out for reel 3 even though nothing was ever reported for it.
    EXPECT_EQ(fillRecord(lines[2]).mid(0, 3), (QStringList{"1234", "0", "3"}));

    // The other entry can still be started meanwhile.
    selectQueueRow(page, 1);
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    click(page.b2);
    ASSERT_TRUE(waitForLines(4));
    EXPECT_EQ(fillRecord(lines[3]).mid(1, 2), (QStringList{"ATF", "5"}));
    EXPECT_EQ(startStop(page), std::make_pair(false, true));
}

TEST_F(QueuePage, WhileTheGridIsHeldTheEditsOnItsRowsAreDisabledAndRefused)
{
    connectPeer();
    addReels({3, 5, 7});
    addEntry("SAE 30", 3, 1);
    addEntry("ATF", 5, 2);
    addEntry("Gear", 7, 3);
    Tf_DispenseList& page = open();
    // From this Start on, the grid is held until a report is polled.
    click(page.b2);
    ASSERT_TRUE(page.FillQueueDS->isSuspended());
    selectQueueRow(page, 1);
    ASSERT_EQ(tdm->DispenseQueue->recNo(), 1);

    // While the grid is held, the buttons that act on a row are off, while Open, Save and Add stay
    // on, and the titles take no clicks.
    for (lb::TGradBtn* off : {page.gbEdit, page.gbCopy, page.gbRemove})
        EXPECT_FALSE(off->isEnabled()) << off->Caption().toStdString();
    for (lb::TGradBtn* on : {page.gbOpen, page.gbSave, page.gbAdd})
        EXPECT_TRUE(on->isEnabled()) << on->Caption().toStdString();
    EXPECT_FALSE(page.FillQ->horizontalHeader()->sectionsClickable());

    // Remove pressed twice, Ctrl+Delete, Edit, Copy, a title and a double click: nothing.
    click(page.gbRemove);
    click(page.gbRemove);
    // Calling the handlers directly checks that the handlers themselves refuse, not only the
    // disabled buttons.
    page.gbRemoveClick();  // even when run past the disabled button
    page.gbEditClick();
    page.gbCopyClick();
    // A yes is queued for the delete question; the empty list of question texts below shows the
    // question was never asked.
    scripted.questionAnswers << true;
    QTest::keyClick(page.FillQ, Qt::Key_Delete, Qt::ControlModifier);
    clickTitle(page, lb::QueueModel::ColGrade);
    page.FillQTitleBtnClick(lb::QueueModel::ColGrade);
    EXPECT_EQ(grades(), (QStringList{"SAE 30", "ATF", "Gear"}));
    EXPECT_TRUE(scripted.texts("question").isEmpty());
    // -1 means no page was requested, so neither Edit nor Copy opened the entry page.
    EXPECT_EQ(takeRequest(), -1);
    EXPECT_TRUE(tdm->DispenseQueue->indexName().isEmpty());
    EXPECT_FALSE(tdm->QueueModified);

    // Once the report has brought the grid back, Remove removes the entry it shows selected.
    report("8003Fill started");
    page.StatusCheckTimer();
    ASSERT_FALSE(page.FillQueueDS->isSuspended());
    for (lb::TGradBtn* on : {page.gbEdit, page.gbCopy, page.gbRemove})
        EXPECT_TRUE(on->isEnabled()) << on->Caption().toStdString();
    EXPECT_TRUE(page.FillQ->horizontalHeader()->sectionsClickable());
    // The selection survived the hold, so Remove takes row 1, ATF, and marks the queue unsaved.
    ASSERT_EQ(page.FillQ->currentIndex().row(), 1);
    click(page.gbRemove);
    EXPECT_EQ(grades(), (QStringList{"SAE 30", "Gear"}));
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"SAE 30", "Gear"}));
    EXPECT_TRUE(tdm->QueueModified);
}

TEST_F(QueuePage, RunningAndFinishedEntriesAreDrawnInTheirOwnColours)
{
    using Look = lb::QueueModel::Look;
    Tf_DispenseList& page = startFirstOfTwoEntries();
    addEntry("Gear", 7, 1);
    const QAbstractItemModel& grid = *page.FillQ->model();
    // Records each row's look and checks every cell. Plain rows have a background only on
    // alternate rows; running and finished rows use the colours QueueModel gives for their look.
    const auto looks = [&] {
        QList<Look> out;
        for (int row = 0; row < grid.rowCount(); ++row) {
            out << page.FillQueueDS->lookOf(row);
            for (int column = 0; column < grid.columnCount(); ++column) {
                const QColor background = grid.index(row, column).data(Qt::BackgroundRole).value<QColor>();
                const QColor text = grid.index(row, column).data(Qt::ForegroundRole).value<QColor>();
                if (out.last() == Look::Plain) {
                    EXPECT_EQ(background.isValid(), lb::QueueModel::isAlternateRow(row)) << row;
                } else {
                    EXPECT_EQ(background, lb::QueueModel::background(out.last())) << row;
                    EXPECT_EQ(text, lb::QueueModel::text(out.last())) << row;
                }
            }
        }
        return out;
    };
    // Reel 3 is reported running, so only row 0 is drawn as running.
    report("8003Fill started");
    page.StatusCheckTimer();
    EXPECT_EQ(looks(), (QList<Look>{Look::Running, Look::Plain, Look::Plain}));

    selectQueueRow(page, 1);
    click(page.b2);
    report("8005Fill started");
    page.StatusCheckTimer();
    EXPECT_EQ(looks(), (QList<Look>{Look::Running, Look::Running, Look::Plain}));

    // The dispense record for reel 3 turns row 0 finished, while reel 5's row keeps running.
    report("92REEL=3,QTY=1");
    report("81  Fill complete");
    page.StatusCheckTimer();
    EXPECT_EQ(looks(), (QList<Look>{Look::Finished, Look::Running, Look::Plain}));
    // The three kinds of row are told apart, and from the alternate rows.
    const QSet<QRgb> colours{lb::QueueModel::background(Look::Running).rgb(),
                             lb::QueueModel::background(Look::Finished).rgb(),
                             QApplication::palette().color(QPalette::ToolTipBase).rgb(),
                             QApplication::palette().color(QPalette::Base).rgb()};
    // The set holds four distinct values only if no two of the four colours coincide.
    EXPECT_EQ(colours.size(), 4);
    // The texts are the entries' own.
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"SAE 30", "ATF", "Gear"}));
}

TEST_F(QueuePage, WithoutAConnectionStartAndStopReportTheFailureOnTheStatusLine)
{
    addReels({3, 5});
    addEntry("SAE 30", 3, 1);
    addEntry("ATF", 5, 1);
    holdReel(5);
    Tf_DispenseList& page = open();
    // Reel 5 was already held. Start on reel 3 cannot send, so only "5" stays active, and the
    // status line shows the socket error.
    click(page.b2);
    EXPECT_EQ(tdm->ActiveReels, QStringList{"5"});  // no fill of reel 3 is outstanding
    EXPECT_EQ(lastStatus(), "Socket is not connected");
    // Nothing went out, so nothing is awaited: the grid is live and Start can be tried again.
    EXPECT_TRUE(page.FillQ->isEnabled());
    EXPECT_FALSE(page.FillQueueDS->isSuspended());
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    // The grid is live, so an entry added now shows at once.
    addEntry("new", 3, 1);
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"SAE 30", "ATF", "new"}));

    selectQueueRow(page, 1);
    ASSERT_EQ(startStop(page), std::make_pair(false, true));
    // Stop on reel 5 posts its usual status and then the socket error. Reel 5 stays active because
    // no cancel went out, and no error dialog appears.
    click(page.b3);
    const QStringList& status = tdm->Messages.StatusMessages;
    EXPECT_EQ(status.mid(status.size() - 2), (QStringList{"Removed reel from queue: 5", "Socket is not connected"}));
    EXPECT_EQ(tdm->ActiveReels, QStringList{"5"});
    EXPECT_TRUE(scripted.texts("error").isEmpty());
}

// Start run by the program itself, past the disabled button, on an empty queue.
TEST_F(QueuePage, StartOnAnEmptyQueuePostsNothingSendsNothingAndLeavesTheGridLive)
{
    connectPeer();
    addReels({3});
    Tf_DispenseList& page = open();
    ASSERT_EQ(startStop(page), std::make_pair(false, false));
    // Snapshots the posted messages and the status text, so that StartFillClick can be shown to
    // add nothing.
    const QStringList posted = tdm->Messages.StatusMessages;
    const QString shown = mainWindow->statusText();

    // Called directly, since the Start button is disabled on an empty queue.
    page.StartFillClick();
    EXPECT_EQ(tdm->Messages.StatusMessages, posted);
    EXPECT_EQ(mainWindow->statusText(), shown);
    EXPECT_FALSE(page.FillQueueDS->isSuspended());
    EXPECT_EQ(tdm->DispenseQueue->controlsDisabledCount(), 0);
    EXPECT_TRUE(page.FillQ->isEnabled());
    EXPECT_EQ(startStop(page), std::make_pair(false, false));
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    EXPECT_TRUE(tdm->DispenseQueue->isEmpty());

    // The next line the peer receives is the one sent now: no fill request went before it.
    tdm->RequestOutletMap();
    ASSERT_TRUE(waitForLines(2));
    // "6WS-7" was already there; the outlet map request is the very next line, with nothing in
    // between.
    EXPECT_EQ(lines, (QStringList{"6WS-7", "5WS-7"}));
    EXPECT_TRUE(scripted.calls.isEmpty());
}

TEST_F(QueuePage, TheOutletMapIsAskedForOnTheSecondPollAndThenEveryTwentieth)
{
    connectPeer();
    addEntry("SAE 30", 3, 1);
    Tf_DispenseList& page = open();
    // The poll count starts at 18 when the page opens.
    ASSERT_EQ(page.StatusCheck->Tag, 18);
    ASSERT_TRUE(page.StatusCheck->isActive());
    // Polls run here one after the other, without the event loop in between.
    QList<int> requestedAt;
    // A poll that leaves Tag at 0 after a non-zero value is the one that asked for the map. From
    // 18 that is the second poll, and from 0 every twentieth after it, giving polls 2, 22 and 42.
    for (int poll = 1; poll <= 42; ++poll) {
        const int before = page.StatusCheck->Tag;
        page.StatusCheckTimer();
        if (page.StatusCheck->Tag == 0 && before != 0)
            requestedAt << poll;
    }
    EXPECT_EQ(requestedAt, (QList<int>{2, 22, 42}));
    ASSERT_TRUE(waitForLines(4));
    EXPECT_EQ(lines.mid(1), (QStringList{"5WS-7", "5WS-7", "5WS-7"}));
    // The peer never answers with a map, so Add stays off.
    EXPECT_FALSE(page.gbAdd->isEnabled());
}

// --- Entry buttons -------------------------------------------------------------------------

TEST_F(QueuePage, EditAndCopyLoadTheSelectedEntryAddKeepsTheBuffer)
{
    useSettings(true, true, true, true);
    addReels({3, 5});
    addEntry("SAE 30", 3, 12.5, "J-1");
    addEntry("ATF", 5, 2.25, "J-2");
    Tf_DispenseList& page = open();
    lb::DispenseEntryBuffer& buffer = lb::EntryBuffer();

    // UseMaxQty is set beforehand to show that Edit clears it. Edit loads row 1 into the buffer in
    // edit mode, with its quantity in the locale's default text.
    buffer.UseMaxQty = true;
    selectQueueRow(page, 1);
    click(page.gbEdit);
    EXPECT_EQ(takeRequest(), DispenseEdit);
    EXPECT_FALSE(buffer.AddMode);
    EXPECT_FALSE(buffer.UseMaxQty);
    EXPECT_EQ(bufferedEntry(), (QStringList{"ATF", "5", QLocale().toString(2.25), "J-2"}));

    // Add switches the buffer to add mode and keeps what it already held.
    buffer.Grade = "typed before";
    click(page.gbAdd);
    EXPECT_EQ(takeRequest(), DispenseEdit);
    EXPECT_TRUE(buffer.AddMode);
    EXPECT_EQ(buffer.Grade, "typed before");

    selectQueueRow(page, 0);
    buffer.UseMaxQty = true;
    // Copy loads the selected entry in add mode and clears UseMaxQty; the queue still has two
    // entries afterwards.
    click(page.gbCopy);
    EXPECT_EQ(takeRequest(), DispenseEdit);
    EXPECT_TRUE(buffer.AddMode);
    EXPECT_FALSE(buffer.UseMaxQty);
    EXPECT_EQ(bufferedEntry(), (QStringList{"SAE 30", "3", QLocale().toString(12.5), "J-1"}));
    EXPECT_EQ(tdm->DispenseQueue->recordCount(), 2);  // nothing is written here
}

TEST_F(QueuePage, CopyWithoutAnOutletMapStillOpensTheEntryPageToAdd)
{
    addEntry("SAE 30", 3, 4);
    Tf_DispenseList& page = open();
    // Add is off without an outlet map, but Copy is on, and Copy still opens the entry page in add
    // mode with the entry's grade and reel.
    ASSERT_FALSE(page.gbAdd->isEnabled());
    ASSERT_TRUE(page.gbCopy->isEnabled());
    click(page.gbCopy);
    EXPECT_EQ(takeRequest(), DispenseEdit);
    EXPECT_TRUE(lb::EntryBuffer().AddMode);
    EXPECT_EQ(lb::EntryBuffer().Grade, "SAE 30");
    EXPECT_EQ(lb::EntryBuffer().Reel, "3");
}

TEST_F(QueuePage, RemoveDeletesTheSelectedEntryAndMarksTheQueueUnsaved)
{
    addEntry("A", 1, 1);
    addEntry("B", 2, 1);
    addEntry("C", 3, 1);
    Tf_DispenseList& page = open();
    selectQueueRow(page, 1);
    // Remove acts at once, without asking a question.
    click(page.gbRemove);
    EXPECT_EQ(grades(), (QStringList{"A", "C"}));
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"A", "C"}));
    EXPECT_TRUE(tdm->QueueModified);
    EXPECT_EQ(takeRequest(), -1);
    EXPECT_TRUE(page.FillQ->hasFocus());

    // Two more removals empty the queue; after that only Open stays enabled among the buttons
    // checked.
    click(page.gbRemove);
    click(page.gbRemove);
    EXPECT_TRUE(grades().isEmpty());
    for (lb::TGradBtn* button : {page.gbSave, page.gbEdit, page.gbCopy, page.gbRemove, page.b2, page.b3})
        EXPECT_FALSE(button->isEnabled()) << button->Caption().toStdString();
    EXPECT_TRUE(page.gbOpen->isEnabled());
}

TEST_F(QueuePage, CtrlDeleteAsksAndDeletesWithoutMarkingTheQueueUnsaved)
{
    addEntry("A", 1, 1);
    addEntry("B", 2, 1);
    Tf_DispenseList& page = open();
    selectQueueRow(page, 1);

    // The first answer is no, the second yes.
    scripted.questionAnswers << false << true;
    QTest::keyClick(page.FillQ, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(scripted.texts("question"), QStringList{"Delete record?"});
    EXPECT_EQ(grades(), (QStringList{"A", "B"}));

    QTest::keyClick(page.FillQ, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grades(), QStringList{"A"});
    EXPECT_EQ(rowTexts(page.FillQ, 0), QStringList{"A"});
    // Unlike Remove, Ctrl+Delete leaves QueueModified false.
    EXPECT_FALSE(tdm->QueueModified);

    QTest::keyClick(page.FillQ, Qt::Key_Delete);  // Delete alone is no delete
    EXPECT_EQ(grades(), QStringList{"A"});
    // Still two questions, so the plain Delete asked none.
    EXPECT_EQ(scripted.texts("question").size(), 2);
}

// --- Sorting and activity --------------------------------------------------------------------

TEST_F(QueuePage, TitleClicksSortByTheirColumnAndADoubleClickRestoresTheOrder)
{
    addEntry("C oil", 5, 1);
    addEntry("A oil", 9, 3);
    addEntry("B oil", 3, 2);
    Tf_DispenseList& page = open();
    QHeaderView* titles = page.FillQ->horizontalHeader();

    // Each title click sorts by its column, shows the sort indicator on it, and sets an index
    // named "ndx" on that column's field.
    clickTitle(page, lb::QueueModel::ColGrade);
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"A oil", "B oil", "C oil"}));
    EXPECT_TRUE(titles->isSortIndicatorShown());
    EXPECT_EQ(titles->sortIndicatorSection(), 0);

    clickTitle(page, lb::QueueModel::ColReel);
    EXPECT_EQ(rowTexts(page.FillQ, 1), (QStringList{"3", "5", "9"}));
    EXPECT_EQ(tdm->DispenseQueue->indexName(), "ndx");
    EXPECT_EQ(tdm->DispenseQueue->indexFieldName(), "Reel");
    EXPECT_EQ(titles->sortIndicatorSection(), 1);

    // Both are set before the double click, to show that it counts as activity: the logout count
    // returns to 0 and the status text is cleared.
    mainWindow->AutoLogout->Tag = 7;
    mainWindow->setStatusText("Logging out in 3 seconds");
    const QRect cell = page.FillQ->visualRect(page.FillQ->model()->index(0, 0));
    // A double click on a cell drops the index, so the rows come back in entry order C, A, B.
    QTest::mouseDClick(page.FillQ->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"C oil", "A oil", "B oil"}));
    EXPECT_TRUE(tdm->DispenseQueue->indexName().isEmpty());
    EXPECT_FALSE(titles->isSortIndicatorShown());
    EXPECT_EQ(mainWindow->AutoLogout->Tag, 0);
    EXPECT_TRUE(mainWindow->statusText().isEmpty());
    EXPECT_EQ(takeRequest(), -1);  // a double click opens no entry

    // Back in natural order a second double click is harmless.
    QTest::mouseDClick(page.FillQ->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"C oil", "A oil", "B oil"}));
}

TEST_F(QueuePage, PointerMovesOfMoreThanTenPixelsAndEscapeCountAsActivity)
{
    addEntry("A", 1, 1);
    Tf_DispenseList& page = open();
    QWidget* viewport = page.FillQ->viewport();
    // The last pointer position is static, shared by every queue page, so it is set before the
    // moves.
    Tf_DispenseList::setLastMousePosition({100, 50});
    const struct {
        QPoint to;  // in the grid's coordinates
        bool activity;
    } moves[] = {{{110, 60}, false}, {{90, 40}, false}, {{111, 50}, true}, {{121, 60}, false}, {{111, 61}, true}};
    QPoint remembered(100, 50);
    for (const auto& m : moves) {
        mainWindow->AutoLogout->Tag = 5;
        // The points are mapped from grid to viewport coordinates, where the mouse events arrive.
        QTest::mouseMove(viewport, viewport->mapFrom(page.FillQ, m.to));
        QCoreApplication::processEvents();
        EXPECT_EQ(mainWindow->AutoLogout->Tag == 0, m.activity) << m.to.x() << "," << m.to.y();
        if (m.activity)
            remembered = m.to;
        EXPECT_EQ(Tf_DispenseList::lastMousePosition(), remembered);
    }

    mainWindow->AutoLogout->Tag = 5;
    // A letter key is no activity; Escape, below, is.
    QTest::keyClick(page.FillQ, Qt::Key_A);
    EXPECT_EQ(mainWindow->AutoLogout->Tag, 5);
    QTest::keyClick(page.FillQ, Qt::Key_Escape);
    EXPECT_EQ(mainWindow->AutoLogout->Tag, 0);
}

TEST_F(QueuePage, LogOutLogsOutExceptCtrlWithTheLeftButtonWhichSetsTheDelay)
{
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool dialog;
    } releases[] = {
        {Qt::LeftButton, Qt::NoModifier, false},
        {Qt::RightButton, Qt::ControlModifier, false},
        {Qt::RightButton, Qt::NoModifier, false},
        {Qt::LeftButton, Qt::ShiftModifier, false},
        {Qt::LeftButton, Qt::ControlModifier, true},
    };
    addEntry("A", 1, 1);
    Tf_DispenseList& page = open();
    for (const auto& r : releases) {
        // Traces the button times 100 plus the modifier flags shifted down by 24. Ctrl gives 4 and
        // Shift 2, so left with Ctrl traces as 104.
        SCOPED_TRACE(int(r.button) * 100 + int(r.modifiers >> 24));
        lb::AutoLogoutDelay = 30;
        scripted.calls.clear();
        // An answer is queued every round, so a dialog opened where none should be would change
        // the delay.
        scripted.inputAnswers = {QStringLiteral("45")};
        QTest::mouseClick(page.bHome, r.button, r.modifiers);
        if (r.dialog) {
            EXPECT_EQ(takeRequest(), -1);
            ASSERT_EQ(scripted.calls.size(), 1);
            EXPECT_EQ(scripted.calls[0].caption, "Automatic Logout Delay");
            EXPECT_EQ(scripted.calls[0].prompt, "Enter logout period (seconds)");
            // The dialog starts from the current delay, and the answer 45 replaces it.
            EXPECT_EQ(scripted.calls[0].initial, "30");
            EXPECT_EQ(lb::AutoLogoutDelay, 45);
        } else {
            EXPECT_EQ(takeRequest(), Logout);
            EXPECT_TRUE(scripted.calls.isEmpty());
            EXPECT_EQ(lb::AutoLogoutDelay, 30);
        }
    }
    // Leaving the button with the left button held counts as a release: the operator is
    // logged out then already.
    scripted.calls.clear();
    const QPoint inside = page.bHome->rect().center();
    QTest::mousePress(page.bHome, Qt::LeftButton, {}, inside);
    QTest::mouseMove(page.bHome, QPoint(inside.x(), -20));
    EXPECT_EQ(takeRequest(), Logout);
    // The release outside the button asks for Logout a second time.
    QTest::mouseRelease(page.bHome, Qt::LeftButton, {}, QPoint(inside.x(), -20));
    EXPECT_EQ(takeRequest(), Logout);
    EXPECT_TRUE(scripted.calls.isEmpty());

    // Text that is no number leaves the delay as it was.
    lb::AutoLogoutDelay = 30;
    // "soon" is no number.
    scripted.inputAnswers = {QStringLiteral("soon")};
    QTest::mouseClick(page.bHome, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(lb::AutoLogoutDelay, 30);
}

// The PIN page would hide Stop: while a fill of this client is requested or running, Log
// Out is refused with the reels named, and the automatic logout waits for the last one.
TEST_F(QueuePage, LogOutWaitsWhileAFillOfThisClientFlows)
{
    Tf_DispenseList& page = startFirstOfTwoEntries();  // reel 3 requested
    // When several reels flow, they are listed with a comma and a space, as in "3, 5".
    const QString refused = QStringLiteral("Cannot log out while a fill flows on reel %1");
    click(page.bHome);
    EXPECT_EQ(takeRequest(), -1);
    EXPECT_EQ(lastStatus(), refused.arg("3"));
    EXPECT_EQ(mainWindow->statusText(), refused.arg("3"));

    report("8003Fill started");
    page.StatusCheckTimer();
    selectQueueRow(page, 1);
    click(page.b2);
    ASSERT_TRUE(waitForLines(3));
    click(page.bHome);
    EXPECT_EQ(takeRequest(), -1);
    EXPECT_EQ(lastStatus(), refused.arg("3, 5"));

    // Ctrl with the left button still sets the delay.
    scripted.inputAnswers = {QStringLiteral("1")};
    QTest::mouseClick(page.bHome, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(lb::AutoLogoutDelay, 1);
    EXPECT_EQ(takeRequest(), -1);

    // The automatic logout comes due and waits.
    mainWindow->AutoLogout->Tag = 0;
    // Five ticks with the count at 0 would log out if no fill flowed. Instead the status line
    // names what is awaited, and the PIN and the page stay.
    for (int i = 0; i < 5; ++i)
        mainWindow->AutoLogoutTimer();
    EXPECT_EQ(takeRequest(), -1);
    EXPECT_EQ(mainWindow->statusText(), QStringLiteral("Log out when the fill on reel 3, 5 has ended"));
    EXPECT_EQ(tdm->OperatorPIN, QStringLiteral("1234"));
    EXPECT_EQ(mainWindow->CurrentPage, &page);
    // Stop stays reachable while the logout waits.
    EXPECT_TRUE(page.b3->isEnabled());

    report("8005Fill started");
    report("92REEL=3,QTY=1.00");
    page.StatusCheckTimer();
    // Reel 3 has ended but reel 5 still flows, so the timer keeps waiting.
    mainWindow->AutoLogoutTimer();
    EXPECT_EQ(takeRequest(), -1);  // reel 5 still flows
    click(page.bHome);
    EXPECT_EQ(takeRequest(), -1);
    EXPECT_EQ(lastStatus(), refused.arg("5"));

    report("92REEL=5,QTY=2.00");
    page.StatusCheckTimer();
    ASSERT_TRUE(tdm->ActiveReels.isEmpty());
    // With ActiveReels empty, the button logs out at once.
    click(page.bHome);  // by hand: logs out now
    EXPECT_EQ(takeRequest(), Logout);

    // The automatic logout, counting again from the press, runs once the delay is over.
    const QPointer<lb::Tf_BaseClientForm> queuePage = &page;
    mainWindow->AutoLogoutTimer();
    EXPECT_EQ(takeRequest(), -1);
    // One tick after the press is not enough. On the second, the page is deleted and the PIN page
    // shown, with the PIN cleared.
    mainWindow->AutoLogoutTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queuePage.isNull(); }, waitMs));
    EXPECT_TRUE(isPlainPageOf(mainWindow->CurrentPage, lb::PageKind::RequestPIN));
    EXPECT_EQ(tdm->OperatorPIN, QString());
}

TEST_F(QueuePage, ShowLogRequestsTheStatusLog)
{
    Tf_DispenseList& page = open();
    click(page.b4);
    EXPECT_EQ(takeRequest(), lb::PageCode::StatusLog);
}

// --- Batch files -----------------------------------------------------------------------------

class QueuePageBatch : public QueuePage {
protected:
    // A batch file with fill state in it, as a run of the program may have left it.
    QString writeBatch(const QString& name, const QStringList& gradesInOrder)
    {
        // appendRecord takes values in field order. FillNumber is left empty for the
        // autoincrement. Then come the grade, a reel counting from 1, quantity 2.5, P1 "J", empty
        // P2 to P4, WaitForStart false, Started and Finished true, StartTime 100 and FinishTime
        // 200.
        DataSet batch(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
        batch.open();
        int reel = 1;
        for (const QString& grade : gradesInOrder)
            batch.appendRecord({{}, grade, reel++, 2.5, "J", {}, {}, {}, false, true, true, 100, 200});
        const QString path = dir.filePath(name);
        batch.saveToFile(path);
        return path;
    }
};

TEST_F(QueuePageBatch, OpenReplacesTheQueueAndStartsEveryEntryAfresh)
{
    connectPeer();
    addReels({1, 3});
    addEntry("old", 3, 1);
    tdm->QueueModified = true;
    Tf_DispenseList& page = open();
    // Reel 3's fill goes out before the file is opened, so it is still in flight when the queue is
    // replaced.
    click(page.b2);
    ASSERT_EQ(tdm->ActiveReels, QStringList{"3"});
    ASSERT_TRUE(waitForLines(2));
    const QString file = writeBatch("night.xml", {"X", "Y", "Z"});

    // The next open dialog returns this file.
    scripted.openAnswers << file;
    click(page.gbOpen);
    ASSERT_EQ(scripted.calls.size(), 1);
    const lb::FileDialogRequest& asked = scripted.calls[0].file;
    EXPECT_EQ(asked.title, "Load Batch Fills");
    EXPECT_EQ(asked.filter, "Data Files (*.xml)|*.xml");
    EXPECT_EQ(asked.defaultSuffix, "xml");
    EXPECT_TRUE(scripted.texts("error").isEmpty());

    // The entry whose fill went out is kept after the file's, so that its reel keeps an
    // entry to stop it from; the queue is then no longer the file's.
    EXPECT_EQ(grades(), (QStringList{"X", "Y", "Z", "old"}));
    // The file's fill state is reset on every one of its entries.
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(entry(r, "Started").toBool());
        EXPECT_FALSE(entry(r, "Finished").toBool());
        EXPECT_EQ(entry(r, "StartTime").toInt(), 0);
        EXPECT_EQ(entry(r, "FinishTime").toInt(), 0);
    }
    EXPECT_TRUE(tdm->QueueModified);
    // The cursor goes to the first entry, and the grid, suspended by the Start, is live again and
    // shows the new queue.
    EXPECT_EQ(tdm->DispenseQueue->recNo(), 0);
    EXPECT_FALSE(page.FillQueueDS->isSuspended());
    EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"X", "Y", "Z", "old"}));
    EXPECT_EQ(page.FillQ->currentIndex().row(), 0);
    EXPECT_EQ(startStop(page), std::make_pair(true, false));  // reel 1 is idle
    EXPECT_TRUE(page.gbSave->isEnabled());

    // Reel 3 still flows: it stays active, and Stop on the new entry of reel 3 cancels it.
    EXPECT_EQ(tdm->ActiveReels, QStringList{"3"});
    // Row 2 is Z on reel 3, which still flows.
    lbtest::selectQueueRow(page, 2);
    EXPECT_EQ(startStop(page), std::make_pair(false, true));
    click(page.b3);
    ASSERT_TRUE(waitForLines(3));
    EXPECT_EQ(fillRecord(lines[2]).mid(0, 3), (QStringList{"1234", "0", "3"}));
    // Its late reports stamp no entry of the new queue.
    report("8003Fill started");
    report("81  Fill cancelled");
    page.StatusCheckTimer();
    // The late reports clear reel 3 but stamp none of the file's entries.
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(entry(r, "Started").toBool()) << r;
        EXPECT_TRUE(entry(r, "StartTime").toInt() == 0) << r;
        EXPECT_FALSE(entry(r, "Finished").toBool()) << r;
    }
    EXPECT_EQ(startStop(page), std::make_pair(true, false));
    lbtest::selectQueueRow(page, 0);

    // Save now proposes the file just opened, in its folder.
    click(page.gbSave);
    ASSERT_EQ(scripted.calls.size(), 2);
    EXPECT_EQ(scripted.calls[1].file.title, "Save Batch Fills");
    EXPECT_EQ(scripted.calls[1].file.fileName, file);
    EXPECT_EQ(scripted.calls[1].file.initialFolder, QFileInfo(file).absolutePath());
    EXPECT_EQ(scripted.calls[1].file.filter, "Data Files (*.xml)|*.xml");
    EXPECT_EQ(scripted.calls[1].file.defaultSuffix, "xml");
}

TEST_F(QueuePageBatch, AFileThatCannotBeOpenedLeavesTheQueueAsItWas)
{
    addEntry("keep me", 3, 1);
    addEntry("and me", 5, 1);
    holdReel(5);
    tdm->QueueModified = true;
    Tf_DispenseList& page = open();
    // A file of plain text, not a packet.
    const QString notAPacket = dir.filePath("notes.xml");
    {
        QFile f(notAPacket);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shopping list");
    }
    // A pipe and a device that never ends: refused at once, neither waited for nor read whole.
    const QString pipe = dir.filePath("pipe.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The missing file, the text file, the pipe and /dev/zero must each give one error naming the
    // path. The queue, its active reel and its unsaved mark all stay as they were.
    for (const QString& file : {dir.filePath("missing.xml"), notAPacket, pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(file.toStdString());
        scripted.calls.clear();
        scripted.openAnswers << file;
        {
            // The guards are scoped to this block, so they cover only the Open click.
            const lbtest::MemoryCeiling ceiling(512L * 1024);
            lbtest::PipeRelease release(pipe);
            click(page.gbOpen);
            EXPECT_FALSE(release.finish()) << "Open waited for a writer of the pipe";
        }
        const QStringList shownErrors = scripted.texts("error");
        ASSERT_EQ(shownErrors.size(), 1);
        EXPECT_TRUE(shownErrors[0].contains(QDir::toNativeSeparators(file))) << shownErrors[0].toStdString();
        EXPECT_EQ(grades(), (QStringList{"keep me", "and me"}));
        EXPECT_EQ(rowTexts(page.FillQ, 0), (QStringList{"keep me", "and me"}));
        EXPECT_EQ(tdm->ActiveReels, QStringList{"5"});
        EXPECT_TRUE(tdm->QueueModified);
        EXPECT_FALSE(page.FillQueueDS->isSuspended());
    }
    // Cancelling changes nothing and shows nothing.
    scripted.calls.clear();
    // No answer is queued, so the dialog is cancelled.
    click(page.gbOpen);
    EXPECT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(grades(), (QStringList{"keep me", "and me"}));
    EXPECT_TRUE(tdm->QueueModified);
}

TEST_F(QueuePageBatch, SaveWritesTheQueueAndOpenThenProposesIt)
{
    addEntry("A", 1, 1.5, "J-1", true);
    addEntry("B", 2, 2);
    tdm->QueueModified = true;
    Tf_DispenseList& page = open();
    const QString file = dir.filePath("saved.xml");
    // Save's dialog returns this path.
    scripted.saveAnswers << file;
    click(page.gbSave);
    EXPECT_TRUE(scripted.texts("error").isEmpty());
    // A successful save marks the queue saved.
    EXPECT_FALSE(tdm->QueueModified);
    EXPECT_TRUE(page.FillQ->hasFocus());

    DataSet back(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    back.open();
    back.loadFromFile(file);
    ASSERT_EQ(back.recordCount(), 2);
    EXPECT_EQ(back.valueAt(0, "Grade").toString(), "A");
    EXPECT_EQ(back.valueAt(0, "P1").toString(), "J-1");
    EXPECT_TRUE(back.valueAt(0, "Started").toBool());  // saved as it stands
    EXPECT_EQ(back.valueAt(1, "Grade").toString(), "B");

    // No answer is queued, so this Open is cancelled, but it still shows what it proposes: the
    // saved file and its folder.
    click(page.gbOpen);  // cancelled
    EXPECT_EQ(scripted.calls.last().kind, "open");
    EXPECT_EQ(scripted.calls.last().file.fileName, file);
    EXPECT_EQ(scripted.calls.last().file.initialFolder, dir.path());

    // Round trip through the page: the same entries in order, fill state reset.
    scripted.openAnswers << file;
    click(page.gbOpen);
    EXPECT_EQ(grades(), (QStringList{"A", "B"}));
    // Opening the file resets Started, although the saved file had it set.
    EXPECT_FALSE(entry(0, "Started").toBool());
    EXPECT_EQ(entry(0, "Qty").toDouble(), 1.5);
}

TEST_F(QueuePageBatch, AFailedSaveKeepsTheQueueUnsaved)
{
    addEntry("A", 1, 1);
    tdm->QueueModified = true;
    Tf_DispenseList& page = open();
    // The folder does not exist, so writing the file fails.
    const QString file = dir.filePath("no/such/folder/q.xml");
    scripted.saveAnswers << file;
    click(page.gbSave);
    ASSERT_EQ(scripted.texts("error").size(), 1);
    EXPECT_TRUE(scripted.texts("error")[0].contains(QDir::toNativeSeparators(file)));
    EXPECT_TRUE(tdm->QueueModified);
    EXPECT_EQ(grades(), QStringList{"A"});
    EXPECT_TRUE(page.FillQ->hasFocus());

    click(page.gbSave);  // cancelled: nothing changes
    EXPECT_TRUE(tdm->QueueModified);
    EXPECT_EQ(scripted.texts("error").size(), 1);
}

TEST_F(QueuePageBatch, ANewPageProposesTheStartUpBatchFile)
{
    addEntry("A", 1, 1);
    // A BatchFile named at start is proposed by Open only; Save's file name stays empty.
    tdm->BatchFile = dir.filePath("startup.xml");
    Tf_DispenseList& page = open();
    click(page.gbOpen);
    ASSERT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(scripted.calls[0].file.fileName, tdm->BatchFile);
    click(page.gbSave);
    ASSERT_EQ(scripted.calls.size(), 2);
    EXPECT_TRUE(scripted.calls[1].file.fileName.isEmpty());

    tdm->BatchFile.clear();  // an entry was confirmed meanwhile
    // A page built after BatchFile is cleared proposes no file.
    Tf_DispenseList& next = open();
    click(next.gbOpen);
    ASSERT_EQ(scripted.calls.size(), 3);
    EXPECT_TRUE(scripted.calls[2].file.fileName.isEmpty());
}

// --- The connection or the logout while a dialog of the page is open --------------------------
// A dialog runs a nested event loop: the server may drop the connection, or the logout
// delay run out, while the page's handler still waits for the dialog's answer. The page
// lives until the handler has returned; then exactly one switch follows.

enum class WhileOpen { ConnectionDrops, DelayRunsOut };

// One case: the kind of dialog during which the event happens, and which event it is.
struct QueueDialogCase {
    const char* dialog;  // the dialog during which it happens
    WhileOpen event;
};

// Parameterised over dialog kinds and events, and built on the batch fixture so that writeBatch is
// available.
class QueuePageDialogs : public QueuePageBatch, public ::testing::WithParamInterface<QueueDialogCase> {
protected:
    static constexpr int tickMs = 150;  // a shortened logout second, longer than the switch's 100 ms
    // Every page kind the window builds, so the switches after the dialog can be counted.
    QList<lb::PageKind> built;
    // Counts AutoLogout timeouts, so the delay can be waited out in ticks.
    int ticks = 0;

    // The queue page, connected, with one entry and the logout timer counting.
    Tf_DispenseList* showConnectedQueue()
    {
        // The factory records each kind before building its page.
        startMainWindow([this](lb::PageKind kind) {
            built << kind;
            return queuePageOnly(kind);
        });
        // A delay of 3 ticks of 150 ms each.
        lb::AutoLogoutDelay = 3;
        mainWindow->AutoLogout->setInterval(tickMs);
        QObject::connect(mainWindow->AutoLogout, &QTimer::timeout, [this] { ++ticks; });
        connectPeer();
        addReels({3});
        addEntry("SAE 30", 3, 1);
        return openPage<Tf_DispenseList>(lb::PageCode::DispenseList);
    }

    // What the operator does to open the dialog.
    void openDialog(Tf_DispenseList& page, const QString& dialog)
    {
        // Counts as activity, so the delay runs from the click that opens the dialog.
        lb::RegisterActivity();  // the pointer came to the button
        // "error" uses Open with a missing file, so the dialog is the error box that follows. Any
        // kind not named here falls through to the question asked by Ctrl+Delete.
        if (dialog == "open" || dialog == "error")
            click(page.gbOpen);
        else if (dialog == "save")
            click(page.gbSave);
        else if (dialog == "input")
            QTest::mouseClick(page.bHome, Qt::LeftButton, Qt::ControlModifier);
        else
            QTest::keyClick(page.FillQ, Qt::Key_Delete, Qt::ControlModifier);
    }

    // Inside the open dialog.
    void happen(WhileOpen event)
    {
        if (event == WhileOpen::ConnectionDrops) {
            // Drops the peer's socket, then waits until the client sees it is disconnected.
            peer->abort();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !tdm->Connected; }, waitMs));
        } else {
            // Waits three ticks past the delay, or until the timer has stopped.
            const int until = ticks + lb::AutoLogoutDelay + 3;
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= until || !mainWindow->AutoLogout->isActive(); }, waitMs));
        }
        // A switch requested meanwhile has had its 100 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWindow->DelayedFormShow->isActive(); }, waitMs));
    }
};

TEST_P(QueuePageDialogs, ThePageOutlivesItsDialogAndOneSwitchFollows)
{
    const QueueDialogCase c = GetParam();
    const QString dialog = QString::fromLatin1(c.dialog);
    Tf_DispenseList* page = showConnectedQueue();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(mainWindow->AutoLogout->isActive());
    const QPointer<Tf_DispenseList> alive = page;
    const qsizetype builtBefore = built.size();
    const QString saved = dir.filePath("saved.xml");
    // The error case answers with a missing file; every other case gets a real batch.
    scripted.openAnswers << (dialog == "error" ? dir.filePath("missing.xml") : writeBatch("night.xml", {"X", "Y"}));
    scripted.saveAnswers << saved;

    int opened = 0;
    // Runs while each scripted dialog is open and acts only on the case's own dialog kind. Inside
    // it, the page must still be current, and no page may have been built.
    scripted.whileOpen = [&](const lbtest::ScriptedDialogs::Call& call) {
        if (call.kind != dialog)
            return;
        ++opened;
        happen(c.event);
        EXPECT_EQ(mainWindow->CurrentPage, page);
        EXPECT_EQ(built.size(), builtBefore);
    };
    openDialog(*page, dialog);
    // Exactly one dialog of that kind opened.
    EXPECT_EQ(opened, 1);
    ASSERT_FALSE(alive.isNull());
    // The operator's work in the dialog counts.
    if (dialog == "open") {
        EXPECT_EQ(grades(), (QStringList{"X", "Y"}));
    } else if (dialog == "save") {
        EXPECT_TRUE(QFileInfo::exists(saved));
    }

    // The connect page, or the logout a whole delay after the dialog closed; nothing more.
    const lb::PageKind expected =
        c.event == WhileOpen::ConnectionDrops ? lb::PageKind::Wait4Server : lb::PageKind::RequestPIN;
    // Waits for a page to be built and for no switch to be pending, then runs the queued events,
    // so any late second switch would show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return built.size() > builtBefore; }, waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainWindow->switchPending(); }, waitMs));
    lbtest::runQueuedEvents();
    EXPECT_FALSE(mainWindow->switchPending());  // nothing left to bring another switch
    // Exactly one page was built, and of the expected kind.
    EXPECT_EQ(built.mid(builtBefore), QList<lb::PageKind>{expected});
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(mainWindow->AutoLogout->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    EveryDialog, QueuePageDialogs,
    ::testing::Values(QueueDialogCase{"open", WhileOpen::ConnectionDrops}, QueueDialogCase{"open", WhileOpen::DelayRunsOut},
                      QueueDialogCase{"save", WhileOpen::ConnectionDrops}, QueueDialogCase{"save", WhileOpen::DelayRunsOut},
                      QueueDialogCase{"input", WhileOpen::ConnectionDrops}, QueueDialogCase{"input", WhileOpen::DelayRunsOut},
                      QueueDialogCase{"error", WhileOpen::ConnectionDrops}, QueueDialogCase{"error", WhileOpen::DelayRunsOut},
                      QueueDialogCase{"question", WhileOpen::ConnectionDrops},
                      QueueDialogCase{"question", WhileOpen::DelayRunsOut}),
    [](const auto& info) {
        // Names each instance like "open_ConnectionDrops", using only the letters, digits and
        // underscores gtest allows.
        return std::string(info.param.dialog) +
               (info.param.event == WhileOpen::ConnectionDrops ? "_ConnectionDrops" : "_DelayRunsOut");
    });

}  // namespace
