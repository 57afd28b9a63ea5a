// The exchange over an in-process block, with the master played by a second thread that
// watches the state word the way the real master does, and an injected tick count.
#include "shmcomms/exchange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Block = std::array<unsigned char, 4096>;

// A safety net only: the tests never wait on time, but a broken exchange must not hang
// the suite.
constexpr auto Forever = std::chrono::seconds(20);

bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + Forever;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct Flush {
    std::uint16_t state;
    std::size_t length;
    bool operator==(const Flush&) const = default;
};

// The host side: a tick count that advances only when the test says so (per poll), the
// callback counted, the flushes recorded with the state they published.
class FakeHost : public shm::ExchangeHost {
public:
    std::uint32_t now = 1000;
    std::uint32_t stepPerPoll = 0;
    std::atomic<int> polls{0};
    std::vector<Flush> flushes;
    std::function<void()> onPoll;
    std::function<void(unsigned char*)> onFlush;

    void reset()
    {
        now = 1000;
        stepPerPoll = 0;
        polls = 0;
        flushes.clear();
        onPoll = nullptr;
        onFlush = nullptr;
    }

    std::uint32_t tickCount() override { return now; }
    void poll() override
    {
        ++polls;
        now += stepPerPoll;
        if (onPoll)
            onPoll();
    }
    void flush(unsigned char* block, std::size_t length) override
    {
        flushes.push_back({shm::readState(block), length});
        if (onFlush)
            onFlush(block);
    }
};

// How the master answers one request.
struct Rule {
    std::string reply;          // bytes written to the reply field (no terminator added)
    int afterPolls = 0;         // wait until the host has polled this often
    bool late = false;          // answer only once the library has given up
    bool silent = false;        // never answer
};

// The master program: waits for state 1, reads the request, answers by the next rule.
class MasterThread {
public:
    MasterThread(Block& block, FakeHost& host, std::vector<Rule> rules)
        : block_(block), host_(host), rules_(std::move(rules)), thread_([this] { run(); })
    {
    }
    ~MasterThread()
    {
        stop_ = true;
        thread_.join();
    }

    std::vector<std::string> requests() const
    {
        waitUntil([this] { return finished_.load(); });
        return requests_;
    }

