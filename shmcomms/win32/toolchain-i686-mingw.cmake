# MinGW-w64 for 32-bit x86 Windows: the library's host is a 32-bit program that passes
# pointers and texts as 32-bit values and calls with the standard Windows convention.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(LB_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${LB_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${LB_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${LB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
