#include "d88/region.h"

#include <cstring>

namespace d88 {

const RegionEntry RegionTable[] = {
    {10, 1, 0xE000, "PROG"},
    {24, 1, 0x3000, "MUSMOD"},
    {0, 0, 0, ""},
};

RunRead ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                   int32_t sizeCode, int32_t size, unsigned char* buffer) {
  RunRead run{};
  if (size < 0) size = 0;
  run.inFull = image.ReadSectors(firstTrack, firstTrack / 2, firstTrack % 2,
                                 sector, sizeCode, buffer, size, &run.stop);
  // What arrived of the sector that fell short lies right after the full
  // sectors and is less than what was left to read, so it is within `size`.
  run.fromImage = run.inFull + run.stop.arrived;
  // ReadSectors leaves the bytes past what arrived as they were, and a
  // buffer used for an earlier run must not show that run's bytes.
  std::memset(buffer + run.fromImage, 0,
              static_cast<size_t>(size - run.fromImage));
  return run;
}

RegionStatus JudgeRun(const RunRead& run, int32_t size) {
  if (run.inFull >= size) return RegionStatus::kComplete;
  return run.inFull == 0 ? RegionStatus::kAbsent : RegionStatus::kPartial;
}

}  // namespace d88
