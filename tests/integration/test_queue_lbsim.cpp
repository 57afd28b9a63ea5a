// The queue page against the simulator over loopback TCP (inside scripts/netisolate): an
// operator with a PIN from the server's user list opens the demo batch, starts fills and
// follows them to their end, and stops a fill, with the page's own 250 ms status check
// carrying the server's reports to Start and Stop.
#include "client/core/data.h"
#include "client/core/datasets/dataset.h"
#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/queuemodel.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/queuepagedriver.h"
#include "tests/dispensing/testmainwindow.h"
#include "tests/integration/clientfixture.h"
#include "tests/support/scripteddialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

using lb::Tf_DispenseList;

class QueueAgainstSimulator : public lbtest::ClientFixture {
protected:
    lbtest::ScriptedDialogs dialogs;
    std::unique_ptr<lb::Tf_Main> window;

    void TearDown() override
    {
        window.reset();  // the page goes before the data module
        ClientFixture::TearDown();
    }

    // Connected, with the system settings and the user list, and the operator logged in
    // with a PIN the server knows.
    lb::Tdm& logIn(lbtest::LbSimProcess& sim, const QString& pin)
    {
        lb::Tdm& t = connectTo(sim);
        EXPECT_TRUE(wait([&] { return t.SystemSettings->recordCount() == 1; }));
        t.RequestUserList();
        EXPECT_TRUE(wait([&] { return t.Users->recordCount() > 0; }));
        EXPECT_TRUE(t.Users->locate({"PIN"}, {pin})) << pin.toStdString();
        t.OperatorPIN = pin;
        return t;
    }

    Tf_DispenseList& queuePage()
    {
        window = lbtest::showMainWindow(dialogs, dir.path(), lbtest::queuePageOnly);
        window->LoadPage(lb::PageKind::DispenseList);
        auto* page = qobject_cast<Tf_DispenseList*>(window->CurrentPage);
        EXPECT_NE(page, nullptr);
        return *page;
    }

    void openSampleBatch(Tf_DispenseList& page)
    {
        dialogs.openAnswers << sampleBatch();
        QTest::mouseClick(page.gbOpen, Qt::LeftButton);
        EXPECT_TRUE(dialogs.texts("error").isEmpty()) << dialogs.texts("error").join('\n').toStdString();
        EXPECT_EQ(tdm->DispenseQueue->recordCount(), 5);
    }

    static void selectRow(Tf_DispenseList& page, int row)
    {
        lbtest::selectQueueRow(page, row);
        EXPECT_EQ(lb::dm->DispenseQueue->recNo(), row);
    }

    QVariant entry(int row, const char* field) const { return lb::dm->DispenseQueue->valueAt(row, field); }

    static bool startEnabled(Tf_DispenseList& page) { return page.b2->isEnabled() && !page.b3->isEnabled(); }
    static bool stopEnabled(Tf_DispenseList& page) { return !page.b2->isEnabled() && page.b3->isEnabled(); }

    // After every step of a run of concurrent fills: the reels still flowing are active,
    // each entry is started and finished as its own fill went, and every entry shows
    // Start or Stop by its reel. The operator's selection is back where it was.
    void checkFills(Tf_DispenseList& page, const QSet<int>& started, const QSet<int>& stopped)
    {
        QStringList flowing;
        for (int row : started)
            if (!stopped.contains(row))
                flowing << entry(row, "Reel").toString();
        flowing.sort();
        EXPECT_EQ(tdm->ActiveReels, flowing);
        ASSERT_EQ(tdm->DispenseQueue->recordCount(), 5);  // nothing appended
        EXPECT_EQ(tdm->Messages.TransactionMessages.size(), stopped.size());
        const int current = tdm->DispenseQueue->recNo();
        for (int row = 0; row < 5; ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row);
            EXPECT_EQ(entry(row, "Started").toBool(), started.contains(row));
            EXPECT_EQ(entry(row, "Finished").toBool(), stopped.contains(row));
            EXPECT_EQ(entry(row, "StartTime").toInt() > 0, started.contains(row));
            selectRow(page, row);
            const bool flows = flowing.contains(entry(row, "Reel").toString());
            EXPECT_EQ(stopEnabled(page), flows);
            EXPECT_EQ(startEnabled(page), !flows);
        }
        selectRow(page, current);
    }
};

