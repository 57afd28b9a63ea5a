// The fill book's attribution of answers and dispense records, over every sequence of
// events up to a bound and over long random sequences, against a server model that knows
// what really happened: which request each answer was for, which fill each dispense
// record is of, whose fill a cancel ended. The server takes requests and cancels in any
// order, refuses a request on a busy reel, and another workstation fills the same reels;
// its start and refusal reports never reach this client, and the records of its fills
// reach it only when this client's cancel ended them (as lbsim does).
//
// After every event: a decided request is what the server did with it, a waiting one has
// had no answer delivered; a reel the server flows for this client has a fill outstanding;
// a record of this client's is never "not started here" and, when not marked owner
// uncertain, goes to the fill it is of; another workstation's record is never journalled
// as ours. Liveness: from every state, delivering everything, one Stop per active reel and
// delivering again leave no reel active.
#include "client/core/fills/fillbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kReels[] = {3, 4};
constexpr int kMaxRequests = 3;

struct Request {
    int id = 0;  // the book's
    int reel = 0;
    bool processed = false;  // the server took it
    bool started = false;    // ... and started it
    bool delivered = false;  // its answer reached the client
};

struct Server {
    enum Flow { Idle, Ours, Foreign };
    Flow flow[2] = {Idle, Idle};
    int flowing[2] = {-1, -1};  // the request flowing, when ours
    std::vector<int> cancels;   // reels of cancels not yet taken
};

struct World {
    lb::FillBook book;
    std::vector<Request> requests;
    Server server;
    quint32 clock = 0;
    std::vector<std::string> faults;

    static int slot(int reel) { return reel == kReels[0] ? 0 : 1; }
    const Request* requestOf(int id) const
    {
        for (const Request& r : requests)
            if (r.id == id)
                return &r;
        return nullptr;
    }
    void fault(const std::string& what) { faults.push_back(what); }

    // A dispense record reaches the client: `ours` is the request it is of, -1 another
    // workstation's.
    void record(int reel, int ours)
    {
        const std::optional<lb::Fill> taken = book.dispensed(reel, ++clock);
        if (ours >= 0) {
            if (!taken)
                fault("a record of ours was journalled not started here");
            else if (!taken->ownerUncertain && taken->id != requests[size_t(ours)].id)
                fault("a record of ours was journalled with another fill");
        } else if (taken && !taken->ownerUncertain) {
            fault("another workstation's record was journalled as ours");
        }
    }

    // The server ends what flows on the reel; the client hears of it when it owns the
    // fill or cancelled it.
    void endFlow(int reel, bool cancelled)
    {
        const int s = slot(reel);
        if (server.flow[s] == Server::Ours)
            record(reel, server.flowing[s]);
        else if (server.flow[s] == Server::Foreign && cancelled)
            record(reel, -1);
        else if (cancelled)
            book.reelReported(reel, ++clock);
        server.flow[s] = Server::Idle;
        server.flowing[s] = -1;
    }

    void process(size_t i, bool lost)
    {
        Request& r = requests[i];
        const int s = slot(r.reel);
        r.processed = true;
        r.started = server.flow[s] == Server::Idle;
        if (r.started) {
            server.flow[s] = Server::Ours;
            server.flowing[s] = int(i);
        }
        if (lost) {
            book.reportsMayBeLost();
            return;
        }
        r.delivered = true;
        book.answer(r.started, ++clock);
    }

    void check()
    {
        for (const lb::Fill& f : book.fills()) {
            const Request* r = requestOf(f.id);
            if (!r) {
                fault("the book holds a fill never requested");
                continue;
            }
            if (f.answered && (!r->processed || f.started != r->started))
                fault("a request was decided otherwise than the server did");
            if (f.state == lb::FillState::Requested && r->delivered)
                fault("a request whose answer came is drawn waiting");
        }
        // A cancel of ours still on its way ends whatever flows when the server takes it.
        for (int reel : kReels)
            if (server.flow[slot(reel)] == Server::Ours && !book.reelOutstanding(reel)
                && std::find(server.cancels.begin(), server.cancels.end(), reel) == server.cancels.end())
                fault("the server flows our fill on reel " + std::to_string(reel) + " without Stop offered");
    }
};

