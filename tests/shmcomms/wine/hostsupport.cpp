/*
 * Helpers for the test host: a pass/fail reporter whose failure count becomes the exit code, a
 * loader that binds the library's exports to function pointers, and tools to start, find, sync
 * with and end test master processes. Masters take their settings from this process's environment,
 * which configureMaster fills before any launch. They report through a per-case log file that
 * EventLog polls by rereading it whole. Every wait polls every 5 ms against GetTickCount until its
 * condition holds or its bound passes. On 32-bit x86 it also measures how far a call moves the
 * stack pointer.
 */
#include "tests/shmcomms/wine/hostsupport.h"

#include "shmcomms/exchange.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shmtest {

bool Checks::check(bool passed, const std::string& what)
{
    // Flushed at once, so each result is already out if the host is ended partway through a case.
    std::printf("%s - %s\n", passed ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!passed)
        ++failures_;
    return passed;
}

void Checks::note(const std::string& what)
{
    std::printf("# %s\n", what.c_str());
    std::fflush(stdout);
}

// Cases reset this to zero before each send, so it counts only the calls made during that send.
int callbackCalls = 0;

void WINAPI countingCallback()
{
    ++callbackCalls;
}

// The byte counts are 4 per 32-bit argument: InitialiseComms takes a callback and an int32, so 8;
// CloseComms takes nothing, so 0.
const std::vector<ExportInfo> Exports = {
    {"InitialiseComms", 8}, {"StartRavEderidu", 8}, {"CloseComms", 0},     {"SetStartCh", 4},
    {"SetEndCh", 4},        {"SetDelay", 4},        {"ChangePort", 4},     {"SerialSend", 4},
    {"ConnectionType", 0},  {"SelectPort", 0},      {"ErrorMessage", 4},
};

