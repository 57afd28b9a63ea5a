/*
 * Opens and maps the master's named block for one object's lifetime; the destructor releases only
 * what was obtained.
 */
#include "shmcomms/win32/mappedblock.h"

#include "shmcomms/exchange.h"

namespace shm {

MappedBlock::MappedBlock()
{
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, BlockName);
    if (mapping_ == nullptr)
        return;
    // Length zero maps the whole block.
    view_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

MappedBlock::~MappedBlock()
{
    if (view_ != nullptr)
        UnmapViewOfFile(view_);
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
}

}  // namespace shm
