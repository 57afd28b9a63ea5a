#include "shmcomms/win32/masterwindow.h"

#include "shmcomms/exchange.h"

#include <shellapi.h>

namespace shm {

HWND findMasterWindow()
{
    if (HWND window = FindWindowA(MasterWindowClass, nullptr))
        return window;
    return FindWindowA(AltMasterWindowClass, nullptr);
}

bool launchMaster(const char* file, const char* directory)
{
    // The shell reports failure as a value of 32 or less.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", file, nullptr, directory, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace shm
