// The automatic logout's tick rule, checked over every sequence of the events that move
// it (ticks, operator activity, reels starting and ending, dialogs opening and closing)
// up to a bound, against a model written the other way round: the model counts every
// idle tick since the last reset without limit, and decides from that alone.
//
// Invariants after every event:
//   - no logout while a reel flows;
//   - a logout exactly when more than `delay` idle ticks have passed since the last reset,
//     no reel flows and no dialog is open; it ends the sequence (the page switches);
//   - the countdown exactly where the rule without reels shows it, with the same seconds;
//   - the wait announced once, at the first tick that finds the logout due with a reel
//     flowing;
//   - the count never passes delay + 1.
#include "client/shell/logoutrule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

enum class Event { Tick, Activity, ReelOn, ReelOff, DialogOpens, DialogCloses };
constexpr Event AllEvents[] = {Event::Tick,   Event::Activity,    Event::ReelOn,
                               Event::ReelOff, Event::DialogOpens, Event::DialogCloses};
const char* name(Event e)
{
    switch (e) {
    case Event::Tick: return "tick";
    case Event::Activity: return "activity";
    case Event::ReelOn: return "reel on";
    case Event::ReelOff: return "reel off";
    case Event::DialogOpens: return "dialog opens";
    case Event::DialogCloses: return "dialog closes";
    }
    return "?";
}

// What the main window holds, moved by the rule as Tf_Main moves it.
struct Window {
    int counter = 0;
    int reels = 0;  // flowing reels, at most two
    bool dialog = false;
    bool ended = false;  // logged out, or the timer stopped: no more ticks
};

// The model: idle ticks since the last reset, unbounded.
struct Model {
    int idle = 0;
};

struct State {
    Window w;
    Model m;
    std::vector<Event> path;
    std::tuple<int, int, bool, bool, int> key() const { return {w.counter, w.reels, w.dialog, w.ended, m.idle}; }
};

struct Explorer {
    int delay = 0;
    std::vector<Event> path;  // of the event being checked

    std::string trace() const
    {
        std::string s = "delay " + std::to_string(delay) + ":";
        for (Event e : path)
            s += std::string(" ") + name(e);
        return s;
    }

    // Every state reachable by up to `depth` events, each state explored once; returns
    // the number of transitions checked.
    long long explore(int depth, int& states)
    {
        long long transitions = 0;
        std::set<std::tuple<int, int, bool, bool, int>> visited;
        std::deque<State> queue{State{}};
        visited.insert(queue.front().key());
        while (!queue.empty()) {
            const State s = queue.front();
            queue.pop_front();
            if (int(s.path.size()) == depth || s.w.ended)
                continue;
            for (Event e : AllEvents) {
                State next = s;
                next.path.push_back(e);
                path = next.path;
                apply(e, next.w, next.m);
                ++transitions;
                if (::testing::Test::HasFailure())
                    return transitions;
                if (visited.insert(next.key()).second)
                    queue.push_back(std::move(next));
            }
        }
        states = int(visited.size());
        return transitions;
    }

    void apply(Event e, Window& w, Model& m)
    {
        switch (e) {
        case Event::Activity:
            w.counter = 0;
            m.idle = 0;
            return;
        case Event::ReelOn:
            w.reels = std::min(w.reels + 1, 2);
            return;
        case Event::ReelOff:
            w.reels = std::max(w.reels - 1, 0);
            return;
        case Event::DialogOpens:
            w.dialog = true;
            return;
        case Event::DialogCloses:
            // The last dialog closing starts the count again (Tf_Main::dialogsClosed).
            if (w.dialog) {
                w.counter = 0;
                m.idle = 0;
            }
            w.dialog = false;
            return;
        case Event::Tick: break;
        }
        const lb::LogoutTick t = lb::autoLogoutTick(w.counter, delay, w.dialog, w.reels > 0);
        if (delay <= 0) {
            EXPECT_TRUE(t.stopTimer) << trace();
            EXPECT_FALSE(t.logout) << trace();
            EXPECT_FALSE(t.countdown) << trace();
            w.ended = true;
            return;
        }
        EXPECT_FALSE(t.stopTimer) << trace();
        // The model's view of this tick.
        m.idle = w.dialog ? 0 : m.idle + 1;
        const bool due = !w.dialog && m.idle > delay;
        const bool expectLogout = due && w.reels == 0;
        std::optional<int> expectCountdown;
        if (!w.dialog && !due && delay - m.idle <= 10)
            expectCountdown = delay - m.idle;
        const bool expectAnnounce = due && w.reels > 0 && m.idle == delay + 1;

        EXPECT_FALSE(t.logout && w.reels > 0) << "logged out while a reel flows; " << trace();
        EXPECT_EQ(t.logout, expectLogout) << trace();
        EXPECT_EQ(t.countdown, expectCountdown) << trace();
        EXPECT_EQ(t.announceWait, expectAnnounce) << trace();
        EXPECT_GE(t.counter, 0) << trace();
        EXPECT_LE(t.counter, delay + 1) << trace();
        w.counter = t.counter;
        if (t.logout)
            w.ended = true;  // the switch stops the timer
    }
};

TEST(AutoLogoutRule, HoldsItsInvariantsOverEverySequenceOfEvents)
{
    // Long enough for each delay to run out, wait for a reel, and run out again.
    for (int delay : {-1, 0, 1, 2, 3, 12, 13}) {
        Explorer explorer;
        explorer.delay = delay;
        const int depth = 2 * std::max(delay, 0) + 8;
        int states = 0;
        const long long transitions = explorer.explore(depth, states);
        ASSERT_FALSE(::testing::Test::HasFailure());
        std::printf("automatic logout rule, delay %d, up to %d events: %d states, %lld transitions\n", delay,
                    depth, states, transitions);
    }
}

TEST(AutoLogoutRule, NamesTheReelsInItsTexts)
{
    EXPECT_EQ(lb::reelsText(QStringLiteral("wait for reel %s (%s)"), {QStringLiteral("3"), QStringLiteral("12")}),
              QStringLiteral("wait for reel 3, 12 (%s)"));
    EXPECT_EQ(lb::reelsText(QStringLiteral("no reels here"), {QStringLiteral("3")}), QStringLiteral("no reels here"));
}

}  // namespace
