// The test host: loads Shmcomms.dll by name the way the installation's host does and
// drives one case against the test master.
//   shmhost.exe <case>
// Prints one line per check; the exit code is the number of failed checks.
#include "shmcomms/exchange.h"
#include "shmcomms/win32/mappedblock.h"
#include "tests/shmcomms/wine/hostsupport.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace shmtest;

std::string text(const char* s)
{
    return s != nullptr ? std::string(s) : std::string("(null)");
}

// The first bytes of the block, the part the library may touch.
std::string blockBytes(const unsigned char* block)
{
    return std::string(reinterpret_cast<const char*>(block), shm::FlushSize);
}

struct Timed {
    const char* result;
    DWORD elapsedMs;
    int callbacks;
};

Timed timedSend(const Api& api, const char* request)
{
    callbackCalls = 0;
    const DWORD start = GetTickCount();
    const char* result = api.SerialSend(request);
    return {result, GetTickCount() - start, callbackCalls};
}

#if defined(__i386__)
// The measuring tool itself tells the two conventions apart.
std::int32_t __cdecl callerCleans(std::int32_t value)
{
    return value + 1;
}

std::int32_t WINAPI calleeCleans(std::int32_t value)
{
    return value + 1;
}

// Every entry removes its own arguments (the standard Windows convention). The arguments
// are harmless: no callback, a master file that does not exist.
void callingConventionChecks(Checks& c, const Library& lib)
{
    c.check(stackShiftAcrossCall(reinterpret_cast<const void*>(callerCleans), {1}) == 4 &&
                stackShiftAcrossCall(reinterpret_cast<const void*>(calleeCleans), {1}) == 0,
            "stack check sees who removes the arguments");
    static const char missing[] = "Z:\\no-such-folder\\no-such-master.exe";
    static const char folder[] = "Z:\\no-such-folder";
    const std::map<std::string, std::vector<std::uintptr_t>> arguments = {
        {"InitialiseComms", {0, 0}},
        {"StartRavEderidu", {reinterpret_cast<std::uintptr_t>(missing), reinterpret_cast<std::uintptr_t>(folder)}},
        {"SerialSend", {0}},
    };
    for (const ExportInfo& e : Exports) {
        const auto found = arguments.find(e.name);
        const std::vector<std::uintptr_t> args =
            found != arguments.end() ? found->second : std::vector<std::uintptr_t>(e.argumentBytes / 4, 7);
        c.check(static_cast<int>(args.size()) * 4 == e.argumentBytes, std::string(e.name) + " argument count");
        const long shift = stackShiftAcrossCall(reinterpret_cast<const void*>(lib.resolve(e.name)), args);
        c.check(shift == 0, std::string(e.name) + " removes its arguments (stack moved by " +
                                std::to_string(shift) + " bytes)");
    }
}
#endif

void exportsCase(Checks& c)
{
    Library lib(c);
    if (!lib.loaded())
        return;
    for (const char* decorated : {"_SerialSend@4", "SerialSend@4", "_InitialiseComms@8", "InitialiseComms@8"})
        c.check(lib.resolve(decorated) == nullptr, std::string("no decorated export ") + decorated);
#if defined(__i386__)
    callingConventionChecks(c, lib);
#else
    std::printf("note - a 64-bit build has one calling convention: the stack checks are for the 32-bit build\n");
#endif

    const Api& api = lib.api;
    c.check(api.CloseComms() == 0, "CloseComms returns 0");
    for (std::int32_t value : {0, 13, -1, 0x7FFFFFFF}) {
        const std::string v = " (" + std::to_string(value) + ")";
        c.check(api.SetStartCh(value) == 0, "SetStartCh returns 0" + v);
        c.check(api.SetEndCh(value) == 0, "SetEndCh returns 0" + v);
        c.check(api.SetDelay(value) == 0, "SetDelay returns 0" + v);
        c.check(api.ChangePort(value) == 0, "ChangePort returns 0" + v);
        c.check(text(api.ErrorMessage(value)) == "Lubeline link closed", "ErrorMessage text" + v);
    }
    c.check(text(api.ConnectionType()) == "Shared memory", "ConnectionType is \"Shared memory\"");
    c.check(text(api.SelectPort()) == "Shared memory", "SelectPort is \"Shared memory\"");

    // The version resource of the file on disk.
    char path[MAX_PATH];
    GetModuleFileNameA(GetModuleHandleA(LibraryName), path, MAX_PATH);
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeA(path, &ignored));
    if (!c.check(!info.empty() && GetFileVersionInfoA(path, 0, static_cast<DWORD>(info.size()), info.data()),
                 "has a version resource"))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    c.check(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr &&
                fixed->dwFileVersionMS == 0x00010001 && fixed->dwFileVersionLS == 0,
            "file version 1.1.0.0");
    char* description = nullptr;
    c.check(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\FileDescription",
                           reinterpret_cast<void**>(&description), &length) &&
                text(description) == "Shared memory interface for serial comms",
            "description \"Shared memory interface for serial comms\"");
}

