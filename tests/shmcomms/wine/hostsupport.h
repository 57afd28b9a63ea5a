// The test host's tools: reporting checks, loading the library and resolving its
// exports, starting and stopping the test master, reading the master's log.
#pragma once

#include "tests/shmcomms/wine/testprotocol.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shmtest {

// How long the host waits for something that should happen (a master's window, a mark in
// its log, its exit). Every wait ends as soon as its condition holds, so the bound costs
// time only when a case fails; it is sized for a machine four times slower than a quiet
// one and busy besides. Starting a Wine process is what takes longest.
inline constexpr DWORD GenerousMs = 60000;

// Prints every check as "ok - ..." or "FAIL - ..."; the host's exit code is the number of
// failures.
class Checks {
public:
    bool check(bool passed, const std::string& what);
    // A fact worth seeing in the output that no check may depend on.
    void note(const std::string& what);
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

using HostCallbackFn = void(WINAPI*)();

// The host's callback: counts its calls.
extern int callbackCalls;
void WINAPI countingCallback();

struct Api {
    std::int32_t(WINAPI* InitialiseComms)(HostCallbackFn, std::int32_t) = nullptr;
    std::int32_t(WINAPI* StartRavEderidu)(const char*, const char*) = nullptr;
    std::int32_t(WINAPI* CloseComms)() = nullptr;
    std::int32_t(WINAPI* SetStartCh)(std::int32_t) = nullptr;
    std::int32_t(WINAPI* SetEndCh)(std::int32_t) = nullptr;
    std::int32_t(WINAPI* SetDelay)(std::int32_t) = nullptr;
    std::int32_t(WINAPI* ChangePort)(std::int32_t) = nullptr;
    const char*(WINAPI* SerialSend)(const char*) = nullptr;
    const char*(WINAPI* ConnectionType)() = nullptr;
    const char*(WINAPI* SelectPort)() = nullptr;
    const char*(WINAPI* ErrorMessage)(std::int32_t) = nullptr;
};

inline constexpr char LibraryName[] = "Shmcomms.dll";

// The export table: plain name and the bytes of arguments the callee removes.
struct ExportInfo {
    const char* name;
    int argumentBytes;
};
extern const std::vector<ExportInfo> Exports;

// The library loaded by name, every export resolved by its plain name (each resolution is
// a check). Unloaded on destruction unless unload() came first.
class Library {
public:
    explicit Library(Checks& checks);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return module_ != nullptr; }
    FARPROC resolve(const char* name) const;
    void unload();

    Api api;

private:
    HMODULE module_ = nullptr;
};

// How the test master behaves; applied to this process's environment so that a master
// launched by the library inherits it as well.
struct MasterConfig {
    std::string rule = RuleEcho;
    std::string windowClass;  // empty: "LubelineMaster"
    DWORD replyDelayMs = 0;
    DWORD windowDelayMs = 0;
    bool busy = false;
};

// The folder of the host (and of the DLL and the master) and the master's path.
std::string programFolder();
std::string masterPath();

// The master's event log for one case: emptied on construction.
class EventLog {
public:
    explicit EventLog(const std::string& caseName);
    const std::string& path() const { return path_; }
    std::vector<std::string> lines() const;
    int count(const std::string& line) const;
    // Waits up to timeoutMs for `line` to appear; true if it did.
    bool waitFor(const std::string& line, DWORD timeoutMs) const;
    // Posts a mark to the master window and waits until the master has logged it, so
    // that everything posted to it before has been handled.
    bool sync(HWND master);
    // The tick count just before the master made its window (no one can have seen it
    // earlier), waited for; false if it never came.
    bool windowTick(DWORD& tick) const;

private:
    std::string path_;
    int marks_ = 0;
};

void configureMaster(const MasterConfig& config, const EventLog& log);

// The master's top-level window, waited for up to timeoutMs.
HWND waitForMasterWindow(const std::string& windowClass, DWORD timeoutMs);

// A master started by the host itself (not by the library).
class MasterProcess {
public:
    MasterProcess(const MasterConfig& config, const EventLog& log);
    ~MasterProcess();
    MasterProcess(const MasterProcess&) = delete;
    MasterProcess& operator=(const MasterProcess&) = delete;

    HWND window() const { return window_; }
    // Tells the master to quit and waits for it; true if it did.
    bool stop();

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// The test masters running now, by their program's name, whether their window is up yet
// or not.
int runningMasters();
// Ends every test master still running (asked to stop, else terminated) and returns how
// many there were: a case that failed or timed out may have left one, and it would answer
// in place of the next case's own.
int endLeftoverMasters();

// Waits up to timeoutMs for the process owning `window` to end.
bool waitForOwnerExit(HANDLE process, DWORD timeoutMs);
HANDLE openOwnerProcess(HWND window);

#if defined(__i386__)
// How far the stack pointer moved across a call of `function` with `arguments` pushed:
// 0 when the callee removed its arguments. Only 32-bit x86 has two conventions to tell
// apart; a 64-bit build has one.
long stackShiftAcrossCall(const void* function, const std::vector<std::uintptr_t>& arguments);
#endif

}  // namespace shmtest
