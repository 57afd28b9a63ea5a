// Every sequence of events up to a depth, breadth first, over the client's fill book and
// the queue page's rules, against a model server that behaves as lbsim does (see
// fillworld.h): the operator's Start, Stop, Remove, Edit, Copy, Open, Save, sort and Log
// Out (by hand and by the automatic logout's tick); the server's answers (delayed past
// any later report), its fills' ends and another workstation's fills; a report lost by
// the framer; the connection dropping and coming back. After every event the fill
// invariants are checked against the server's truth (see client/core/fills/fillbook.h),
// including how every dispense record is journalled; from every state reached, the
// standard completion must release every reel and allow Log Out.
//
// LB_FILL_DEPTH sets the depth (the test command runs it at two depths).
#include "tests/dispensing/fillworld.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <unordered_set>

namespace {

using namespace lbtest::fills;

// How each world was first reached: its step and the step before, to name a failing path.
struct Step {
    int before = -1;
    Event event;
};

struct Node {
    World world;
    int step = -1;  // its last step in the trail, -1 for the first world
};

// A world reached from a node of the level. Worlds are known by a 64-bit hash of their key:
// two worlds of one run sharing it is a chance of about one in a million at depth 8.
struct Reached {
    World world;
    int before = -1;
    Event event;
    size_t hash = 0;
};

// What one worker found over its share of a level.
struct Share {
    std::vector<Reached> reached;
    long long transitions = 0;
    long long completions = 0;
    std::array<bool, EventKinds> kinds{};
    // Dispense records by truth (ours, another's) and verdict.
    std::array<std::array<long long, 3>, 2> records{};
    std::string fault;  // the first fault, with its trail
};

std::string trailOf(const std::vector<Step>& steps, int step)
{
    std::vector<std::string> names;
    for (; step >= 0; step = steps[static_cast<size_t>(step)].before)
        names.push_back(steps[static_cast<size_t>(step)].event.name());
    std::string trail;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        trail += *name + " ";
    return trail;
}

// Liveness of a world first reached by the event from the step: the faults of its
// completion, named by its trail.
bool completes(const World& w, const std::vector<Step>& steps, int step, const std::optional<Event>& e, Share& share)
{
    ++share.completions;
    const std::vector<std::string> stuck = completionFaults(w);
    if (!stuck.empty())
        share.fault = stuck.front() + "\n  after: " + trailOf(steps, step) + (e ? e->name() : std::string());
    return stuck.empty();
}

// Explores every event from the nodes; every world reached for the first time has its
// completion checked, and is kept for the next level unless `last`. `seen` is only read
// while the workers run.
void explore(const std::vector<Node>& level, size_t from, size_t to, bool last, const std::vector<Step>& steps,
             const std::unordered_set<size_t>& seen, Share& share)
{
    std::unordered_set<size_t> mine;
    for (size_t i = from; i < to && share.fault.empty(); ++i) {
        const Node& node = level[i];
        for (const Event& e : nextEvents(node.world)) {
            World w = node.world;
            const Outcome out = apply(w, e);
            ++share.transitions;
            share.kinds[e.kind] = true;
            if (out.deliveredReel)
                ++share.records[out.trulyOurs ? 0 : 1][static_cast<size_t>(out.verdict)];
            if (!out.faults.empty()) {
                share.fault = out.faults.front() + "\n  after: " + trailOf(steps, node.step) + e.name();
                return;
            }
            const size_t hash = std::hash<std::string>()(w.key());
            if (seen.count(hash) || !mine.insert(hash).second)
                continue;
            if (!completes(w, steps, node.step, e, share))
                return;
            if (!last)
                share.reached.push_back({std::move(w), node.step, e, hash});
        }
    }
}

TEST(FillExploration, EveryReachableStateKeepsTheFillInvariantsAndReleasesItsReels)
{
    const int depth = qEnvironmentVariableIntValue("LB_FILL_DEPTH") > 0 ? qEnvironmentVariableIntValue("LB_FILL_DEPTH") : 6;
    const auto began = std::chrono::steady_clock::now();
    std::unordered_set<size_t> seen;
    std::vector<Step> steps;
    std::vector<Node> level{{World::initial(), -1}};
    seen.insert(std::hash<std::string>()(level.front().world.key()));
    Share first;
    ASSERT_TRUE(completes(level.front().world, steps, -1, std::nullopt, first)) << first.fault;
    long long transitions = 0;
    long long completions = first.completions;
    size_t lastLevel = 0;
    std::array<bool, EventKinds> kinds{};
    std::array<std::array<long long, 3>, 2> records{};
    for (int d = 0; d < depth && !level.empty(); ++d) {
        const bool last = d + 1 == depth;
        std::array<Share, 2> shares;
        const size_t half = level.size() / 2;
        std::thread second([&] { explore(level, half, level.size(), last, steps, seen, shares[1]); });
        explore(level, 0, half, last, steps, seen, shares[0]);
        second.join();
        std::vector<Node> next;
        long long reached = 0;
        for (Share& share : shares) {
            ASSERT_TRUE(share.fault.empty()) << share.fault;
            transitions += share.transitions;
            completions += share.completions;
            reached += share.completions;
            for (size_t k = 0; k < kinds.size(); ++k)
                kinds[k] = kinds[k] || share.kinds[k];
            for (size_t truth = 0; truth < 2; ++truth)
                for (size_t verdict = 0; verdict < 3; ++verdict)
                    records[truth][verdict] += share.records[truth][verdict];
            for (Reached& r : share.reached) {
                if (!seen.insert(r.hash).second)
                    continue;  // the other worker reached it too
                steps.push_back({r.before, r.event});
                next.push_back({std::move(r.world), static_cast<int>(steps.size()) - 1});
            }
        }
        if (last)
            lastLevel = static_cast<size_t>(reached);
        std::printf("  depth %d: %lld states first reached, %lld transitions so far, %.1f s\n", d + 1, reached,
                    transitions, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        std::fflush(stdout);
        level = std::move(next);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("fill exploration: depth %d, %zu states (mirrored reels as one), %lld transitions checked, %lld "
                "completions released every reel and allowed Log Out, %.1f s\n",
                depth, seen.size() + lastLevel, transitions, completions, seconds);
    std::printf("  dispense records of this client: %lld journalled as its own, %lld owner uncertain, %lld not "
                "started here\n",
                records[0][0], records[0][1], records[0][2]);
    std::printf("  dispense records of another workstation: %lld journalled as this client's, %lld owner "
                "uncertain, %lld not started here\n",
                records[1][0], records[1][1], records[1][2]);
    // Every kind of event happened somewhere: none is left unexplored.
    for (int k = 0; k < EventKinds; ++k)
        EXPECT_TRUE(kinds[static_cast<size_t>(k)]) << Event{static_cast<Event::Kind>(k), 0, 0}.name() << " never happened";
    // Records of both owners were delivered, so the checks on them ran.
    EXPECT_GT(records[0][0], 0);
    EXPECT_GT(records[1][1] + records[1][2], 0);
}

}  // namespace