void noMasterCase(Checks& c)
{
    Library lib(c);
    if (!lib.loaded())
        return;
    c.check(lib.api.InitialiseComms(countingCallback, 1) == 0, "InitialiseComms without a master returns 0");
    const Timed t = timedSend(lib.api, "Q,1");
    c.check(t.result == nullptr, "SerialSend without a master returns null");
    // The library calls the callback at every poll while it waits: none means it did not wait.
    c.check(t.callbacks == 0, "and returns at once: no callback, so no wait");
    c.note("returned after " + std::to_string(t.elapsedMs) + " ms");
}

// Runs a case against a master started with `config` and the library loaded; nothing
// runs when either fails to come up (the failure is already a failed check).
template <class Case>
void withMasterAndLibrary(Checks& c, const std::string& logName, const MasterConfig& config,
                          const std::string& masterUp, Case run)
{
    EventLog log(logName);
    MasterProcess master(config, log);
    if (!c.check(master.window() != nullptr, masterUp))
        return;
    Library lib(c);
    if (!lib.loaded())
        return;
    run(log, master, lib);
}

template <class Case>
void withMasterAndLibrary(Checks& c, const std::string& logName, const MasterConfig& config, Case run)
{
    withMasterAndLibrary(c, logName, config, "master is up", std::move(run));
}

void replyCase(Checks& c)
{
    MasterConfig config;
    config.replyDelayMs = 50;  // the library polls a while
    withMasterAndLibrary(c, "reply", config, [&](EventLog& log, MasterProcess& master, Library& lib) {
        c.check(lib.api.InitialiseComms(countingCallback, 0) == 0, "InitialiseComms returns 0");

        const Timed first = timedSend(lib.api, "S,1");
        c.check(text(first.result) == "echo:S,1", "reply to the first request: " + text(first.result));
        c.check(first.callbacks > 0, "the callback ran while waiting (" + std::to_string(first.callbacks) + " calls)");
        const Timed second = timedSend(lib.api, "S,2");
        c.check(text(second.result) == "echo:S,2", "reply to the second request: " + text(second.result));
        c.check(second.result == first.result, "both replies in the library's one buffer");

        const std::string longest(127, 'R');
        const Timed third = timedSend(lib.api, longest.c_str());
        c.check(text(third.result) == std::string("echo:") + std::string(122, 'R'), "127-character request answered");

        const shm::MappedBlock block;
        c.check(block.data() != nullptr && shm::readState(block.data()) == shm::StateIdle, "block left idle");
        c.check(log.sync(master.window()), "master handled everything posted");
        c.check(log.count(std::string(RequestEvent) + "S,1") == 1 &&
                    log.count(std::string(RequestEvent) + "S,2") == 1 && log.count(RequestEvent + longest) == 1,
                "master got every request unchanged, once");
        c.check(log.count(ConnectEvent) == 0, "no \"RemoteConnect\" for a master the library did not launch");
    });
}