    // Waits until the master has taken `count` requests off the block.
    bool waitForRequests(std::size_t count) const
    {
        return waitUntil([this, count] { return taken_.load() >= count; });
    }

private:
    bool waitState(std::uint16_t wanted)
    {
        while (shm::readState(block_.data()) != wanted) {
            if (stop_)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    void run()
    {
        for (const Rule& rule : rules_) {
            if (!waitState(shm::StateRequest))
                break;
            requests_.emplace_back(reinterpret_cast<const char*>(block_.data() + shm::RequestOffset));
            ++taken_;
            if (rule.silent)
                continue;
            while (host_.polls < rule.afterPolls && !stop_)
                std::this_thread::yield();
            if (rule.late && !waitState(shm::StateIdle))
                break;
            std::memcpy(block_.data() + shm::ReplyOffset, rule.reply.data(), rule.reply.size());
            shm::writeState(block_.data(), shm::StateReply);
            // Do not take our own reply for the next request.
            while (shm::readState(block_.data()) == shm::StateReply && !stop_)
                std::this_thread::yield();
        }
        finished_ = true;
    }

    Block& block_;
    FakeHost& host_;
    std::vector<Rule> rules_;
    std::vector<std::string> requests_;
    std::atomic<std::size_t> taken_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

class Exchange : public ::testing::Test {
protected:
    alignas(8) Block block{};
    FakeHost host;
    shm::ReplyBuffer reply{};

    const char* send(const char* request) { return shm::exchange(block.data(), request, reply, host); }
    std::uint16_t state() const { return shm::readState(block.data()); }
    std::string field(std::size_t offset) const
    {
        return std::string(reinterpret_cast<const char*>(block.data() + offset),
                           ::strnlen(reinterpret_cast<const char*>(block.data() + offset), shm::FieldSize));
    }
    // With the injected clock the exchange may give up within a few polls, before the
    // master thread has even looked at the block: hold every poll until the master has
    // taken `count` requests, as a real master does long before 5000 ms have passed.
    void holdPollsUntilTaken(const MasterThread& master, std::size_t count)
    {
        host.onPoll = [&master, count] { ASSERT_TRUE(master.waitForRequests(count)); };
    }
    // The request was published (state 1) and the block given back idle (state 0).
    void expectPublishedAndReleased() const
    {
        const std::vector<Flush> expected{{shm::StateRequest, shm::FlushSize}, {shm::StateIdle, shm::FlushSize}};
        EXPECT_EQ(host.flushes, expected);
        EXPECT_EQ(state(), shm::StateIdle);
    }
};

TEST_F(Exchange, ReplyAlreadyPresentWhenTheWaitBeginsIsReturnedWithoutCallingTheCallback)
{
    MasterThread master(block, host, {{"K,1,OK"}});
    // The master answers as soon as the request is published, before the first poll.
    host.onFlush = [](unsigned char* b) {
        if (shm::readState(b) == shm::StateRequest) {
            ASSERT_TRUE(waitUntil([b] { return shm::readState(b) == shm::StateReply; }));
        }
    };

    const char* result = send("Q,1");

    ASSERT_EQ(result, reply);
    EXPECT_STREQ(result, "K,1,OK");
    EXPECT_EQ(host.polls, 0);
    EXPECT_EQ(master.requests(), std::vector<std::string>{"Q,1"});
    expectPublishedAndReleased();
}

TEST_F(Exchange, ReplyAfterSomePollsIsReturnedAndTheCallbackRunsWhileWaiting)
{
    for (int afterPolls : {1, 3, 50}) {
        SCOPED_TRACE(afterPolls);
        host.reset();
        {
            MasterThread master(block, host, {{"reply " + std::to_string(afterPolls) + '\0', afterPolls}});
            const char* result = send("status");
            ASSERT_EQ(result, reply);
            EXPECT_EQ(std::string(result), "reply " + std::to_string(afterPolls));
            EXPECT_GE(host.polls, afterPolls);
            EXPECT_EQ(master.requests(), std::vector<std::string>{"status"});
        }
        expectPublishedAndReleased();
    }
}

TEST_F(Exchange, NoReplyWithinFiveSecondsTimesOutAndSetsTheBlockIdle)
{
    struct Case {
        std::uint32_t start;
        std::uint32_t step;
        int polls;  // the wait ends on the first poll after which more than 5000 ms have passed
    };
    const Case cases[] = {
        {1000, 1000, 6},               // 5000 ms is not yet too long
        {1000, 2500, 3},
        {1000, 5001, 1},
        {1000, 1, 5001},
        {0xFFFFFFFFu - 1500, 1000, 6},  // the tick count wraps during the wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " step " << c.step);
        host.reset();
        host.now = c.start;
        host.stepPerPoll = c.step;
        {
            MasterThread master(block, host, {{"", 0, false, true}});
            holdPollsUntilTaken(master, 1);
            EXPECT_EQ(send("Q,2"), nullptr);
            EXPECT_EQ(master.requests(), std::vector<std::string>{"Q,2"});
        }
        EXPECT_EQ(host.polls, c.polls);
        expectPublishedAndReleased();
    }
}

TEST_F(Exchange, ReplyArrivingJustAsTheWaitRunsOutIsStillTaken)
{
    host.stepPerPoll = 6000;
    host.onPoll = [this] {
        std::memcpy(block.data() + shm::ReplyOffset, "just in time", 13);
        shm::writeState(block.data(), shm::StateReply);
    };
    EXPECT_STREQ(send("Q"), "just in time");
    EXPECT_EQ(host.polls, 1);
    expectPublishedAndReleased();
}

TEST_F(Exchange, LateReplyLeftInStateFourCountsAsFreeAndIsClearedBeforeTheNextRequest)
{
    host.stepPerPoll = 1000;
    const std::string late(120, 'L');
    // First request: answered only after the library gave up. Second: the master writes
    // just "ok" and relies on the library having cleared the rest of the field.
    MasterThread master(block, host, {{late + '\0', 0, true}, {"ok"}});
    holdPollsUntilTaken(master, 1);

    EXPECT_EQ(send("first"), nullptr);
    ASSERT_TRUE(waitUntil([this] { return state() == shm::StateReply; }));
    EXPECT_EQ(field(shm::ReplyOffset), late);

    host.flushes.clear();
    host.stepPerPoll = 0;
    const char* result = send("second");

    EXPECT_STREQ(result, "ok");
    EXPECT_EQ(master.requests(), (std::vector<std::string>{"first", "second"}));
    expectPublishedAndReleased();
}

TEST_F(Exchange, BusyOrUnknownStateLeavesTheBlockUntouched)
{
    for (std::uint16_t busy : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}, std::uint16_t{5},
                               std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(busy);
        host.reset();
        block.fill(0x5A);
        shm::writeState(block.data(), busy);
        const Block before = block;

        EXPECT_EQ(send("Q"), nullptr);

        EXPECT_EQ(block, before);
        EXPECT_EQ(host.polls, 0);
        EXPECT_TRUE(host.flushes.empty());
    }
}

TEST_F(Exchange, RequestTooLongForItsFieldIsRefusedAndTheBlockLeftUntouched)
{
    for (std::size_t length : {std::size_t{128}, std::size_t{129}, std::size_t{400}}) {
        SCOPED_TRACE(length);
        host.reset();
        block.fill(0);
        const Block before = block;
        const std::string request(length, 'R');

        EXPECT_FALSE(shm::requestFits(request.c_str()));
        EXPECT_EQ(send(request.c_str()), nullptr);

        EXPECT_EQ(block, before);
        EXPECT_EQ(host.polls, 0);
        EXPECT_TRUE(host.flushes.empty());
    }
    EXPECT_FALSE(shm::requestFits(nullptr));
    EXPECT_EQ(send(nullptr), nullptr);
    EXPECT_TRUE(host.flushes.empty());
}

TEST_F(Exchange, LongestRequestFitsItsFieldWithoutTouchingTheReplyField)
{
    const std::string request(127, 'R');
    ASSERT_TRUE(shm::requestFits(request.c_str()));
    ASSERT_TRUE(shm::requestFits(""));
    MasterThread master(block, host, {{"ok"}});

    EXPECT_STREQ(send(request.c_str()), "ok");

    EXPECT_EQ(master.requests(), std::vector<std::string>{request});
    EXPECT_EQ(block[shm::RequestOffset + 127], 0);
    expectPublishedAndReleased();
}

TEST_F(Exchange, ReplyIsCopiedUpToItsTerminatorAndNeverPastItsField)
{
    struct Case {
        std::string written;  // raw bytes the master puts into the reply field
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {std::string("abc\0def", 7), "abc"},
        {std::string(127, 'x'), std::string(127, 'x')},
        {std::string(128, 'y'), std::string(127, 'y')},  // no terminator in the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.size());
        host.reset();
        // Bytes after the reply field that must not leak into the copy.
        std::memset(block.data() + shm::ReplyOffset + shm::FieldSize, 'Z', 64);
        std::memset(reply, '#', sizeof reply);
        {
            MasterThread master(block, host, {{c.written}});
            const char* result = send("R");
            ASSERT_EQ(result, reply);
            EXPECT_EQ(std::string(result), c.expected);
        }
        expectPublishedAndReleased();
    }
}

TEST(ExchangeRules, InitialiseAnnouncesOnlyWhenThisLibraryLaunchedTheMasterOrWhenForced)
{
    struct Case {
        std::int32_t masterStarted, force;
        bool announce;
    };
    for (const Case c : {Case{0, 0, false}, Case{0, 1, true}, Case{0, -1, true}, Case{1, 0, true},
                         Case{1, 1, true}}) {
        EXPECT_EQ(shm::announceOnInitialise(c.masterStarted, c.force), c.announce)
            << "started " << c.masterStarted << " force " << c.force;
    }
}

TEST(ExchangeRules, PollForChecksUntilFoundOrTheLimitHasPassed)
{
    struct Case {
        std::uint32_t start, step;
        int foundOnCheck;  // 0: never
        bool result;
        int checks;
    };
    const Case cases[] = {
        {0, 500, 1, true, 1},
        {0, 500, 3, true, 3},
        {0, 500, 0, false, 3},               // checks at 500, 1000, 1500 ms
        {0, 1, 0, false, 1999},
        {0xFFFFFFFFu - 700, 500, 0, false, 3},  // the wait spans the tick-count wrap
        {0, 2000, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " step " << c.step);
        std::uint32_t now = c.start;
        int checks = 0;
        const bool result = shm::pollFor(
            [&] {
                const std::uint32_t t = now;
                now += c.step;
                return t;
            },
            [&] { return ++checks == c.foundOnCheck; }, shm::MasterWindowWaitMs);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(checks, c.checks);
    }
}

}  // namespace