struct Event {
    enum Kind { Start, Stop, Process, Lose, Cancel, End, ForeignStart, ForeignEnd, Drop } kind;
    int arg = 0;
    std::string name() const
    {
        static const char* const names[] = {"Start", "Stop", "Process", "Lose", "Cancel", "End", "ForeignStart", "ForeignEnd", "Drop"};
        return std::string(names[kind]) + ' ' + std::to_string(arg);
    }
};

std::vector<Event> candidates(const World& w)
{
    std::vector<Event> out;
    for (int reel : kReels) {
        const int s = World::slot(reel);
        if (!w.book.reelOutstanding(reel) && int(w.requests.size()) < kMaxRequests)
            out.push_back({Event::Start, reel});
        if (w.book.reelOutstanding(reel))
            out.push_back({Event::Stop, reel});
        if (w.server.flow[s] == Server::Ours)
            out.push_back({Event::End, reel});
        if (w.server.flow[s] == Server::Idle)
            out.push_back({Event::ForeignStart, reel});
        if (w.server.flow[s] == Server::Foreign)
            out.push_back({Event::ForeignEnd, reel});
    }
    for (size_t i = 0; i < w.requests.size(); ++i)
        if (!w.requests[i].processed) {
            out.push_back({Event::Process, int(i)});
            out.push_back({Event::Lose, int(i)});
        }
    for (size_t c = 0; c < w.server.cancels.size(); ++c)
        out.push_back({Event::Cancel, int(c)});
    out.push_back({Event::Drop, 0});
    return out;
}

void apply(World& w, const Event& e)
{
    switch (e.kind) {
    case Event::Start: w.requests.push_back({w.book.request(e.arg, 0, {}), e.arg}); break;
    case Event::Stop:
        w.book.stopped(e.arg, ++w.clock);
        w.server.cancels.push_back(e.arg);
        break;
    case Event::Process: w.process(size_t(e.arg), false); break;
    case Event::Lose: w.process(size_t(e.arg), true); break;
    case Event::Cancel: {
        const int reel = w.server.cancels[size_t(e.arg)];
        w.server.cancels.erase(w.server.cancels.begin() + e.arg);
        w.endFlow(reel, true);
        break;
    }
    case Event::End: w.endFlow(e.arg, false); break;
    case Event::ForeignStart: w.server.flow[World::slot(e.arg)] = Server::Foreign; break;
    case Event::ForeignEnd: w.server.flow[World::slot(e.arg)] = Server::Idle; break;
    case Event::Drop: w.book.reportsMayBeLost(); break;
    }
    w.check();
}

// Everything the server still owes, in order: requests, cancels, our fills' ends.
void deliverEverything(World& w)
{
    for (size_t i = 0; i < w.requests.size(); ++i)
        if (!w.requests[i].processed)
            apply(w, {Event::Process, int(i)});
    while (!w.server.cancels.empty())
        apply(w, {Event::Cancel, 0});
    for (int reel : kReels)
        if (w.server.flow[World::slot(reel)] == Server::Ours)
            apply(w, {Event::End, reel});
}

// The standard completion ends with no reel active.
void complete(World w, const std::string& trail)
{
    deliverEverything(w);
    for (int reel : kReels)
        if (w.book.reelOutstanding(reel))
            apply(w, {Event::Stop, reel});
    deliverEverything(w);
    if (!w.book.activeReels().isEmpty())
        w.fault("reels still active after the standard completion: " + w.book.activeReels().join(',').toStdString());
    for (const std::string& f : w.faults)
        ADD_FAILURE() << f << "\n  after: " << trail << "and the standard completion";
}