void atOnceCase(Checks& c)
{
    MasterConfig config;
    config.busy = true;  // answers as soon as it sees the request
    withMasterAndLibrary(c, "atonce", config, [&](EventLog&, MasterProcess&, Library& lib) {
        lib.api.InitialiseComms(countingCallback, 0);
        // A master that answers while the library is still publishing must never make it
        // take a stale or half-written reply. Whether the reply is already there at the
        // first poll depends on how the two processes are scheduled (on one processor it
        // never is), so that path is pinned by the exchange's own tests; here it is only
        // reported.
        int right = 0, withoutCallback = 0;
        constexpr int Exchanges = 300;
        for (int i = 0; i < Exchanges; ++i) {
            const std::string request = "A," + std::to_string(i);
            const Timed t = timedSend(lib.api, request.c_str());
            right += text(t.result) == "echo:" + request ? 1 : 0;
            withoutCallback += t.callbacks == 0 ? 1 : 0;
        }
        c.check(right == Exchanges, std::to_string(right) + " of " + std::to_string(Exchanges) + " replies right");
        c.note(std::to_string(withoutCallback) + " replies already present at the first poll");
    });
}

void lateCase(Checks& c)
{
    MasterConfig config;
    config.rule = RuleLate;
    withMasterAndLibrary(c, "late", config, [&](EventLog& log, MasterProcess& master, Library& lib) {
        lib.api.InitialiseComms(countingCallback, 0);

        const Timed first = timedSend(lib.api, "first");
        c.check(first.result == nullptr, "no reply within the wait: null");
        // Not before its wait; how soon after it is the exchange's own tests' (an injected
        // clock), since a busy machine may keep this process waiting for a while.
        c.check(first.elapsedMs >= shm::ReplyTimeoutMs,
                "gave up after 5000 ms, not before (" + std::to_string(first.elapsedMs) + " ms)");
        c.check(first.callbacks > 0, "the callback ran while waiting");
        // The master answers only once the library has set the block idle again.
        c.check(log.waitFor(LateEvent, GenerousMs), "the block went idle and the master answered late");
        const shm::MappedBlock block;
        if (!c.check(block.data() != nullptr, "block open"))
            return;
        c.check(shm::readState(block.data()) == shm::StateReply, "late reply left in state 4");

        // The master writes just "ok", no terminator, over its 120-character late reply.
        const Timed second = timedSend(lib.api, "second");
        c.check(text(second.result) == "ok", "next request works over the late reply: " + text(second.result));
        c.check(shm::readState(block.data()) == shm::StateIdle, "block idle again");
        c.check(log.sync(master.window()) && log.count(std::string(RequestEvent) + "second") == 1,
                "master got the next request");
    });
}

void busyCase(Checks& c)
{
    MasterConfig config;
    config.rule = RuleSilent;
    withMasterAndLibrary(c, "busy", config, [&](EventLog&, MasterProcess&, Library& lib) {
        lib.api.InitialiseComms(countingCallback, 0);
        const shm::MappedBlock block;
        if (!c.check(block.data() != nullptr, "block open"))
            return;
        for (std::uint16_t state : {1, 2, 3, 5, 0xFFFF}) {
            const std::string s = " (state " + std::to_string(state) + ")";
            std::memset(block.data() + shm::RequestOffset, 'p', shm::FlushSize - shm::RequestOffset);
            shm::writeState(block.data(), state);
            const std::string before = blockBytes(block.data());
            const Timed t = timedSend(lib.api, "Q");
            c.check(t.result == nullptr, "busy block: null" + s);
            c.check(t.callbacks == 0, "at once: no callback, so no wait" + s);
            c.check(blockBytes(block.data()) == before, "block untouched" + s);
        }
        shm::writeState(block.data(), shm::StateIdle);
    });
}

