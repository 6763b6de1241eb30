#include "d88/region.h"

#include <cstring>

namespace d88 {

RunRead ReadRun(D88Image& image, int32_t track, int32_t c, int32_t h, int32_t r,
                int32_t n, unsigned char* buffer, int32_t size) {
  RunRead run{};
  if (size < 0) size = 0;
  // ReadSectors leaves bytes past what arrived as they were, and a buffer
  // used for an earlier run must not show that run's bytes.
  std::memset(buffer, 0, static_cast<size_t>(size));
  run.inFull = image.ReadSectors(track, c, h, r, n, buffer, size, &run.stop);
  // What arrived of the sector that fell short lies right after the full
  // sectors and is less than what was left to read, so it is within `size`.
  run.fromImage = run.inFull + run.stop.arrived;
  return run;
}

RunRead ReadRegion(D88Image& image, const Region& region,
                   unsigned char* buffer) {
  return ReadRun(image, region.track, region.track / 2, region.track % 2,
                 region.sector, region.sizeCode, buffer, region.size);
}

RegionStatus JudgeRun(const RunRead& run, int32_t size) {
  if (run.inFull >= size) return RegionStatus::kComplete;
  return run.inFull == 0 ? RegionStatus::kAbsent : RegionStatus::kPartial;
}

}  // namespace d88
