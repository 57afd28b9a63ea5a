// Which fill the server's reports belong to, through the queue page's real widgets, in the
// sequences a workshop meets: two Starts before either answer, a report lost mid-fill,
// Stop and Start again on one entry, Stop before the start report, a refusal that cannot
// be told from a start followed by Stop (the cancel ends another workstation's fill, as
// lbsim's does), and the batch file a journal line names. The server's side is played by
// the test: what it sends is what lbsim sends for the same requests.
#include "client/core/connection/protocol.h"
#include "client/core/dataparts.h"
#include "client/core/texts.h"
#include "client/dispensing/queuemodel.h"
#include "tests/dispensing/queuepagefixture.h"
#include "tests/support/journalfile.h"

#include <QFileInfo>

namespace {

using lb::DataSet;
using lb::QueueModel;
using lb::Tf_DispenseList;
using lbtest::click;

class FillAttribution : public lbtest::QueuePage {
protected:
    Tf_DispenseList* page = nullptr;
    int requestLines = 1;  // the settings request of the connection came first

    // Reels 3, 4 and 5 with one entry each, rows 0 to 2, the queue page open.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QueuePage::SetUp());
        connectPeer();
        addReels({3, 4, 5});
        addEntry("SAE 30", 3, 1, "J-3");
        addEntry("ATF", 4, 2, "J-4");
        addEntry("Hydraulic", 5, 3, "J-5");
        page = &open();
    }

    void select(int row) { lbtest::selectQueueRow(*page, row); }

    void press(int row, lb::TGradBtn* button, const char* name)
    {
        select(row);
        ASSERT_TRUE(button->isEnabled()) << name << " on row " << row;
        clockMs += 10;
        click(button);
        ASSERT_TRUE(waitForLines(++requestLines)) << name;
    }
    void start(int row) { press(row, page->b2, "Start"); }
    void stop(int row) { press(row, page->b3, "Stop"); }

    // The server's message at its own time, and the page's next poll.
    void server(const QByteArray& message)
    {
        clockMs += 10;
        report(message);
        page->StatusCheckTimer();
    }
    void ended(int reel)
    {
        server("92REEL=" + QByteArray::number(reel) + ",QTY=1,UNITS=L,TXN=7");
        server("81  Fill complete");
    }

    // A packet that runs past the framer's cap: the data module drops it, as it does one
    // the server leaves unfinished.
    void dropPacket()
    {
        report("7<?xml version=\"1.0\"?>  <DATAPACKET Version=\"2.0\"><ROWDATA>");
        const QByteArray rows = QByteArray(256 * 1024, 'x').prepend("<ROW A=\"").append("\"/>");
        for (qsizetype sent = 0; sent <= lb::protocol::MaxPacketBytes; sent += rows.size())
            lb::dataModuleParts(*tdm).connection.feed(rows);
        lb::dataModuleParts(*tdm).connection.feed("</ROWDATA></DATAPACKET>\r\n");
        ASSERT_TRUE(tdm->Messages.StatusMessages.contains(
            lb::protocol::droppedPacketText(lb::protocol::oversizedPacketText(), 0)));
        page->StatusCheckTimer();
    }

    bool started(int row) const { return entry(row, "Started").toBool(); }
    bool finished(int row) const { return entry(row, "Finished").toBool(); }
    QVariant startTime(int row) const { return entry(row, "StartTime"); }
    QVariant finishTime(int row) const { return entry(row, "FinishTime"); }
    QueueModel::Look look(int row) const { return page->FillQueueDS->lookOf(row); }
    std::pair<bool, bool> offer(int row)
    {
        select(row);
        return startStop(*page);
    }

    QList<lbtest::JournalLine> journal() const { return lbtest::readJournal(lb::dataModuleParts(*tdm).recorder.path()); }

    // The newer fill of row 0 on reel 3 ends. Our cancel of the older fill went out before
    // the newer request and may not have been taken yet: it may have ended another
    // workstation's fill on reel 3, whose record comes to us as canceller. So the newer
    // record is journalled `owner uncertain` (the older one, which came first, is ours),
    // and the reel stays active with Stop; Stop releases it and finishes the entry.
    void newerFillEnds()
    {
        ended(3);
        EXPECT_FALSE(finished(0));
        EXPECT_EQ(offer(0), std::make_pair(false, true));
        stop(0);
        EXPECT_TRUE(finished(0));
        EXPECT_LE(startTime(0).toInt(), finishTime(0).toInt());
        EXPECT_TRUE(tdm->ActiveReels.isEmpty());
        const QList<lbtest::JournalLine> journalled = journal();
        ASSERT_EQ(journalled.size(), 2);
        EXPECT_EQ(journalled[0]["Status"], "");
        EXPECT_EQ(journalled[1]["Status"], "owner uncertain");
        for (const lbtest::JournalLine& line : journalled) {
            EXPECT_FALSE(line["Start"].isEmpty());
            EXPECT_LE(line["Start"], line["Finish"]);
        }
    }

