// Every sequence of events up to a depth, breadth first, over the client's fill book and
// the queue page's rules, against a model server that says what really happens on the
// reels: the operator's Start, Stop, Remove, Edit, Copy, Open, sort and a change of
// operator; the server's answers, its fills' ends (dispense record and end-of-fill report
// in either order, or after a reel report) and another workstation's fills; a report
// lost by the framer; the connection dropping and coming back. After every event the
// fill invariants are checked (see client/core/fills/fillbook.h), including which fill every
// dispense record is journalled with.
#include "tests/dispensing/fillworld.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <unordered_set>

namespace {

using namespace lbtest::fills;

struct Node {
    World world;
    int step = -1;  // its last step in the trail, -1 for the first world
};

// How each world was first reached: its step and the step before, to name a failing path.
struct Step {
    int before = -1;
    Event event;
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

TEST(FillExploration, EveryReachableStateKeepsTheFillInvariants)
{
    const int depth = qEnvironmentVariableIntValue("LB_FILL_DEPTH") > 0 ? qEnvironmentVariableIntValue("LB_FILL_DEPTH") : 8;
    const auto began = std::chrono::steady_clock::now();
    std::unordered_set<std::string> seen;
    std::vector<Step> steps;
    std::vector<Node> level{{World::initial(), -1}};
    seen.insert(level.front().world.key());
    long long transitions = 0;
    std::unordered_set<int> kindsHappened;
    for (int d = 0; d < depth && !level.empty(); ++d) {
        std::vector<Node> next;
        for (const Node& node : level) {
            for (const Event& e : candidateEvents(node.world)) {
                World w = node.world;
                const Outcome out = apply(w, e);
                if (!out.happened)
                    continue;
                ++transitions;
                kindsHappened.insert(e.kind);
                if (!out.faults.empty())
                    FAIL() << out.faults.front() << "\n  after: " << trailOf(steps, node.step) << e.name();
                // The worlds of the last event were checked above; nothing explores on
                // from them, so they need no key.
                if (d + 1 == depth || !seen.insert(w.key()).second)
                    continue;
                steps.push_back({node.step, e});
                next.push_back({std::move(w), static_cast<int>(steps.size()) - 1});
            }
        }
        level = std::move(next);
        std::printf("  depth %d: %zu states explored on, %lld transitions so far\n", d + 1, seen.size(), transitions);
        std::fflush(stdout);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("fill exploration: depth %d, %zu distinct states explored on, %lld transitions checked, %.1f s\n",
                depth, seen.size(), transitions, seconds);
    // Every kind of event happened somewhere: none is left unexplored.
    EXPECT_EQ(kindsHappened.size(), static_cast<size_t>(Event::Reconnect) + 1);
}

}  // namespace
