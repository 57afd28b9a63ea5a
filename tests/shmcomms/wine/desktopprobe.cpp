// Brings Wine's desktop up before the cases run: the first window of a fresh Wine
// session waits for the desktop process, which can take seconds and would otherwise
// count against the first case's time limits.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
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
    DestroyWindow(window);
    return 0;
}
