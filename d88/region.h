// Regions: runs of sectors read whole into a caller's buffer, with the bytes
// that came from the image told apart from the zeros that fill the rest.

#ifndef D88_REGION_H_
#define D88_REGION_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace d88 {

// A run of sectors by where it starts: `size` bytes of sectors of size code
// `sizeCode` from sector R = `sector` of `track` on, with the track's own
// cylinder and side (track / 2, track % 2). `name` is the caller's and is
// not used in reading.
struct Region {
  const char* name;
  int32_t track;
  int32_t sector;
  int32_t sizeCode;
  int32_t size;
};

// What a run read: `inFull` is what ReadSectors counts, the bytes of the
// sectors read in full; `fromImage` adds what arrived of the sector that fell
// short, so it counts every byte that came from the image. Both are 0 to the
// size asked for; `stop` says where and why the run ended (failure kNone
// when it read everything).
struct RunRead {
  int32_t inFull;
  int32_t fromImage;
  D88Image::RunStop stop;
};

// Reads the run that starts at sector c, h, r (size code n) of `track` of
// the image's current disk, as ReadSectors does, into `buffer`, which must
// hold `size` bytes. Afterwards `buffer` holds the `fromImage` bytes that
// came from the image and zeros after them, up to `size`. A negative `size`
// reads nothing.
RunRead ReadRun(D88Image& image, int32_t track, int32_t c, int32_t h, int32_t r,
                int32_t n, unsigned char* buffer, int32_t size);

// ReadRun for `region`; `buffer` must hold region.size bytes.
RunRead ReadRegion(D88Image& image, const Region& region,
                   unsigned char* buffer);

// How much of a region of `size` bytes a run gave: all of it; part of it,
// at least one sector in full; or nothing usable, not even its first sector
// in full.
enum class RegionStatus : int32_t { kComplete, kPartial, kAbsent };
RegionStatus JudgeRun(const RunRead& run, int32_t size);

}  // namespace d88

#endif  // D88_REGION_H_