TEST(FillAttribution, EverySequenceToABoundAgreesWithTheServersTruth)
{
    long long sequences = 0;
    const std::function<void(const World&, int, const std::string&)> explore = [&](const World& w, int depth,
                                                                                  const std::string& trail) {
        if (testing::Test::HasFailure())
            return;
        complete(w, trail);
        ++sequences;
        if (depth == 0)
            return;
        for (const Event& e : candidates(w)) {
            World next = w;
            apply(next, e);
            if (!next.faults.empty()) {
                ADD_FAILURE() << next.faults.front() << "\n  after: " << trail << e.name();
                return;
            }
            explore(next, depth - 1, trail + e.name() + ", ");
        }
    };
    explore(World{}, 6, "");
    std::printf("fill attribution: %lld sequences of up to 6 events, each completed\n", sequences);
}

TEST(FillAttribution, LongRandomSequencesAgreeWithTheServersTruth)
{
    std::mt19937 random(28);
    for (int sequence = 0; sequence < 3000 && !testing::Test::HasFailure(); ++sequence) {
        World w;
        std::string trail;
        for (int step = 0; step < 16; ++step) {
            const std::vector<Event> events = candidates(w);
            const Event e = events[random() % events.size()];
            apply(w, e);
            trail += e.name() + ", ";
            if (!w.faults.empty()) {
                ADD_FAILURE() << w.faults.front() << "\n  after: " << trail;
                break;
            }
        }
        complete(w, trail);
    }
}

// Counting rules the search must give: as many answers of one kind as requests owing
// one decide them all; a start and a refusal for two leave both undecided until a record
// naming one reel settles both.
TEST(FillAttribution, AnswersOfOneKindDecideAndARecordSettlesTheRest)
{
    const struct {
        const char* name;
        bool first, second;
        bool decided;
    } cases[] = {
        {"two starts", true, true, true},
        {"two refusals", false, false, true},
        {"a refusal and a start", false, true, false},
        {"a start and a refusal", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lb::FillBook book;
        const int a = book.request(3, 0, {});
        const int b = book.request(4, 0, {});
        book.answer(c.first, 10);
        for (const lb::Fill& f : book.fills())
            EXPECT_EQ(f.state, lb::FillState::Undecided);
        book.answer(c.second, 20);
        int undecided = 0;
        for (const lb::Fill& f : book.fills()) {
            undecided += f.state == lb::FillState::Undecided;
            if (f.started) {
                EXPECT_EQ(f.record.startMs, c.first ? 10u : 20u) << "the earliest start that can be its own";
            }
        }
        EXPECT_EQ(undecided, c.decided ? 0 : 2);
        if (c.decided)
            continue;
        // The started one's record names reel 4: it was reel 4's, so the refusal was reel 3's.
        const std::optional<lb::Fill> taken = book.dispensed(4, 30);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->id, b);
        EXPECT_FALSE(taken->ownerUncertain);
        EXPECT_TRUE(book.activeReels().isEmpty());
        EXPECT_FALSE(book.reelOutstanding(3)) << "fill " << a << " was refused";
    }
}

// A server may also name a reel when a fill ends there without a cancel of ours (a reel
// report as the fill stops at the reel): once no answer can still come, that report ends
// an unknown fill and releases its reel, however it became unknown.
TEST(FillAttribution, AReelReportEndsAnUnknownFillWhoseAnswerCanNoLongerCome)
{
    const struct {
        const char* name;
        bool answeredFirst;  // its start report came before it became unknown
        bool closed;         // the connection closed (else a packet was dropped)
    } cases[] = {
        {"started, then a packet dropped", true, false},
        {"started, then the connection closed", true, true},
        {"unanswered when the connection closed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lb::FillBook book;
        book.request(3, 7, {});
        if (c.answeredFirst)
            book.answer(true, 10);
        if (c.closed)
            book.connectionClosed();
        else
            book.reportsMayBeLost();
        ASSERT_EQ(book.fills().size(), 1u);
        EXPECT_EQ(book.fills()[0].state, lb::FillState::Unknown);
        EXPECT_EQ(book.activeReels(), QStringList{"3"});
        const std::vector<lb::Fill> ended = book.reelReported(3, 20);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].entry, 7);
        EXPECT_TRUE(book.activeReels().isEmpty());
    }
}

}  // namespace
