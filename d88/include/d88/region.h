// Regions: the runs of sectors d88cut cuts out of disk 0, and the one way
// of reading a region and accounting for it, which d88cut and d88info share.

#ifndef D88_REGION_H_
#define D88_REGION_H_

#include <cstdint>

#include "d88/d88_image.h"
#include "d88/record_facts.h"

namespace d88 {

// The size of the largest region of RegionTable.
constexpr int32_t kMaxRegionSize = 0xE000;

// The size code of every region's sectors: 256 bytes.
constexpr int32_t kRegionSizeCode = 1;

// One region: `size` bytes of sectors of kRegionSizeCode from R `sector`
// of `track` on, cut into the file `name`. A track of 0 ends a table.
struct RegionEntry {
  int32_t track;
  int32_t sector;
  int32_t size;
  const char* name;
};

// The regions d88cut cuts, in order, ended by a row whose track is 0.
extern const RegionEntry RegionTable[];

// How much of a region a run gave: all; part, at least one sector in full;
// or nothing, not even its first sector in full.
enum class RegionStatus : int32_t { kComplete, kPartial, kAbsent };

// A region's status, the bytes that came from the image (0 when absent),
// and where and why its run stopped.
struct RegionOutcome {
  RegionStatus status;
  int32_t fromImage;
  D88Image::RunStop stop;
};

// Reads `size` bytes of size code `sizeCode` from R `sector` of `firstTrack`
// into `buffer`: the bytes from the image, then zeros. A `size` of 0 or less
// is absent, and a negative one is not read.
RegionOutcome ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                         int32_t sizeCode, int32_t size, unsigned char* buffer);

// The bits of RegionSector::flags: the facts of its record (JudgeRecord)
// that the region's verdict tells.
constexpr uint32_t kFlagStatus = kFactStatus;
constexpr uint32_t kFlagDeleted = kFactDeleted;
constexpr uint32_t kFlagDuplicate = kFactDuplicate;
constexpr uint32_t kFlagLonger = kFactLonger;

// One sector a region's run read.
struct RegionSector {
  int32_t track;
  // Its index in stored order from 0, as the walk of its track gives it.
  int32_t record;
  SectorId id;
  int32_t bytes;  // the bytes the run took of it
  uint32_t flags;
};

// What one track of a run holds that the run passed over, in records.
struct PassedOver {
  int32_t track;
  int32_t outsideRange;  // the run's C, H and N, R outside the sector range
  int32_t otherSize;     // the run's C and H, another N
  int32_t otherTrack;    // another C or H
};

// The sectors of the largest region of the smallest size code.
constexpr int32_t kMaxRegionSectors = kMaxRegionSize / 128;

// The whole account of a region's run.
struct RegionAccount {
  RegionOutcome outcome;
  // The sectors read, the one that fell short included when any of its
  // bytes arrived; the first kMaxRegionSectors are kept, in order.
  int32_t sectorCount;
  RegionSector sectors[kMaxRegionSectors];
  int32_t flagged;  // sectors kept with any flag
  int32_t damaged;  // sectors kept with kFlagStatus or kFlagDeleted
  // The run's tracks where any count is not 0, in the order run.
  int32_t passedOverCount;
  PassedOver passedOver[kMaxTracks];
};

// Makes `account` that of a region not cut: absent, with nothing read.
void ClearAccount(RegionAccount* account);

// Reads the region as ReadRegion does and gives the whole account of it in
// `account`, every record of each track of the run looked at. False when a
// read of the image failed on the way (GetReadError): the account is unknown.
bool AccountRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                   int32_t sizeCode, int32_t size, unsigned char* buffer,
                   RegionAccount* account);

}  // namespace d88

#endif  // D88_REGION_H_