void tooLongCase(Checks& c)
{
    withMasterAndLibrary(c, "toolong", MasterConfig{}, [&](EventLog& log, MasterProcess& master, Library& lib) {
        lib.api.InitialiseComms(countingCallback, 0);
        const shm::MappedBlock block;
        if (!c.check(block.data() != nullptr, "block open"))
            return;
        std::memset(block.data() + shm::RequestOffset, 'p', shm::FlushSize - shm::RequestOffset);
        const std::string before = blockBytes(block.data());
        for (std::size_t length : {128, 129, 300}) {
            const std::string request(length, 'R');
            const std::string s = " (" + std::to_string(length) + " characters)";
            const Timed t = timedSend(lib.api, request.c_str());
            c.check(t.result == nullptr, "request too long for its field refused" + s);
            c.check(t.callbacks == 0, "no callback" + s);
            c.check(blockBytes(block.data()) == before, "block untouched" + s);
        }
        const bool synced = log.sync(master.window());
        const std::vector<std::string> lines = log.lines();
        c.check(synced && std::none_of(lines.begin(), lines.end(),
                                       [](const std::string& line) { return line.rfind(RequestEvent, 0) == 0; }),
                "master saw no request");
    });
}

void unterminatedCase(Checks& c)
{
    MasterConfig config;
    config.rule = RuleUnterminated;
    withMasterAndLibrary(c, "unterminated", config, [&](EventLog&, MasterProcess&, Library& lib) {
        lib.api.InitialiseComms(countingCallback, 0);
        const char* result = lib.api.SerialSend("Q");
        c.check(result != nullptr && strnlen(result, 200) == 127 && std::string(result) == std::string(127, 'y'),
                "reply field without terminator: 127 characters, terminated");
    });
}

void noCallbackCase(Checks& c)
{
    MasterConfig config;
    config.replyDelayMs = 30;
    withMasterAndLibrary(c, "nocallback", config, [&](EventLog&, MasterProcess&, Library& lib) {
        // No InitialiseComms: the library has no callback to call while it waits.
        c.check(text(lib.api.SerialSend("N,1")) == "echo:N,1", "SerialSend before InitialiseComms works");
        c.check(lib.api.InitialiseComms(nullptr, 0) == 0, "InitialiseComms with no callback returns 0");
        c.check(text(lib.api.SerialSend("N,2")) == "echo:N,2", "SerialSend after a null callback works");
    });
}

void runningCase(Checks& c, const std::string& windowClass)
{
    MasterConfig config;
    config.windowClass = windowClass;
    const std::string masterUp = windowClass + " master is up";
    withMasterAndLibrary(c, "running-" + windowClass, config, masterUp,
                         [&](EventLog& log, MasterProcess& master, Library& lib) {
        const std::string folder = programFolder();
        c.check(lib.api.StartRavEderidu(masterPath().c_str(), folder.c_str()) == 0,
                "StartRavEderidu with the master running returns 0");
        // A launch would have created its process before the call returned.
        c.check(runningMasters() == 1, "and launches no second master");

        c.check(lib.api.InitialiseComms(countingCallback, 0) == 0, "InitialiseComms(callback, 0) returns 0");
        c.check(log.sync(master.window()) && log.count(ConnectEvent) == 0, "posts no \"RemoteConnect\"");
        c.check(lib.api.InitialiseComms(countingCallback, 1) == 0, "InitialiseComms(callback, 1) returns 0");
        c.check(log.sync(master.window()) && log.count(ConnectEvent) == 1, "posts \"RemoteConnect\"");
        c.check(text(lib.api.SerialSend("R,1")) == "echo:R,1", "exchange with this master");

        lib.unload();
        c.check(log.sync(master.window()) && log.count(DestroyEvent) == 0, "unloading sends nothing");
        c.check(IsWindow(master.window()), "master still runs");
        c.check(runningMasters() == 1 && log.count(StartEvent) == 1, "no second master launched");
        c.check(master.stop(), "master stops");
    });
}

