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
// sector in full; or nothing usable, not even its first sector in full.
enum class RegionStatus : int32_t { kComplete, kPartial, kAbsent };

// What came of reading a region. `fromImage` counts the bytes that came
// from the image: the sectors read in full, then what arrived of the one
// that fell short; 0 when absent, as nothing of it is written then. `stop`
// says where and why the run ended (failure kNone when complete).
struct RegionOutcome {
  RegionStatus status;
  int32_t fromImage;
  D88Image::RunStop stop;
};

// Reads `size` bytes of the run of sectors of size code `sizeCode` that
// starts at sector R = `sector` of `firstTrack` of the current disk, with
// that track's own cylinder and side (firstTrack / 2, firstTrack % 2), as
// ReadSectors goes on from there, and judges it. `buffer` must hold `size`
// bytes; afterwards it holds the `fromImage` bytes and zeros after them.
// A `size` of 0 is complete; a negative one is absent and reads nothing.
RegionOutcome ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                         int32_t sizeCode, int32_t size, unsigned char* buffer);

}  // namespace d88

#endif  // D88_REGION_H_