namespace {

template <class Function>
void bind(Function& slot, FARPROC address)
{
    // Goes through void* because FARPROC and the target pointer types are unrelated function
    // pointer types.
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

Library::Library(Checks& checks)
{
    module_ = LoadLibraryA(LibraryName);
    // On a failed load no export checks are made and every api slot stays null; callers test
    // loaded() before calling through api.
    if (!checks.check(module_ != nullptr, std::string("loads ") + LibraryName))
        return;
    // A missing export fails its check but does not stop the constructor; its api slot is simply
    // bound to null.
    for (const ExportInfo& e : Exports)
        checks.check(resolve(e.name) != nullptr, std::string("export ") + e.name + " resolves by its plain name");
    bind(api.InitialiseComms, resolve("InitialiseComms"));
    bind(api.StartRavEderidu, resolve("StartRavEderidu"));
    bind(api.CloseComms, resolve("CloseComms"));
    bind(api.SetStartCh, resolve("SetStartCh"));
    bind(api.SetEndCh, resolve("SetEndCh"));
    bind(api.SetDelay, resolve("SetDelay"));
    bind(api.ChangePort, resolve("ChangePort"));
    bind(api.SerialSend, resolve("SerialSend"));
    bind(api.ConnectionType, resolve("ConnectionType"));
    bind(api.SelectPort, resolve("SelectPort"));
    bind(api.ErrorMessage, resolve("ErrorMessage"));
}

Library::~Library()
{
    unload();
}

FARPROC Library::resolve(const char* name) const
{
    // After unload() this gives null instead of passing a freed handle to GetProcAddress.
    return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
}

void Library::unload()
{
    if (module_ != nullptr)
        FreeLibrary(module_);
    module_ = nullptr;
    // Clears the pointers, which would otherwise point into the unloaded module. Calling unload()
    // again skips FreeLibrary because module_ is already null.
    api = Api{};
}

std::string programFolder()
{
    char path[MAX_PATH];
    // With a null module this is the host's own executable; the folder is everything before the
    // last slash or backslash, e.g. "C:\t\shmhost.exe" gives "C:\t".
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/"));
}

std::string masterPath()
{
    return programFolder() + "\\shmmaster.exe";
}

EventLog::EventLog(const std::string& caseName) : path_(programFolder() + "\\" + caseName + ".log")
{
    // Removes the previous run's log so that count and waitFor see only this case's events. Until
    // the master writes, lines() finds no file and returns nothing.
    DeleteFileA(path_.c_str());
}

std::vector<std::string> EventLog::lines() const
{
    std::vector<std::string> result;
    // The sharing flags let the master keep writing to the file while the host reads it.
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return result;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(file);
    std::size_t begin = 0;
    // Only text up to a newline becomes a line, so a last line the master is still writing is left
    // out until its newline arrives.
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        result.push_back(text.substr(begin, end - begin));
    return result;
}

int EventLog::count(const std::string& line) const
{
    int n = 0;
    for (const std::string& l : lines())
        n += l == line ? 1 : 0;
    return n;
}

bool EventLog::waitFor(const std::string& line, DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    while (count(line) == 0) {
        // Unsigned subtraction keeps the elapsed time right across a tick-count wraparound.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

bool EventLog::sync(HWND master)
{
    // Marks are numbered 1, 2, 3 and so on, and each sync waits for its own number; the second
    // sync posts 2 and waits for MarkEvent followed by "2", so an older mark in the log cannot
    // satisfy it.
    ++marks_;
    return PostMessageA(master, MarkMessage, static_cast<WPARAM>(marks_), 0) &&
           waitFor(MarkEvent + std::to_string(marks_), GenerousMs);
}

bool EventLog::windowTick(DWORD& tick) const
{
    const DWORD start = GetTickCount();
    for (;;) {
        for (const std::string& line : lines()) {
            if (line.rfind(WindowEvent, 0) == 0) {
                // The first line with the prefix wins; its remaining text is read as a decimal
                // tick count.
                tick = static_cast<DWORD>(std::strtoul(line.c_str() + std::strlen(WindowEvent), nullptr, 10));
                return true;
            }
        }
        if (GetTickCount() - start > GenerousMs)
            return false;
        Sleep(5);
    }
}

namespace {

void setEnv(const char* name, const std::string& value)
{
    // An empty value deletes the variable, so a setting from an earlier configureMaster call does
    // not carry over.
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

std::string millis(DWORD ms)
{
    // 0 stands for no delay and leaves the variable unset.
    return ms > 0 ? std::to_string(ms) : std::string();
}

}  // namespace

void configureMaster(const MasterConfig& config, const EventLog& log)
{
    setEnv(LogEnv, log.path());
    setEnv(RuleEnv, config.rule);
    setEnv(ClassEnv, config.windowClass);
    setEnv(ReplyDelayEnv, millis(config.replyDelayMs));
    setEnv(WindowDelayEnv, millis(config.windowDelayMs));
    // Must run before any master starts, because a child process takes a copy of the environment
    // when it is created.
    setEnv(BusyEnv, config.busy ? "1" : "");
}

HWND waitForMasterWindow(const std::string& windowClass, DWORD timeoutMs)
{
    const char* name = windowClass.empty() ? shm::MasterWindowClass : windowClass.c_str();
    const DWORD start = GetTickCount();
    HWND window;
    while ((window = FindWindowA(name, nullptr)) == nullptr && GetTickCount() - start < timeoutMs)
        Sleep(5);
    return window;
}

MasterProcess::MasterProcess(const MasterConfig& config, const EventLog& log)
{
    configureMaster(config, log);
    std::string path = masterPath();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // If the process cannot be created, process_ stays zeroed and window_ null, and the destructor
    // returns at once.
    if (!CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, programFolder().c_str(),
                        &startup, &process_))
        return;
    // Its own window: a master left over from elsewhere must not pass for this one.
    const char* name = config.windowClass.empty() ? shm::MasterWindowClass : config.windowClass.c_str();
    const DWORD start = GetTickCount();
    // The bound grows by windowDelayMs, since the master is set to hold its window back that long.
    while (window_ == nullptr && GetTickCount() - start < GenerousMs + config.windowDelayMs) {
        for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, name, nullptr)) != nullptr;) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == process_.dwProcessId)
                window_ = w;
        }
        if (window_ == nullptr)
            Sleep(5);
    }
}