// The folder the master is launched in: not the host's own, so that a launch that
// ignored it would be seen.
std::string launchFolder()
{
    char temp[MAX_PATH] = "";
    char full[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    GetFullPathNameA(temp, MAX_PATH, full, nullptr);
    std::string folder = full;
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

// Launches the master through the library and says whether it counted as launched. The
// library gives the master's window 2000 ms, and a busy machine may take longer to start a
// Wine program: a launch that returned 0 is judged by the master's own clock, and one whose
// window truly came too late is ended and tried again.
bool launchThroughLibrary(Checks& c, const Library& lib, EventLog& log, const std::string& folder)
{
    constexpr int Tries = 5;
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        log = EventLog("launch");
        const DWORD start = GetTickCount();
        const std::int32_t result = lib.api.StartRavEderidu(masterPath().c_str(), folder.c_str());
        const DWORD returned = GetTickCount() - start;
        DWORD windowTick = 0;
        const bool came = log.windowTick(windowTick);
        const DWORD windowAt = windowTick - start;
        const std::string times =
            " (window after " + std::to_string(windowAt) + " ms, returned after " + std::to_string(returned) + " ms)";
        if (result == 1)
            return c.check(came, "StartRavEderidu launches: 1" + times);
        // No one saw the window before its tick; 50 ms cover the tick's grain.
        if (!c.check(came && windowAt + 50 >= shm::MasterWindowWaitMs,
                     "a launch that returned 0 had a master whose window came too late" + times))
            return false;
        c.note("try " + std::to_string(attempt) + ": the machine was too busy to bring the window up within the wait" +
               times + "; trying again");
        endLeftoverMasters();
    }
    return c.check(false, "the master came up within the library's wait in one of " + std::to_string(Tries) + " tries");
}

void launchCase(Checks& c)
{
    EventLog log("launch");
    configureMaster(MasterConfig{}, log);
    Library lib(c);
    if (!lib.loaded())
        return;
    const std::string folder = launchFolder();
    if (!launchThroughLibrary(c, lib, log, folder))
        return;
    HWND window = waitForMasterWindow("", GenerousMs);
    if (!c.check(window != nullptr, "master window present"))
        return;
    c.check(folder != programFolder() && log.count(FolderEvent + folder) == 1,
            "the master runs in the folder given (" + folder + ")");
    HANDLE process = openOwnerProcess(window);
    c.check(lib.api.StartRavEderidu(masterPath().c_str(), folder.c_str()) == 1, "again: still 1");
    c.check(lib.api.InitialiseComms(countingCallback, 0) == 0, "InitialiseComms(callback, 0) returns 0");
    c.check(log.sync(window) && log.count(ConnectEvent) == 1, "posts \"RemoteConnect\" to the launched master");
    c.check(text(lib.api.SerialSend("L,1")) == "echo:L,1", "exchange with the launched master");
    c.check(log.count(StartEvent) == 1, "launched once");

    // The destroy message is sent, not posted: the master has logged it when unloading
    // returns.
    lib.unload();
    c.check(log.count(DestroyEvent) == 1, "unloading sends the destroy message");
    c.check(waitForOwnerExit(process, GenerousMs), "the master closes");
    if (process != nullptr) {
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);  // not to answer in a later case
        CloseHandle(process);
    }
}