    // Log Out goes to the PIN page only when no reel is left active.
    bool logOutAllowed()
    {
        QTest::mouseClick(page->bHome, Qt::LeftButton);
        return takeRequest() == lb::PageCode::Logout;
    }
};

// Finding 1: two answers of one kind for two waiting requests decide both.
TEST_F(FillAttribution, TwoStartsBeforeEitherAnswerAreBothStartedByTwoStartReports)
{
    start(0);
    start(1);
    server("80  Fill started");
    const QVariant firstStart = clockMs;
    // One start for two waiting requests: either may be running, neither is told.
    EXPECT_FALSE(started(0));
    EXPECT_FALSE(started(1));
    EXPECT_EQ(look(0), QueueModel::Look::Unknown);
    EXPECT_EQ(look(1), QueueModel::Look::Unknown);
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains(lb::LookupText(lb::TextId::FillOwnerUndecided) + "3, 4"));
    server("80  Fill started");
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains(lb::LookupText(lb::TextId::FillOwnerSettled) + "3, 4"));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(started(row));
        // The earliest start report that can be its own.
        EXPECT_EQ(startTime(row), firstStart);
        EXPECT_EQ(look(row), QueueModel::Look::Running);
        EXPECT_EQ(offer(row), std::make_pair(false, true));
    }
    ended(3);
    ended(4);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(finished(row));
        EXPECT_EQ(look(row), QueueModel::Look::Finished);
        EXPECT_LE(startTime(row).toInt(), finishTime(row).toInt());
    }
    const QList<lbtest::JournalLine> journalled = journal();
    ASSERT_EQ(journalled.size(), 2);
    for (const lbtest::JournalLine& line : journalled) {
        EXPECT_EQ(line["Status"], "");
        EXPECT_FALSE(line["Start"].isEmpty());
        EXPECT_EQ(line["P1"], line["Reel"] == "3" ? "J-3" : "J-4");
    }
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    EXPECT_TRUE(logOutAllowed());
}

// Finding 2: a lost report leaves the request it may have answered uncertain, and later
// requests are followed as ever: the record naming reel 4 settles reel 4.
TEST_F(FillAttribution, ALostReportBlindsNoLaterFill)
{
    start(0);
    ASSERT_NO_FATAL_FAILURE(dropPacket());
    EXPECT_EQ(look(0), QueueModel::Look::Unknown);
    stop(0);
    EXPECT_EQ(offer(0), std::make_pair(true, false));
    start(1);
    server("80  Fill started");
    const QVariant startedAt = clockMs;
    EXPECT_EQ(offer(1), std::make_pair(false, true));
    ended(4);
    EXPECT_TRUE(started(1));
    EXPECT_EQ(startTime(1), startedAt);
    EXPECT_TRUE(finished(1));
    EXPECT_EQ(look(1), QueueModel::Look::Finished);
    const QList<lbtest::JournalLine> journalled = journal();
    ASSERT_EQ(journalled.size(), 1);
    EXPECT_EQ(journalled[0]["Reel"], "4");
    EXPECT_EQ(journalled[0]["Status"], "");
    EXPECT_EQ(journalled[0]["P1"], "J-4");
    EXPECT_FALSE(journalled[0]["Start"].isEmpty());
    // Reel 4 is released: Start is offered again and Log Out goes.
    EXPECT_EQ(offer(1), std::make_pair(true, false));
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    EXPECT_TRUE(logOutAllowed());
}

// Finding 3: the stopped fill's reports never finish the entry's second fill, and the
// entry's stamps end in order.
TEST_F(FillAttribution, StopAndStartAgainOnOneEntryFollowsTheNewerFill)
{
    start(0);
    server("80  Fill started");
    stop(0);
    EXPECT_TRUE(finished(0));
    start(0);
    ended(3);  // the stopped fill's record and end report
    EXPECT_FALSE(finished(0)) << "the older fill finished the entry while its newer fill waits";
    EXPECT_EQ(offer(0), std::make_pair(false, true));
    server("80  Fill started");
    const QVariant secondStart = clockMs;
    EXPECT_TRUE(started(0));
    EXPECT_FALSE(finished(0));
    EXPECT_EQ(look(0), QueueModel::Look::Running);
    EXPECT_EQ(startTime(0), secondStart);
    ASSERT_NO_FATAL_FAILURE(newerFillEnds());
}

// The same with both start reports late: the stopped fill, started after its Stop, never
// speaks for the entry whose newer fill runs.
TEST_F(FillAttribution, AnOlderFillStartedLateNeverFinishesTheEntryOfANewerOne)
{
    start(0);
    stop(0);
    start(0);
    server("80  Fill started");
    server("80  Fill started");
    EXPECT_TRUE(started(0));
    EXPECT_FALSE(finished(0)) << "the stopped fill finished the entry whose newer fill runs";
    EXPECT_EQ(look(0), QueueModel::Look::Running);
    EXPECT_EQ(offer(0), std::make_pair(false, true));
    ended(3);  // the stopped fill's record: its cancel ended it
    EXPECT_FALSE(finished(0));
    EXPECT_EQ(offer(0), std::make_pair(false, true));
    ASSERT_NO_FATAL_FAILURE(newerFillEnds());
}

