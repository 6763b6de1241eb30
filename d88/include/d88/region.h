// Regions: the runs of sectors that d88cut cuts out of disk 0, and the one
// way of reading a run that d88cut and d88info share, with the bytes that
// came from the image told apart from the zeros that fill the rest.

#ifndef D88_REGION_H_
#define D88_REGION_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace d88 {

// The most bytes one region may have: the size of the buffer d88cut reads
// every region into, and of any buffer that reads regions as it does.
constexpr int32_t kTransferBufferSize = 0x50000;

// Room for a region's file name, its terminating zero included.
constexpr int32_t kPathSize = 260;

// The size code of every region's sectors: 256 bytes.
constexpr int32_t kRegionSizeCode = 1;

// One region to cut: `size` bytes of sectors of size code kRegionSizeCode
// from sector `sector` of `track` onward, into the file `name`. A track of 0
// ends a table.
struct RegionEntry {
  int32_t track;
  int32_t sector;
  int32_t size;
  char name[kPathSize];
};

// The regions d88cut cuts, in order, ended by a row whose track is 0.
extern const RegionEntry RegionTable[];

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

// Reads `size` bytes of the run of sectors of size code `sizeCode` that
// starts at sector R = `sector` of `firstTrack` of the current disk, with
// that track's own cylinder and side (firstTrack / 2, firstTrack % 2), as
// ReadSectors goes on from there. `buffer` must hold `size` bytes;
// afterwards it holds the `fromImage` bytes that came from the image and
// zeros after them. A negative `size` reads nothing.
RunRead ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                   int32_t sizeCode, int32_t size, unsigned char* buffer);

// How much of a region of `size` bytes a run gave: all of it; part of it,
// at least one sector in full; or nothing usable, not even its first sector
// in full.
enum class RegionStatus : int32_t { kComplete, kPartial, kAbsent };
RegionStatus JudgeRun(const RunRead& run, int32_t size);

}  // namespace d88

#endif  // D88_REGION_H_
