# MinGW-w64 for 32-bit x86 Windows: the library's host is a 32-bit program that passes
# pointers and texts as 32-bit values and calls with the standard Windows convention.
# This is the build that ships.
set(LB_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
