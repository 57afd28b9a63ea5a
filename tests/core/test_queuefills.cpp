// The fills kept with the queue entries they started: over every sequence of events up to
// a bound, ActiveReels always follows the fill book, a finished entry is never finished
// again, and the operator's current entry stays where it is.
#include "client/core/clock.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/error.h"
#include "client/core/fills/queuefills.h"
#include "client/core/texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using lb::DataSet;
using lb::FillBook;
using lb::QueueFills;

// A queue of two entries, on reels 1 and 2, and the fills kept with it.
struct World {
    // Members are built in declaration order, so `queue`, `set`, `active`, `changed` and `post`
    // all exist before `fills` is given references to them.
    World() : queue(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields()), fills(set, active, changed, post)
    {
        queue.open();
        // Both entries begin started and unfinished, so any finish seen later comes from an event.
        for (int reel : {1, 2}) {
            queue.append();
            queue.setValue(QStringLiteral("Reel"), reel);
            queue.setValue(QStringLiteral("Started"), true);
            queue.setValue(QStringLiteral("Finished"), false);
            queue.post();
        }
        // Leaves the first entry current; runSequence records its id and checks after every event
        // that it has not moved.
        queue.first();
    }
    lb::RecordId entry(int position) const { return queue.recordIdAt(position); }
    // Reads by position instead of through the current record, so checking a value never moves the
    // cursor that the test holds still.
    QVariant value(int position, const char* field) const { return queue.valueAt(position, QString::fromLatin1(field)); }
    // A start report (code 0) or a refusal (code 2).
    void answer(bool started) { fills.answer(lb::protocol::decodeMessage(started ? "80" : "82")); }
    void report(const QByteArray& message)
    {
        // The decoded report goes to the fill book first, and followReport then brings the queue
        // in line with the book.
        fills.apply(lb::protocol::decodeMessage(message));
        fills.followReport();
    }

    DataSet queue;
    DataSet* set = &queue;
    QStringList active;
    bool changed = false;
    QStringList posted;
    // Collects every posted text, so a test can compare the exact lines.
    QueueFills::Post post = [this](const QString& text) { posted << text; };
    QueueFills fills;
};

struct Event {
    const char* name;
    std::function<void(World&)> apply;
};

const std::vector<Event>& events()
{
    static const std::vector<Event> all{
        {"request reel 1", [](World& w) { w.fills.request(1, w.entry(0), {}); }},
        {"request reel 2", [](World& w) { w.fills.request(2, w.entry(1), {}); }},
        {"started", [](World& w) { w.answer(true); }},
        {"reel 1 requested and started at once",
         [](World& w) {
             // Doing both in one event lets a sequence of at most four events reach states that
             // would otherwise need more steps.
             w.fills.request(1, w.entry(0), {});
             w.answer(true);
         }},
        {"refused", [](World& w) { w.answer(false); }},
        {"reel 1 released", [](World& w) { w.report("91Reel released:1"); }},
        {"dispensed on reel 2", [](World& w) { w.report("92REEL=2,QTY=1"); }},
        {"stop reel 1", [](World& w) { w.fills.stopped(1); }},
        {"connection closed", [](World& w) { w.fills.connectionClosed(); }},
        {"reports lost", [](World& w) { w.fills.reportsMayBeLost(); }},
        {"cleared", [](World& w) { w.fills.clear(); }},
        {"a change that fails halfway",
         [](World& w) {
             // The book is edited and then the change throws, so the ActiveReels check in
             // runSequence also covers a failed change.
             EXPECT_THROW(w.fills.change([](FillBook& b) {
                 b.request(2, 0, {});
                 throw lb::Error(QStringLiteral("cannot open"));
             }),
                          lb::Error);
         }},
    };
    // Built once, so an index in a sequence names the same event in every run.
    return all;
}

// Runs the events in order, checking the invariants after each.
void runSequence(const std::vector<size_t>& sequence, quint32& clock)
{
    // Each sequence gets a fresh World, but the clock keeps rising across sequences, so stamps
    // never repeat.
    World w;
    const lb::RecordId current = w.queue.recordId();
    // Holds each entry's first FinishTime; a null stamp is kept as -1, so "not finished yet" stays
    // distinct from "finished with no stamp".
    QList<QVariant> finishedAt{QVariant(), QVariant()};
    for (size_t i : sequence) {
        // For example, a finish at 10 stamps 10, and a second finish at 20 would stamp 20 and fail
        // the comparison.
        clock += 10;  // each event at its own time, so a second stamp would show
        events()[i].apply(w);
        SCOPED_TRACE(events()[i].name);
        ASSERT_EQ(w.active, w.fills.book().activeReels());
        EXPECT_EQ(w.queue.recordId(), current);
        for (int position : {0, 1}) {
            if (!w.value(position, "Finished").toBool()) {
                ASSERT_TRUE(finishedAt[position].isNull()) << "an entry was unfinished again";
                continue;
            }
            const QVariant at = w.value(position, "FinishTime");
            if (finishedAt[position].isNull())
                finishedAt[position] = at.isNull() ? QVariant(-1) : at;
            else
                ASSERT_EQ(finishedAt[position], at.isNull() ? QVariant(-1) : at) << "finished again";
        }
    }
}

TEST(QueueFills, EverySequenceOfEventsKeepsActiveReelsAndFinishesEachEntryOnce)
{
    quint32 clock = 0;
    lb::setClockForTesting([&] { return clock; });
    const size_t n = events().size();
    std::vector<size_t> sequence;
    // Extends the sequence with each event index in turn and runs it at length zero; 12 events
    // give 12 + 144 + 1728 + 20736 = 22620 sequences.
    const std::function<void(size_t)> extend = [&](size_t length) {
        if (length == 0) {
            std::string trace;
            for (size_t i : sequence)
                trace += std::string(events()[i].name) + "; ";
            SCOPED_TRACE(trace);
            runSequence(sequence, clock);
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            sequence.push_back(i);
            extend(length - 1);
            sequence.pop_back();
            // Stops at the first fatal failure, so the reported trace is that of the failing
            // sequence.
            if (HasFatalFailure())
                return;
        }
    };
    for (size_t length = 1; length <= 4 && !HasFatalFailure(); ++length)
        extend(length);
    // Clears the hook so that no later test calls a lambda holding a reference to this test's
    // local `clock`.
    lb::setClockForTesting({});
}

TEST(QueueFills, TheEntryOfTheAnsweredRequestIsStampedNotTheCurrentOne)
{
    quint32 clock = 500;
    lb::setClockForTesting([&] { return clock; });
    World w;
    // The second entry is requested while the first stays current, so the start stamp at 500 must
    // land on entry 1 only.
    w.fills.request(2, w.entry(1), {});
    w.answer(true);
    EXPECT_EQ(w.value(1, "StartTime"), QVariant(500));
    EXPECT_TRUE(w.value(1, "Started").toBool());
    EXPECT_TRUE(w.value(0, "StartTime").isNull());
    EXPECT_EQ(w.active, QStringList{"2"});
    // With reel 2 still active, closing posts text 103 followed by the reel number.
    w.fills.connectionClosed();
    EXPECT_EQ(w.posted, QStringList{lb::LookupText(103) + "2"});
    EXPECT_TRUE(w.changed);
    lb::setClockForTesting({});
}

}  // namespace