// Finding 4: a start report that comes after Stop still stamps the entry started; the
// fill had ended by then, so its start time is its finish time.
TEST_F(FillAttribution, StopBeforeTheStartReportStillMarksTheEntryStarted)
{
    start(0);
    stop(0);
    const QVariant stoppedAt = clockMs;
    server("80  Fill started");
    ended(3);
    EXPECT_TRUE(started(0));
    EXPECT_TRUE(finished(0));
    EXPECT_EQ(finishTime(0), stoppedAt);
    EXPECT_EQ(startTime(0), stoppedAt);
    EXPECT_EQ(look(0), QueueModel::Look::Finished);
    const QList<lbtest::JournalLine> journalled = journal();
    ASSERT_EQ(journalled.size(), 1);
    EXPECT_EQ(journalled[0]["Status"], "");
    EXPECT_FALSE(journalled[0]["Start"].isEmpty());
    EXPECT_EQ(journalled[0]["Start"], journalled[0]["Finish"]);
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
}

// Finding 5: a refusal and a start that cannot be told apart leave both reels undecided
// with Stop; Stop on one sends its cancel (one click), and the record that cancel brings
// (another workstation's fill, ended by it) is journalled owner uncertain, not as ours.
TEST_F(FillAttribution, ARecordWhoseOwnerIsUndecidedIsNeverJournalledAsOurs)
{
    start(0);
    start(2);
    server("82  Reel busy");
    server("80  Fill started");
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(look(row), QueueModel::Look::Unknown);
        EXPECT_EQ(offer(row), std::make_pair(false, true));
        EXPECT_FALSE(started(row));
    }
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains(lb::LookupText(lb::TextId::FillOwnerUndecided) + "3, 5"));
    stop(0);
    EXPECT_TRUE(scripted.calls.isEmpty()) << "Stop asked before stopping";
    EXPECT_EQ(fillRecord(lines.last()).at(2), "3");
    ended(3);  // the other workstation's fill, which the cancel ended
    {
        const QList<lbtest::JournalLine> journalled = journal();
        ASSERT_EQ(journalled.size(), 1);
        EXPECT_EQ(journalled[0]["Status"], "owner uncertain");
        EXPECT_EQ(journalled[0]["P1"], "J-3");  // the fields of the fill of ours that may own it
    }
    EXPECT_FALSE(finished(0));
    // Reel 5's own record proves that its request started: the refusal was reel 3's.
    ended(5);
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains(lb::LookupText(lb::TextId::FillOwnerSettled) + "3, 5"));
    EXPECT_TRUE(started(2));
    EXPECT_TRUE(finished(2));
    const QList<lbtest::JournalLine> journalled = journal();
    ASSERT_EQ(journalled.size(), 2);
    EXPECT_EQ(journalled[1]["Status"], "");
    EXPECT_EQ(journalled[1]["P1"], "J-5");
    EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    EXPECT_TRUE(logOutAllowed());
}

// Finding 6: the Batch column names the file the queue was last loaded from, opened from
// or saved to, never the start-up batch's name; a failed Open changes nothing.
TEST_F(FillAttribution, TheBatchColumnNamesTheQueuesOwnFile)
{
    tdm->BatchFile = dir.filePath("startup.xml");  // named at start, never loaded here
    const auto dispense = [&](int row, int reel) {
        start(row);
        server("80  Fill started");
        ended(reel);
        return journal().last()["Batch"];
    };
    EXPECT_EQ(dispense(0, 3), "") << "a queue that never had a file";

    DataSet batch(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    batch.open();
    batch.appendRecord({{}, "Gear oil", 4, 2.5, "J-9", {}, {}, {}, false, false, false, {}, {}});
    const QString night = dir.filePath("night.xml");
    batch.saveToFile(night);
    scripted.openAnswers << night;
    click(page->gbOpen);
    ASSERT_TRUE(scripted.texts("error").isEmpty());
    EXPECT_EQ(dispense(0, 4), "night.xml");

    scripted.openAnswers << dir.filePath("missing.xml");
    click(page->gbOpen);
    EXPECT_EQ(scripted.texts("error").size(), 1);
    EXPECT_EQ(dispense(0, 4), "night.xml") << "a failed Open changed the queue's file";

    const QString saved = dir.filePath("saved.xml");
    scripted.saveAnswers << saved;
    click(page->gbSave);
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(dispense(0, 4), "saved.xml");
    EXPECT_EQ(tdm->BatchFile, dir.filePath("startup.xml"));  // BatchFile itself stays as it was
}

}  // namespace
