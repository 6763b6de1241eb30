// The regions d88cut cuts out of disk 0, shared with d88info, which reports
// on the same regions.

#ifndef TOOL_REGION_TABLE_H_
#define TOOL_REGION_TABLE_H_

#include <cstdint>

namespace d88cut {

constexpr int32_t kPathSize = 260;

// One region to cut: `size` bytes of 256-byte sectors from sector `sector`
// of `track` onward, into the file `name`. A track of 0 ends a table.
struct RegionEntry {
  int32_t track;
  int32_t sector;
  int32_t size;
  char name[kPathSize];
};

// The regions d88cut cuts, in order, ended by a row whose track is 0.
extern const RegionEntry RegionTable[];

// The size code of every region's sectors: 256 bytes.
constexpr int32_t kRegionSizeCode = 1;

}  // namespace d88cut

#endif  // TOOL_REGION_TABLE_H_
