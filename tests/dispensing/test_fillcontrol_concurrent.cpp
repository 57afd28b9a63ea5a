// Two and three fills at once on the queue page, in many orders of Start, of the server's
// reports and of the operator's moves in the grid, with the server telling each end by a
// dispense record and an end-of-fill report in either order. After every step: every
// reel with a fill outstanding keeps Stop on each of its entries until its own end is
// reported, a start report stamps the entry started when it is the only one owed an
// answer (reports name no reel and come in any order: with several owed, none is told),
// no entry is stamped twice or appended, and the grid draws the running and finished
// entries as they are.
#include "client/dispensing/queuemodel.h"
#include "tests/dispensing/queueentry.h"
#include "tests/dispensing/queuepagefixture.h"

#include <QMap>
#include <QSet>
#include <cctype>
#include <optional>
#include <string>
#include <tuple>

namespace {

using lb::QueueModel;
using lb::Tf_DispenseList;

struct Scenario {
    const char* name;
    // Steps, separated by blanks:
    //   S<row>  the operator selects the row and presses Start
    //   ><row>  the operator selects the row
    //   +       the operator adds an entry: the entry page appends it and a new queue
    //           page shows it current
    //   r       the server reports the oldest request started: "80  Fill started"
    //   x       the server refuses the oldest request: "82  Reel busy"
    //   e<row>  the fill on the row's reel ends
    const char* script;
};

// The queue: rows 0 to 3 on reels 3 to 6.
const Scenario scenarios[] = {
    {"two, reported one by one, ending in start order", "S0 r S1 r e0 e1"},
    {"two, reported one by one, ending the other way", "S0 r S1 r e1 e0"},
    {"two started before any report", "S0 S1 r r e0 e1"},
    {"two started before any report, ending the other way", "S0 S1 r r e1 e0"},
    {"two with the selection moving before every report", "S0 >2 r S1 >3 r >0 e1 >1 e0"},
    {"two with an entry added before the first report", "S0 + r S1 r e0 e1"},
    {"two, the first refused", "S0 x S1 r e1"},
    {"two, the first ending before the second starts", "S0 r S1 e0 r e1"},
    {"three, reported one by one, ending in start order", "S0 r S1 r S2 r e0 e1 e2"},
    {"three started before any report, ending out of order", "S0 S1 S2 r r r e2 e0 e1"},
    {"three started out of row order with the selection moving", "S2 >0 S1 r >3 S0 r r e1 >2 e2 e0"},
    {"three with an entry added, ending the other way", "S0 r S1 S2 + r r e2 e1 e0"},
    {"three, the middle one ending and started again", "S0 r S1 r S2 r e1 S1 r e0 e2 e1"},
    {"three, the second refused", "S0 S1 S2 r x r e2 e0"},
};

enum class EndOrder { EndOfFillReportFirst, DispenseRecordFirst };

class ConcurrentFills : public lbtest::QueuePage,
                        public ::testing::WithParamInterface<std::tuple<Scenario, EndOrder>> {
protected:
    // What every entry must hold, kept by the rules the operator relies on.
    struct Expected {
        int reel = 0;
        bool started = false;
        bool finished = false;
        std::optional<quint32> startTime;
        std::optional<quint32> finishTime;
    };
    static Expected idleEntry(int reel)
    {
        Expected e;
        e.reel = reel;
        return e;
    }
    QList<Expected> rows;
    QList<int> waiting;       // rows whose request is owed its start report, oldest first
    int untold = 0;           // reports that came while several were owed
    QMap<int, int> running;   // reel -> the row whose fill runs there
    QSet<int> active;         // reels with a fill outstanding
    int requestLines = 1;     // the settings request of the connection came first
    Tf_DispenseList* page = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QueuePage::SetUp());
        connectPeer();
        addReels({3, 4, 5, 6, 9});
        for (int row = 0; row < 4; ++row) {
            addEntry(QStringLiteral("Oil %1").arg(row), 3 + row, 1 + row);
            rows.append(idleEntry(3 + row));
        }
    }

    void start(int row)
    {
        select(row);
        ASSERT_EQ(startStop(*page), std::make_pair(true, false)) << "Start on row " << row;
        lbtest::click(page->b2);
        ASSERT_TRUE(waitForLines(++requestLines));
        EXPECT_EQ(fillRecord(lines.last()).at(2), QString::number(rows[row].reel));
        rows[row].started = rows[row].finished = false;
        waiting.append(row);
        active.insert(rows[row].reel);
    }

    void startReport(bool started)
    {
        report(started ? "80  Fill started" : "82  Reel busy");
        if (waiting.isEmpty())
            return;
        if (waiting.size() > 1 || untold > 0) {
            // Which request it answers cannot be told: none is stamped, all stay active.
            if (++untold >= waiting.size()) {
                waiting.clear();
                untold = 0;
            }
            return;
        }
        const int row = waiting.takeFirst();
        rows[row].started = started;
        rows[row].startTime = clockMs;
        if (started)
            running.insert(rows[row].reel, row);
        else
            active.remove(rows[row].reel);
    }

    void end(int row, EndOrder order)
    {
        const int reel = rows[row].reel;
        const QByteArray dispense = "92REEL=" + QByteArray::number(reel) + ",QTY=1.00";
        if (order == EndOrder::DispenseRecordFirst)
            report(dispense);
        report("81  Fill complete");
        if (order == EndOrder::EndOfFillReportFirst)
            report(dispense);
        active.remove(reel);
        if (running.contains(reel)) {
            Expected& e = rows[running.take(reel)];
            e.finished = true;
            e.finishTime = clockMs;
        }
    }

    void addEntryOnTheEntryPage()
    {
        mainWindow->LoadPage(lb::PageKind::DispenseEdit);
        lbtest::appendQueueEntry(*tdm->DispenseQueue, {.grade = "New", .reel = 9, .qty = 1});
        rows.append(idleEntry(9));
        page = &open();
        EXPECT_EQ(page->FillQ->currentIndex().row(), rows.size() - 1);
    }

    void select(int row)
    {
        lbtest::selectQueueRow(*page, row);
        ASSERT_EQ(tdm->DispenseQueue->recNo(), row);
    }

    void check()
    {
        QStringList reels;
        for (int reel : std::as_const(active))
            reels << QString::number(reel);
        reels.sort();
        EXPECT_EQ(tdm->ActiveReels, reels);
        ASSERT_EQ(tdm->DispenseQueue->recordCount(), rows.size());  // nothing appended
        for (int row = 0; row < rows.size(); ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row);
            const Expected& e = rows[row];
            EXPECT_EQ(entry(row, "Started").toBool(), e.started);
            EXPECT_EQ(entry(row, "Finished").toBool(), e.finished);
            EXPECT_EQ(entry(row, "StartTime").isNull(), !e.startTime);
            if (e.startTime) {
                EXPECT_EQ(entry(row, "StartTime").toUInt(), *e.startTime);
            }
            EXPECT_EQ(entry(row, "FinishTime").isNull(), !e.finishTime);
            if (e.finishTime) {
                EXPECT_EQ(entry(row, "FinishTime").toUInt(), *e.finishTime);
            }
            if (!page->FillQueueDS->isSuspended()) {
                const QueueModel::Look look = running.value(e.reel, -1) == row ? QueueModel::Look::Running
                                              : e.finished                     ? QueueModel::Look::Finished
                                                                               : QueueModel::Look::Plain;
                EXPECT_EQ(page->FillQueueDS->lookOf(row), look);
            }
        }
        // Start and Stop on every entry the grid shows, then back to the operator's choice.
        const int current = tdm->DispenseQueue->recNo();
        ASSERT_EQ(page->FillQ->model()->rowCount(), rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            select(row);
            const bool reelActive = active.contains(rows[row].reel);
            EXPECT_EQ(startStop(*page), std::make_pair(!reelActive, reelActive)) << "row " << row;
        }
        select(current);
    }
};

