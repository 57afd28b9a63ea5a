// Two and three fills at once on the queue page, in many orders of Start, of the server's
// reports and of the operator's moves in the grid, with the server telling each end by a
// dispense record and an end-of-fill report in either order. The test plays the server,
// so it knows which request each report answers (reports name no reel and come in any
// order; the client cannot always tell). After every step, against that truth: an entry
// is stamped started only when its fill really started, never before its start report
// came, and with the start of the earliest start report that can be its own; answers of
// one kind as many as the requests owing one decide them all; every reel that flows keeps
// Stop; no entry is stamped twice or appended; the grid draws the running, finished and
// undecided entries as they are. At the end every fill has been told: its entry started
// and finished, or refused, and no reel is left active.
#include "client/dispensing/queuemodel.h"
#include "tests/dispensing/queueentry.h"
#include "tests/dispensing/queuepagefixture.h"

#include <QMap>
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
    // What the server really did with each entry's latest request.
    struct Truth {
        int reel = 0;
        bool requested = false;
        std::optional<bool> started;        // its answer came: started or refused
        std::optional<quint32> requestTime;
        std::optional<quint32> answerTime;
        bool ended = false;                 // its end was reported
        std::optional<quint32> finishTime;
    };
    static Truth idleEntry(int reel)
    {
        Truth e;
        e.reel = reel;
        return e;
    }
    QList<Truth> rows;
    QList<int> waiting;       // rows whose request is owed its start report, oldest first
    QList<int> group;         // rows whose requests were owed answers together, and...
    QList<bool> groupAnswers; // ... the answers that came for them
    QMap<int, int> running;   // reel -> the row whose fill runs there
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
        rows[row] = idleEntry(rows[row].reel);
        rows[row].requested = true;
        rows[row].requestTime = clockMs;
        if (waiting.isEmpty()) {
            group.clear();
            groupAnswers.clear();
        }
        waiting.append(row);
        group.append(row);
    }

    // The server answers the oldest request it owes an answer.
    void startReport(bool started)
    {
        report(started ? "80  Fill started" : "82  Reel busy");
        if (waiting.isEmpty())
            return;
        const int row = waiting.takeFirst();
        rows[row].started = started;
        rows[row].answerTime = clockMs;
        groupAnswers.append(started);
        if (started)
            running.insert(rows[row].reel, row);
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
        if (running.contains(reel)) {
            Truth& e = rows[running.take(reel)];
            e.ended = true;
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

    // Whether the answers that came decide the row: as many of one kind as the requests
    // that owed them together.
    bool decidedByCount(int row) const
    {
        if (!group.contains(row) || groupAnswers.size() != group.size())
            return false;
        return groupAnswers.count(true) == 0 || groupAnswers.count(false) == 0;
    }

    void check(bool atEnd)
    {
        QStringList reels = tdm->ActiveReels;
        ASSERT_EQ(tdm->DispenseQueue->recordCount(), rows.size());  // nothing appended
        for (int row = 0; row < rows.size(); ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row);
            const Truth& e = rows[row];
            const bool markedStarted = entry(row, "Started").toBool();
            const bool markedFinished = entry(row, "Finished").toBool();
            const QVariant startTime = entry(row, "StartTime");
            // Sound: a mark is what the server did.
            if (markedStarted) {
                EXPECT_EQ(e.started, std::optional<bool>(true)) << "marked started without having started";
                ASSERT_FALSE(startTime.isNull());
                ASSERT_TRUE(e.answerTime.has_value());
                EXPECT_GE(startTime.toUInt(), *e.requestTime);
                EXPECT_LE(startTime.toUInt(), *e.answerTime) << "stamped before its own start report";
            }
            if (markedFinished) {
                EXPECT_TRUE(e.ended);
                EXPECT_EQ(entry(row, "FinishTime").toUInt(), *e.finishTime);
            }
            // Told when the answers decide it, and at the end.
            if (e.started && (decidedByCount(row) || atEnd)) {
                EXPECT_EQ(markedStarted, *e.started);
                EXPECT_EQ(startTime.isNull(), false);
            }
            if (atEnd && e.started == std::optional<bool>(true)) {
                EXPECT_EQ(markedFinished, e.ended);
            }
            // A reel that flows, or may still, keeps Stop.
            const bool flowing = e.requested && (!e.started || (*e.started && !e.ended));
            if (flowing) {
                EXPECT_TRUE(reels.contains(QString::number(e.reel))) << "the reel lost its Stop";
            }
            if (!page->FillQueueDS->isSuspended()) {
                const bool runsHere = running.value(e.reel, -1) == row;
                // A request still waiting, or refused, may be drawn plain or undecided.
                const std::optional<QueueModel::Look> expected =
                    markedFinished && !flowing   ? std::optional(QueueModel::Look::Finished)
                    : markedStarted && runsHere ? std::optional(QueueModel::Look::Running)
                    : runsHere                  ? std::optional(QueueModel::Look::Unknown)  // undecided
                    : !e.requested              ? std::optional(QueueModel::Look::Plain)
                                                : std::nullopt;
                if (expected) {
                    EXPECT_EQ(page->FillQueueDS->lookOf(row), *expected);
                }
            }
        }
        if (atEnd) {
            EXPECT_TRUE(reels.isEmpty()) << reels.join(',').toStdString();
        }
        // Start and Stop on every entry the grid shows, then back to the operator's choice.
        const int current = tdm->DispenseQueue->recNo();
        ASSERT_EQ(page->FillQ->model()->rowCount(), rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            select(row);
            const bool reelActive = reels.contains(QString::number(rows[row].reel));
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
        ASSERT_NO_FATAL_FAILURE(check(false));
    }
    EXPECT_TRUE(waiting.isEmpty()) << "every request was answered";
    ASSERT_NO_FATAL_FAILURE(check(true));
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
