#include "shmcomms/win32/mappedblock.h"

#include "shmcomms/exchange.h"

namespace shm {

MappedBlock::MappedBlock()
{
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, BlockName);
    if (mapping_ == nullptr)
        return;
    void* view = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view == nullptr)
        return;
    // A block too small for the fields would be read and written past its end.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < FlushSize) {
        UnmapViewOfFile(view);
        return;
    }
    view_ = static_cast<unsigned char*>(view);
}

MappedBlock::~MappedBlock()
{
    if (view_ != nullptr)
        UnmapViewOfFile(view_);
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
}

}  // namespace shm
