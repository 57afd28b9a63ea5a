// Round trip of SerialSend against the test master answering as fast as it can, and of
// the bare state-word exchange between the same two processes without the library, as
// the floor. Run under Wine with run-bench.sh.
//   shmbench.exe [exchanges]
#include "shmcomms/exchange.h"
#include "shmcomms/win32/mappedblock.h"
#include "tests/shmcomms/wine/hostsupport.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace shmtest;

// The median and the 99th percentile of a set of samples, in microseconds.
struct Summary {
    double medianUs;
    double p99Us;
};

Summary summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // The index is q times (n - 1), truncated: of 10,000 samples the median is the 5,000th (index
    // 4999) and the p99 the 9,900th (index 9899).
    const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

double ticksToUs(LONGLONG ticks)
{
    // The counter frequency is read once, on first use, as ticks per microsecond: 10,000,000 Hz
    // gives 10.
    static const double perUs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    return static_cast<double>(ticks) / perUs;
}

LONGLONG now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// The callback handed to InitialiseComms does nothing.
void WINAPI idleCallback() {}

// One exchange the way the library does it, without opening, mapping or flushing.
bool bareExchange(unsigned char* block, const char* request, char* reply)
{
    // The reply field is cleared before the request is written and the state set, so a reply read
    // later cannot be left over from the last exchange.
    std::memset(block + shm::ReplyOffset, 0, shm::FieldSize);
    std::memcpy(block + shm::RequestOffset, request, std::strlen(request) + 1);
    shm::writeState(block, shm::StateRequest);
    // This spins, with no pause and no limit, until the other process sets the reply state.
    while (shm::readState(block) != shm::StateReply) {
    }
    std::memcpy(reply, block + shm::ReplyOffset, shm::FieldSize);
    // The last byte is forced to zero, so the reply is a C string even when its field is full.
    reply[shm::FieldSize - 1] = '\0';
    shm::writeState(block, shm::StateIdle);
    return true;
}

template <class Exchange>
std::vector<double> measure(int count, Exchange exchange, int& wrong)
{
    std::vector<double> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string request = "Q," + std::to_string(i);
        const LONGLONG start = now();
        const std::string reply = exchange(request.c_str());
        samples.push_back(ticksToUs(now() - start));
        // Any reply other than "echo:" plus the request counts as wrong: "Q,7" must come back as
        // "echo:Q,7".
        wrong += reply == "echo:" + request ? 0 : 1;
    }
    return samples;
}

void report(const char* what, const Summary& s)
{
    std::printf("%-28s median %8.2f us   p99 %8.2f us\n", what, s.medianUs, s.p99Us);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    Checks checks;
    EventLog log("bench");
    MasterConfig config;
    // The master polls without pause, so the round trip measures the exchange rather than the
    // master's sleep.
    config.busy = true;
    MasterProcess master(config, log);
    if (!checks.check(master.window() != nullptr, "busy-polling master is up"))
        return 1;
    Library lib(checks);
    if (!lib.loaded())
        return 1;
    // Comms are initialised before the first SerialSend.
    lib.api.InitialiseComms(idleCallback, 0);
    // The block is opened directly for the bare exchange.
    const shm::MappedBlock block;
    if (!checks.check(block.data() != nullptr, "block open"))
        return 1;

    const auto viaLibrary = [&](const char* request) {
        const char* reply = lib.api.SerialSend(request);
        return std::string(reply != nullptr ? reply : "");
    };
    const auto bare = [&](const char* request) {
        char reply[shm::FieldSize];
        bareExchange(block.data(), request, reply);
        return std::string(reply);
    };

    int wrong = 0;
    // The warm-up runs count / 10 + 1 exchanges of each kind (1001 for 10,000), and wrong is reset
    // after it.
    measure(count / 10 + 1, viaLibrary, wrong);  // warm-up, not counted
    measure(count / 10 + 1, bare, wrong);
    wrong = 0;
    const Summary library = summarise(measure(count, viaLibrary, wrong));
    const Summary floor = summarise(measure(count, bare, wrong));

    std::printf("%d exchanges each, master polling without pause\n", count);
    report("SerialSend round trip:", library);
    report("bare state-word exchange:", floor);
    std::printf("%-28s median %8.1fx     p99 %8.1fx\n", "ratio:", library.medianUs / floor.medianUs,
                library.p99Us / floor.p99Us);
    // The wrong-reply check is recorded before failures() is read for the exit status.
    checks.check(wrong == 0, std::to_string(wrong) + " wrong replies");
    return checks.failures();
}
