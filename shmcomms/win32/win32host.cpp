/*
 * Forwards the exchange's host hooks to the system tick count, the host's callback and view
 * flushing.
 */
#include "shmcomms/win32/win32host.h"

namespace shm {

std::uint32_t Win32Host::tickCount()
{
    return GetTickCount();
}

void Win32Host::poll()
{
    if (callback_ != nullptr)
        callback_();
}

void Win32Host::flush(unsigned char* block, std::size_t length)
{
    FlushViewOfFile(block, length);
}

}  // namespace shm
