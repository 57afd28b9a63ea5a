// A stand-in for the Lubeline master program: creates the block "LubelineComms" and a
// top-level window of the master's class, answers requests by the rule in its
// environment, and logs what it sees (requests, "RemoteConnect", the destroy message).
#include "shmcomms/exchange.h"
#include "tests/shmcomms/wine/testprotocol.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Config {
    std::string log;
    std::string rule = shmtest::RuleEcho;
    std::string windowClass = shm::MasterWindowClass;
    DWORD replyDelayMs = 0;
    DWORD windowDelayMs = 0;
    bool busy = false;
};

std::string env(const char* name)
{
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

Config readConfig()
{
    Config c;
    c.log = env(shmtest::LogEnv);
    if (const std::string v = env(shmtest::RuleEnv); !v.empty())
        c.rule = v;
    if (const std::string v = env(shmtest::ClassEnv); !v.empty())
        c.windowClass = v;
    c.replyDelayMs = std::strtoul(env(shmtest::ReplyDelayEnv).c_str(), nullptr, 10);
    c.windowDelayMs = std::strtoul(env(shmtest::WindowDelayEnv).c_str(), nullptr, 10);
    c.busy = env(shmtest::BusyEnv) == "1";
    return c;
}

HANDLE logFile = INVALID_HANDLE_VALUE;
bool closing = false;  // the window's own destruction at exit is not the library's message
UINT connectMessage = 0;

void logEvent(const std::string& event)
{
    if (logFile == INVALID_HANDLE_VALUE || closing)
        return;
    const std::string line = event + "\n";
    DWORD written = 0;
    WriteFile(logFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == connectMessage && connectMessage != 0) {
        logEvent(shmtest::ConnectEvent);
        return 0;
    }
    switch (message) {
    case WM_DESTROY:
        if (!closing) {
            logEvent(shmtest::DestroyEvent);
            PostQuitMessage(0);
        }
        return 0;
    case shmtest::StopMessage:
        logEvent(shmtest::StopEvent);
        PostQuitMessage(0);
        return 0;
    case shmtest::MarkMessage:
        logEvent(shmtest::MarkEvent + std::to_string(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void writeReply(unsigned char* block, const void* text, std::size_t length)
{
    std::memcpy(block + shm::ReplyOffset, text, std::min(length, shm::FieldSize));
    shm::writeState(block, shm::StateReply);
}

class Answerer {
public:
    Answerer(const Config& config, unsigned char* block) : config_(config), block_(block) {}

    // One look at the block.
    void poll()
    {
        const std::uint16_t state = shm::readState(block_);
        if (state != shm::StateRequest) {
            taken_ = false;
            if (lateReplyDue_ && state == shm::StateIdle) {
                lateReplyDue_ = false;
                const std::string late(shmtest::LateReplyLength, shmtest::LateReplyChar);
                writeReply(block_, late.c_str(), late.size() + 1);
                logEvent(shmtest::LateEvent);
            }
            return;
        }
        if (taken_)
            return;
        taken_ = true;
        answer();
    }

private:
    void answer()
    {
        const char* field = reinterpret_cast<const char*>(block_ + shm::RequestOffset);
        const std::string request(field, strnlen(field, shm::FieldSize));
        if (!config_.busy)
            logEvent(shmtest::RequestEvent + request);
        if (config_.replyDelayMs > 0)
            Sleep(config_.replyDelayMs);
        ++answered_;

        if (config_.rule == shmtest::RuleSilent)
            return;
        if (config_.rule == shmtest::RuleLate) {
            if (answered_ == 1) {
                lateReplyDue_ = true;
                return;
            }
            writeReply(block_, "ok", 2);  // relies on the library clearing the field
        } else if (config_.rule == shmtest::RuleUnterminated) {
            const std::string full(shm::FieldSize, 'y');
            writeReply(block_, full.data(), full.size());
        } else {
            std::string reply = shmtest::EchoPrefix + request;
            reply.resize(std::min(reply.size(), shm::FieldSize - 1));
            writeReply(block_, reply.c_str(), reply.size() + 1);
        }
        taken_ = false;  // the next request may come before we see our own reply taken
    }

    const Config& config_;
    unsigned char* block_;
    bool taken_ = false;
    bool lateReplyDue_ = false;
    int answered_ = 0;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const Config config = readConfig();
    if (!config.log.empty()) {
        logFile = CreateFileA(config.log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    logEvent(shmtest::StartEvent);
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, folder);
    logEvent(shmtest::FolderEvent + std::string(folder));
    if (config.windowDelayMs > 0)
        Sleep(config.windowDelayMs);

    // The block exists before the window, so whoever finds the window finds the block.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        shmtest::BlockSize, shm::BlockName);
    if (mapping == nullptr)
        return 2;
    auto* block = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (block == nullptr)
        return 3;

    connectMessage = RegisterWindowMessageA(shm::ConnectMessageName);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = config.windowClass.c_str();
    RegisterClassA(&windowClass);
    // Read before the window is made: no one can have seen the window before this tick.
    const DWORD windowTick = GetTickCount();
    HWND window = CreateWindowA(config.windowClass.c_str(), "Test master", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                100, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 4;
    // The system's tick count is one clock for every process: the host compares it with
    // its own to tell a late window from a library that gave up too early.
    logEvent(shmtest::WindowEvent + std::to_string(windowTick));

    Answerer answerer(config, block);
    DWORD pumped = 0;
    bool running = true;
    while (running) {
        // Messages once a tick; the block on every turn.
        const DWORD now = GetTickCount();
        if (now != pumped) {
            pumped = now;
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    running = false;
                    break;
                }
                DispatchMessageA(&msg);
            }
        }
        answerer.poll();
        if (!config.busy)
            Sleep(1);
    }

    closing = true;
    DestroyWindow(window);
    UnmapViewOfFile(block);
    CloseHandle(mapping);
    if (logFile != INVALID_HANDLE_VALUE)
        CloseHandle(logFile);
    return 0;
}
