#include "d88/region.h"

#include <cstring>

namespace d88 {

constexpr RegionEntry RegionTable[] = {
    {10, 1, 0xE000, "PROG"},
    {24, 1, 0x3000, "MUSMOD"},
    {0, 0, 0, ""},
};

namespace {

constexpr int32_t LargestRegion(const RegionEntry* entry) {
  int32_t largest = 0;
  for (; entry->track != 0; ++entry) {
    if (entry->size > largest) largest = entry->size;
  }
  return largest;
}

// Buffers are sized by kMaxRegionSize, so a row that outgrew it would be
// read past their end; one that no row reaches would waste their room.
static_assert(LargestRegion(RegionTable) == kMaxRegionSize,
              "kMaxRegionSize must be the size of the largest region");

}  // namespace

RegionOutcome ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                         int32_t sizeCode, int32_t size,
                         unsigned char* buffer) {
  RegionOutcome outcome{};
  if (size < 0) {
    outcome.status = RegionStatus::kAbsent;
    return outcome;
  }
  const int32_t inFull =
      image.ReadSectors(firstTrack, firstTrack / 2, firstTrack % 2, sector,
                        sizeCode, buffer, size, &outcome.stop);
  if (inFull == 0) {
    // Nothing of it is written, not even for a size of 0, so none of what
    // arrived counts.
    outcome.status = RegionStatus::kAbsent;
  } else if (inFull >= size) {
    outcome.status = RegionStatus::kComplete;
    outcome.fromImage = inFull;
  } else {
    outcome.status = RegionStatus::kPartial;
    // What arrived of the sector that fell short lies right after the full
    // sectors and is less than what was left to read, so it is within
    // `size`.
    outcome.fromImage = inFull + outcome.stop.arrived;
  }
  // ReadSectors leaves the bytes past what arrived as they were, and a
  // buffer used for an earlier run must not show that run's bytes.
  std::memset(buffer + outcome.fromImage, 0,
              static_cast<size_t>(size - outcome.fromImage));
  return outcome;
}

}  // namespace d88
