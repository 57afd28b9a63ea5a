// Finding and launching the Lubeline master program.
#pragma once

#include <windows.h>

namespace shm {

// The master's top-level window: class "LubelineMaster", else "DrumsensePC"; null if
// neither runs.
HWND findMasterWindow();

// Asks the shell to open `file` in `directory`; true when the shell accepted it.
bool launchMaster(const char* file, const char* directory);

}  // namespace shm
