// The entry points of the serial-port comms driver, served by the shared-memory exchange
// with the master program, and the load and unload entry. Exported by plain name through
// shmcomms.def; all use the standard Windows calling convention.
#include "shmcomms/exchange.h"
#include "shmcomms/win32/mappedblock.h"
#include "shmcomms/win32/masterwindow.h"
#include "shmcomms/win32/win32host.h"

#include <windows.h>

#include <cstdint>

namespace {

// One copy per process that loads the library; the host calls one entry at a time.
shm::HostCallbackFn HostCallback = nullptr;
std::int32_t MasterStarted = 0;
HMODULE ModuleHandle = nullptr;
shm::ReplyBuffer Reply{};

}  // namespace

extern "C" {

std::int32_t WINAPI InitialiseComms(shm::HostCallbackFn callback, std::int32_t force)
{
    HostCallback = callback;
    if (!shm::announceOnInitialise(MasterStarted, force))
        return 0;
    if (HWND master = shm::findMasterWindow()) {
        const UINT message = RegisterWindowMessageA(shm::ConnectMessageName);
        if (message != 0)
            PostMessageA(master, message, 0, 0);
    }
    return 0;
}

std::int32_t WINAPI StartRavEderidu(const char* file, const char* directory)
{
    if (shm::findMasterWindow() != nullptr)
        return MasterStarted;
    if (!shm::launchMaster(file, directory))
        return MasterStarted;
    // Busy wait, as the host expects: no pause, no message handling.
    if (shm::pollFor(GetTickCount, [] { return shm::findMasterWindow() != nullptr; },
                     shm::MasterWindowWaitMs))
        MasterStarted = 1;
    return MasterStarted;
}

std::int32_t WINAPI CloseComms()
{
    return 0;
}

// The serial-port settings mean nothing over shared memory.
std::int32_t WINAPI SetStartCh(std::int32_t)
{
    return 0;
}

std::int32_t WINAPI SetEndCh(std::int32_t)
{
    return 0;
}

std::int32_t WINAPI SetDelay(std::int32_t)
{
    return 0;
}

std::int32_t WINAPI ChangePort(std::int32_t)
{
    return 0;
}

const char* WINAPI SerialSend(const char* request)
{
    // An unfit request is refused before the master's block is even opened.
    if (!shm::requestFits(request))
        return nullptr;
    const shm::MappedBlock block;
    if (block.data() == nullptr)
        return nullptr;  // the master is not running
    shm::Win32Host host(HostCallback);
    return shm::exchange(block.data(), request, Reply, host);
}

const char* WINAPI ConnectionType()
{
    return shm::ConnectionTypeText;
}

const char* WINAPI SelectPort()
{
    return shm::ConnectionTypeText;
}

const char* WINAPI ErrorMessage(std::int32_t)
{
    return shm::LinkClosedText;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        MasterStarted = 0;
        ModuleHandle = module;
        break;
    case DLL_PROCESS_DETACH:
        // Only a master this library launched is told to close; waits until it has.
        if (MasterStarted == 1) {
            if (HWND master = shm::findMasterWindow())
                SendMessageA(master, WM_DESTROY, 0, 0);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

}  // extern "C"
