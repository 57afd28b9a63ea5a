// The exchange's surroundings in the host process: the system tick count, flushing the
// mapped block, and the host's callback.
#pragma once

#include "shmcomms/exchange.h"

#include <windows.h>

namespace shm {

// The host's function without arguments, called while an exchange waits.
using HostCallbackFn = void(WINAPI*)();

class Win32Host final : public ExchangeHost {
public:
    explicit Win32Host(HostCallbackFn callback) : callback_(callback) {}

    std::uint32_t tickCount() override;
    // A host that never initialised the library has no callback: the wait just polls.
    void poll() override;
    void flush(unsigned char* block, std::size_t length) override;

private:
    HostCallbackFn callback_;
};

}  // namespace shm