TEST_P(ConcurrentFills, EveryRunningReelKeepsStopAndEveryReportFindsItsOwnEntry)
{
    const auto& [scenario, order] = GetParam();
    SCOPED_TRACE(scenario.script);
    page = &open();
    for (const QString& step : QString::fromLatin1(scenario.script).split(QLatin1Char(' '))) {
        SCOPED_TRACE(step.toStdString());
        clockMs += 10;
        const int row = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case 'S': ASSERT_NO_FATAL_FAILURE(start(row)); break;
        case '>': ASSERT_NO_FATAL_FAILURE(select(row)); break;
        case '+': addEntryOnTheEntryPage(); break;
        case 'r': startReport(true); break;
        case 'x': startReport(false); break;
        case 'e': end(row, order); break;
        default: FAIL() << "unknown step";
        }
        page->StatusCheckTimer();
        ASSERT_NO_FATAL_FAILURE(check());
    }
    EXPECT_TRUE(waiting.isEmpty()) << "every request was answered";
    EXPECT_EQ(untold, 0);
    EXPECT_TRUE(scripted.calls.isEmpty());
}

std::string testName(const testing::TestParamInfo<ConcurrentFills::ParamType>& info)
{
    const auto& [scenario, order] = info.param;
    std::string name;
    bool upper = true;
    for (const char* c = scenario.name; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name + (order == EndOrder::EndOfFillReportFirst ? "_EndOfFillReportFirst" : "_DispenseRecordFirst");
}

INSTANTIATE_TEST_SUITE_P(Orders, ConcurrentFills,
                         ::testing::Combine(::testing::ValuesIn(scenarios),
                                            ::testing::Values(EndOrder::EndOfFillReportFirst,
                                                              EndOrder::DispenseRecordFirst)),
                         testName);

}  // namespace
