// Brings Wine's desktop up before the cases run: the first window of a fresh Wine
// session waits for the desktop process, which can take seconds and would otherwise
// count against the first case's time limits.
//   shmprobe.exe          opens a window, closes it, ends
//   shmprobe.exe keep     keeps its window until it is ended: Wine ends its desktop process
//                         once no program uses the desktop, and every case would then
//                         wait for a new one (seconds on a busy machine)
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "ShmcommsDesktopProbe";
    if (RegisterClassA(&windowClass) == 0)
        return 1;
    HWND window = CreateWindowA(windowClass.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                nullptr, instance, nullptr);
    if (window == nullptr)
        return 2;
    if (commandLine != nullptr && std::strcmp(commandLine, "keep") == 0) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    return 0;
}
