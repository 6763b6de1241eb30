// Regions: the runs of sectors that d88cut cuts out of disk 0, and the one
// way of reading a region and judging what came of it, which d88cut and
// d88info share.

#ifndef D88_REGION_H_
#define D88_REGION_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace d88 {

// The size of the largest region of RegionTable: a buffer of this many
// bytes holds any of them.
constexpr int32_t kMaxRegionSize = 0xE000;

// The size code of every region's sectors: 256 bytes.
constexpr int32_t kRegionSizeCode = 1;

// One region to cut: `size` bytes of sectors of size code kRegionSizeCode
// from sector `sector` of `track` onward, into the file `name`. A track of 0
// ends a table.
struct RegionEntry {
  int32_t track;
  int32_t sector;
  int32_t size;
  const char* name;
};

// The regions d88cut cuts, in order, ended by a row whose track is 0.
extern const RegionEntry RegionTable[];

// How much of a region a run gave: all of it; part of it, at least one
// sector in full; or nothing usable, not even its first sector in full (and
// so nothing at all of a region of 0 bytes).
enum class RegionStatus : int32_t { kComplete, kPartial, kAbsent };

// A region's outcome: its status; `fromImage`, the sectors read in full plus
// what arrived of the one that fell short (0 when absent: no file is written
// then); and where and why the run stopped (failure kNone when complete).
struct RegionOutcome {
  RegionStatus status;
  int32_t fromImage;
  D88Image::RunStop stop;
};

// Reads and judges the run of `size` bytes of size code `sizeCode` from R =
// `sector` of `firstTrack` (C firstTrack / 2, H firstTrack % 2) into `buffer`:
// the `fromImage` bytes, then zeros. A `size` of 0 or less is absent, and
// a negative one unread.
RegionOutcome ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                         int32_t sizeCode, int32_t size, unsigned char* buffer);

}  // namespace d88

#endif  // D88_REGION_H_