MasterProcess::~MasterProcess()
{
    if (process_.hProcess == nullptr)
        return;
    // A graceful stop comes first; termination only if the process has not exited within the wait.
    if (!stop())
        TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool MasterProcess::stop()
{
    if (process_.hProcess == nullptr)
        return false;
    // A master that already exited counts as stopped without anything being posted.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0)
        return true;
    if (window_ != nullptr)
        PostMessageA(window_, StopMessage, 0, 0);
    return WaitForSingleObject(process_.hProcess, GenerousMs) == WAIT_OBJECT_0;
}

namespace {

bool isMasterProgram(const PROCESSENTRY32& entry)
{
    // Matched by program name, ignoring case, so masters launched by the library count as well as
    // the host's own.
    return lstrcmpiA(entry.szExeFile, "shmmaster.exe") == 0;
}

// Calls `visit` with every running test master's process id.
template <class Visit>
void forEachMaster(Visit visit)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (isMasterProgram(entry))
            visit(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
}

// Asks every window of `windowClass` to stop.
void postStopToAll(const char* windowClass)
{
    for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, windowClass, nullptr)) != nullptr;)
        PostMessageA(w, StopMessage, 0, 0);
}

}  // namespace

int runningMasters()
{
    int count = 0;
    forEachMaster([&](DWORD) { ++count; });
    return count;
}

int endLeftoverMasters()
{
    // Counted before anything is stopped, so the return value is how many there were.
    const int leftover = runningMasters();
    if (leftover == 0)
        return 0;
    // Every window of both classes is asked first; each process is then given 2000 ms before it is
    // terminated.
    postStopToAll(shm::MasterWindowClass);
    postStopToAll(shm::AltMasterWindowClass);
    forEachMaster([](DWORD pid) {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
        if (process == nullptr)
            return;
        // One still waiting to open its window has none to be asked through.
        if (WaitForSingleObject(process, 2000) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);
        // Waits for the exit, including after TerminateProcess, so that a later runningMasters()
        // no longer sees it.
        WaitForSingleObject(process, GenerousMs);
        CloseHandle(process);
    });
    return leftover;
}

HANDLE openOwnerProcess(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // A pid of 0 means the window is already gone; the null handle then makes waitForOwnerExit
    // return false.
    return pid != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid) : nullptr;
}

bool waitForOwnerExit(HANDLE process, DWORD timeoutMs)
{
    return process != nullptr && WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
}

#if defined(__i386__)
long stackShiftAcrossCall(const void* function, const std::vector<std::uintptr_t>& arguments)
{
    // Pushes the arguments right to left, calls, and compares the stack pointer with its
    // value before the pushes; then puts it back whatever the callee did.
    std::uintptr_t result = reinterpret_cast<std::uintptr_t>(function);
    std::uintptr_t count = arguments.size();
    const std::uintptr_t* values = arguments.data();
    // EAX carries the function in and the byte difference out, ECX the count, ESI the array, and
    // EDI the saved stack pointer. -4(esi,ecx,4) starts at the last argument. With one argument, a
    // caller-cleans callee leaves 4 and a callee-cleans callee leaves 0.
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "1:\n\t"
        "pushl -4(%%esi,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "2:\n\t"
        "call *%%eax\n\t"
        "movl %%edi, %%eax\n\t"
        "subl %%esp, %%eax\n\t"
        "movl %%edi, %%esp\n\t"
        : "+a"(result), "+c"(count), "+S"(values)
        :
        : "edi", "edx", "memory", "cc");
    // Positive when the callee left bytes on the stack: EDI, the saved value, minus the stack
    // pointer after the call.
    return static_cast<long>(result);
}
#endif

}  // namespace shmtest