void launchFailsCase(Checks& c)
{
    EventLog log("launchfails");
    Library lib(c);
    if (!lib.loaded())
        return;
    const std::string folder = programFolder();
    const std::string missing = folder + "\\no-such-master.exe";
    DWORD start = GetTickCount();
    c.check(lib.api.StartRavEderidu(missing.c_str(), folder.c_str()) == 0, "refused launch: 0");
    c.check(GetTickCount() - start < shm::MasterWindowWaitMs, "refused launch returns without waiting for a window");

    // A master whose window comes after the 2000 ms wait counts as not started. Its window
    // comes well after the wait, so that the order below holds however busy the machine.
    MasterConfig slow;
    slow.windowDelayMs = 6000;
    configureMaster(slow, log);
    start = GetTickCount();
    c.check(lib.api.StartRavEderidu(masterPath().c_str(), folder.c_str()) == 0, "window too late: 0");
    const DWORD waited = GetTickCount() - start;
    c.check(waited >= shm::MasterWindowWaitMs, "not before the 2000 ms wait (" + std::to_string(waited) + " ms)");
    DWORD windowTick = 0;
    if (!c.check(log.windowTick(windowTick), "the slow master comes up"))
        return;
    c.check(waited <= windowTick - start, "the library gave up before the window came (window after " +
                                              std::to_string(windowTick - start) + " ms)");
    HWND window = waitForMasterWindow("", GenerousMs);
    if (!c.check(window != nullptr, "the slow master's window is there"))
        return;
    HANDLE process = openOwnerProcess(window);
    lib.api.InitialiseComms(countingCallback, 0);
    lib.unload();
    c.check(log.sync(window) && log.count(ConnectEvent) == 0 && log.count(DestroyEvent) == 0,
            "not counted as launched: no \"RemoteConnect\", no destroy on unload");
    PostMessageA(window, StopMessage, 0, 0);
    c.check(waitForOwnerExit(process, GenerousMs), "master stops");
    if (process != nullptr)
        CloseHandle(process);
}

// Both kinds of master running: "LubelineMaster" is the one the library talks to.
void preferenceCase(Checks& c)
{
    EventLog altLog("preference-alt");
    MasterConfig alt;
    alt.windowClass = shm::AltMasterWindowClass;
    MasterProcess altMaster(alt, altLog);
    if (!c.check(altMaster.window() != nullptr, "DrumsensePC master is up"))
        return;
    withMasterAndLibrary(c, "preference", MasterConfig{}, "LubelineMaster master is up",
                         [&](EventLog& log, MasterProcess& master, Library& lib) {
        c.check(lib.api.InitialiseComms(countingCallback, 1) == 0, "InitialiseComms(callback, 1) returns 0");
        c.check(log.sync(master.window()) && log.count(ConnectEvent) == 1,
                "\"RemoteConnect\" goes to the LubelineMaster window");
        c.check(altLog.sync(altMaster.window()) && altLog.count(ConnectEvent) == 0, "and not to DrumsensePC");
        lib.unload();
        c.check(master.stop(), "LubelineMaster stops");
    });
    c.check(altMaster.stop(), "DrumsensePC master stops");
}

const std::map<std::string, std::function<void(Checks&)>> Cases = {
    {"exports", exportsCase},
    {"nomaster", noMasterCase},
    {"reply", replyCase},
    {"atonce", atOnceCase},
    {"late", lateCase},
    {"busy", busyCase},
    {"toolong", tooLongCase},
    {"unterminated", unterminatedCase},
    {"nocallback", noCallbackCase},
    {"running", [](Checks& c) { runningCase(c, shm::MasterWindowClass); }},
    {"running-alt", [](Checks& c) { runningCase(c, shm::AltMasterWindowClass); }},
    {"preference", preferenceCase},
    {"launch", launchCase},
    {"launchfails", launchFailsCase},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || Cases.count(argv[1]) == 0) {
        std::printf("usage: shmhost <case>; cases:");
        for (const auto& [name, run] : Cases)
            std::printf(" %s", name.c_str());
        std::printf("\n");
        return 100;
    }
    Checks checks;
    // A master left running by a case that failed or timed out would answer in place of
    // this case's own: end it, and say so, so that one failure stays one failure.
    if (const int leftover = endLeftoverMasters(); leftover > 0)
        checks.note("ended " + std::to_string(leftover) + " test master(s) left over from an earlier case");
    if (checks.check(runningMasters() == 0 && FindWindowA(shm::MasterWindowClass, nullptr) == nullptr &&
                         FindWindowA(shm::AltMasterWindowClass, nullptr) == nullptr,
                     "no master running before the case"))
        Cases.at(argv[1])(checks);
    std::printf("%s: %d failed\n", argv[1], checks.failures());
    return checks.failures();
}
