// The master's block "LubelineComms", opened and mapped for one exchange.
#pragma once

#include <windows.h>

namespace shm {

class MappedBlock {
public:
    // Opens and maps the whole block; data() is null when the master has not created it
    // or it cannot be mapped.
    MappedBlock();
    ~MappedBlock();
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;

    unsigned char* data() const { return view_; }

private:
    HANDLE mapping_ = nullptr;
    unsigned char* view_ = nullptr;
};

}  // namespace shm