TEST_F(QueueAgainstSimulator, AFillFromTheDemoBatchRunsToItsEndWithStartAndStopFollowing)
{
    // Slow enough for Stop to be seen enabled while the fill flows: 5 L at 10 L/s.
    lbtest::LbSimProcess sim({"--flow", "10", "--progress", "100"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = logIn(sim, "1234");
    Tf_DispenseList& page = queuePage();

    // The page asks for the outlet map itself; Add follows once it is there.
    ASSERT_TRUE(wait([&] { return t.ReelData->recordCount() > 0 && page.gbAdd->isEnabled(); }));
    EXPECT_GE(sim.waitForLine("recv 5WS-7"), 0);
    openSampleBatch(page);
    EXPECT_FALSE(t.QueueModified);

    selectRow(page, 1);  // 10W-30 Engine Oil, reel 3, 5 L
    ASSERT_EQ(entry(1, "Reel").toInt(), 3);
    ASSERT_TRUE(startEnabled(page));
    const qsizetype before = t.Messages.StatusMessages.size();
    QTest::mouseClick(page.b2, Qt::LeftButton);
    EXPECT_EQ(t.Messages.StatusMessages.value(before), "Reel is queued. : 3");
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});

    EXPECT_TRUE(stopEnabled(page));  // at once: the request is out
    ASSERT_TRUE(wait([&] { return entry(1, "Started").toBool() && !page.FillQueueDS->isSuspended(); }))
        << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(stopEnabled(page));
    EXPECT_FALSE(entry(1, "Finished").toBool());

    ASSERT_TRUE(wait([&] { return startEnabled(page); })) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(entry(1, "Finished").toBool());
    const int started = entry(1, "StartTime").toInt();
    EXPECT_GT(started, 0);
    EXPECT_GT(entry(1, "FinishTime").toInt(), started);
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    for (int other : {0, 2, 3, 4})
        EXPECT_FALSE(entry(other, "Started").toBool()) << other;  // only the selected entry ran

    ASSERT_EQ(t.Messages.TransactionMessages.size(), 1);
    const QString transaction = t.Messages.TransactionMessages.first();
    EXPECT_TRUE(transaction.startsWith("Reel 3 = 5" + QLocale().decimalPoint() + "00 L : ")) << transaction.toStdString();
    const QStringList fillTexts = t.Messages.StatusMessages.mid(before);
    const qsizetype released = fillTexts.indexOf("Reel Inactive : 3");
    // The start report and the reel reports came between the request and the release; the
    // end-of-fill report's text came last and stays on the status line.
    ASSERT_GT(released, 1) << fillTexts.join('\n').toStdString();
    const qsizetype startReport = fillTexts.indexOf("Reel 3 started, 5.00 L");
    EXPECT_GT(startReport, 0) << fillTexts.join('\n').toStdString();
    EXPECT_LT(startReport, released);
    EXPECT_LT(released, fillTexts.size() - 1) << fillTexts.join('\n').toStdString();
    EXPECT_EQ(window->statusText().toStdString(), fillTexts.last().toStdString());
    EXPECT_GE(sim.waitForLine("end reel 3 qty 5.00 complete"), 0);
    EXPECT_EQ(t.DispenseQueue->recordCount(), 5);  // the entry stays in the queue
    EXPECT_FALSE(t.QueueModified);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(QueueAgainstSimulator, StopCancelsTheSelectedFillWhileAnotherReelFlowsOn)
{
    lbtest::LbSimProcess sim({"--flow", "0", "--progress", "0"});  // fills run until cancelled
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = logIn(sim, "4321");
    Tf_DispenseList& page = queuePage();
    ASSERT_TRUE(wait([&] { return page.gbAdd->isEnabled(); }));
    openSampleBatch(page);

    // Reel 1 first, then reel 5 while reel 1 still flows.
    // Each start report is awaited: a report names no reel, so it is taken for a request
    // only while that request is the one owed an answer.
    QTest::mouseClick(page.b2, Qt::LeftButton);
    ASSERT_TRUE(wait([&] { return stopEnabled(page) && entry(0, "Started").toBool(); }));
    selectRow(page, 2);
    EXPECT_TRUE(startEnabled(page));
    QTest::mouseClick(page.b2, Qt::LeftButton);
    ASSERT_TRUE(wait([&] { return stopEnabled(page) && entry(2, "Started").toBool(); }));
    EXPECT_EQ(t.ActiveReels, (QStringList{"1", "5"}));
    EXPECT_GE(sim.waitForLine("flow reel 1"), 0);
    EXPECT_GE(sim.waitForLine("flow reel 5"), 0);

    const qsizetype before = t.Messages.StatusMessages.size();
    QTest::mouseClick(page.b3, Qt::LeftButton);
    EXPECT_EQ(t.Messages.StatusMessages.value(before), "Removed reel from queue: 5");
    // The cancel request has gone out: the fill ends, its dispense record follows.
    EXPECT_TRUE(startEnabled(page));
    EXPECT_TRUE(entry(2, "Finished").toBool());
    EXPECT_EQ(t.ActiveReels, QStringList{"1"});
    EXPECT_GE(sim.waitForLine("cancel reel 5"), 0) << sim.lines().join('\n').toStdString();
    ASSERT_TRUE(wait([&] { return t.Messages.TransactionMessages.size() == 1; })) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(t.Messages.TransactionMessages.first().startsWith("Reel 5 = 0"))
        << t.Messages.TransactionMessages.first().toStdString();

    // Reel 1 is still requested: back on its entry, Stop ends it too.
    selectRow(page, 0);
    EXPECT_TRUE(stopEnabled(page));
    EXPECT_FALSE(entry(0, "Finished").toBool());
    QTest::mouseClick(page.b3, Qt::LeftButton);
    EXPECT_TRUE(startEnabled(page));
    EXPECT_TRUE(entry(0, "Finished").toBool());
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    ASSERT_TRUE(wait([&] { return t.Messages.TransactionMessages.size() == 2; })) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(QueueAgainstSimulator, AFillTheServerRefusesKeepsItsReelRequestedUntilStopped)
{
    lbtest::LbSimProcess sim({"--flow", "1000", "--progress", "0"});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    lb::Tdm& t = logIn(sim, "1234");
    Tf_DispenseList& page = queuePage();
    ASSERT_TRUE(wait([&] { return page.gbAdd->isEnabled(); }));
    // A queue entry whose grade is not its reel's.
    t.DispenseQueue->appendRecord({{}, "Waste Oil", 3, 5.0, {}, {}, {}, {}, false, false, false, {}, {}});
    t.DispenseQueue->first();
    ASSERT_TRUE(wait([&] { return startEnabled(page); }));
    QTest::mouseClick(page.b2, Qt::LeftButton);
    ASSERT_TRUE(wait([&] { return stopEnabled(page); })) << sim.lines().join('\n').toStdString();
    EXPECT_FALSE(entry(0, "Started").toBool());
    EXPECT_GE(sim.waitForLine("refuse fill"), 0);

    // The cancel of a reel that is not flowing is answered with a report that releases it.
    QTest::mouseClick(page.b3, Qt::LeftButton);
    ASSERT_TRUE(wait([&] { return startEnabled(page); })) << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    EXPECT_TRUE(t.Messages.TransactionMessages.isEmpty());
}

}  // namespace

namespace {

TEST_F(QueueAgainstSimulator, TwoAndThreeFillsAtOnceEachKeepStopUntilTheirOwnEnd)
{
    // Steps: S<row> the operator selects the row, presses Start and the fill flows;
    // ><row> the operator selects the row; c<row> the operator selects the row, presses
    // Stop and goes back to the entry selected before, where the server's reports of
    // that end find the selection.
    const struct {
        const char* what;
        const char* script;
    } scenarios[] = {
        {"two, stopped in start order", "S0 S1 >1 c0 c1"},
        {"two, stopped the other way", "S0 S1 >0 c1 c0"},
        {"two, the selection on an idle entry", "S0 >3 S1 >4 c0 >2 c1"},
        {"three, stopped in start order", "S0 S1 S2 >2 c0 c1 c2"},
        {"three, the middle one first", "S2 S0 S1 >0 c0 >1 c2 c1"},
        {"three, stopped the other way", "S0 >3 S1 S2 >0 c2 >1 c1 c0"},
    };
    for (const bool endOfFillFirst : {false, true}) {
        for (const auto& scenario : scenarios) {
            SCOPED_TRACE(testing::Message() << scenario.what << (endOfFillFirst ? ", end-of-fill report first" : ""));
            QStringList options{"--flow", "0", "--progress", "0"};  // fills run until stopped
            if (endOfFillFirst)
                options << "--end-report-first";
            lbtest::LbSimProcess sim(options);
            ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
            lb::Tdm& t = logIn(sim, "1234");
            Tf_DispenseList& page = queuePage();
            ASSERT_TRUE(wait([&] { return page.gbAdd->isEnabled(); }));
            openSampleBatch(page);

            QSet<int> started, stopped;
            for (const QString& step : QString::fromLatin1(scenario.script).split(' ')) {
                SCOPED_TRACE(step.toStdString());
                const int row = step.mid(1).toInt();
                const QString reel = entry(row, "Reel").toString();
                if (step.startsWith('S')) {
                    selectRow(page, row);
                    ASSERT_TRUE(startEnabled(page));
                    QTest::mouseClick(page.b2, Qt::LeftButton);
                    EXPECT_TRUE(stopEnabled(page));  // at once, before the server answers
                    ASSERT_TRUE(wait([&] { return entry(row, "Started").toBool(); }))
                        << sim.lines().join('\n').toStdString();
                    started.insert(row);
                } else if (step.startsWith('>')) {
                    selectRow(page, row);
                } else {
                    const int back = t.DispenseQueue->recNo();
                    selectRow(page, row);
                    ASSERT_TRUE(stopEnabled(page));
                    const qsizetype before = t.Messages.StatusMessages.size();
                    QTest::mouseClick(page.b3, Qt::LeftButton);
                    selectRow(page, back);
                    // Both reports of the end have been handled: the dispense record's
                    // release text and the end-of-fill report's own text.
                    ASSERT_TRUE(wait([&] {
                        const QStringList since = t.Messages.StatusMessages.mid(before);
                        return since.contains("Reel Inactive : " + reel)
                            && !since.filter("Reel " + reel + " fill cancelled").isEmpty();
                    })) << t.Messages.StatusMessages.join('\n').toStdString();
                    stopped.insert(row);
                }
                // The page's own status check has carried the reports to the buttons.
                ASSERT_TRUE(wait([&] { return !t.FillStateChanged && !page.FillQueueDS->isSuspended(); }));
                ASSERT_NO_FATAL_FAILURE(checkFills(page, started, stopped));
            }
            EXPECT_TRUE(t.ActiveReels.isEmpty());
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            window.reset();
            tdm.reset();
        }
    }
}

}  // namespace
