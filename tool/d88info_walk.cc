/*
 * Drives a renderer through an image: each readable disk with its tracks, then the regions of disk
 * 0. The reports and the region buffer are static and reused, so a renderer must use a step's data
 * before it returns, and two walks cannot run at once. The record budget and the count of unlisted
 * tracks carry over from disk to disk.
 */
#include "tool/d88info_walk.h"

namespace d88info {
namespace {

// d88info's own storage, apart from d88cut's.
d88::DiskReport diskReport;
d88::TrackReport trackReport;
// As large as d88cut's transfer buffer, which holds any region it cuts.
constexpr int32_t kRegionBufferSize = 0x50000;
unsigned char regionBuffer[kRegionBufferSize];

void WalkTracks(d88::D88Image& image, const Renderer& renderer, int32_t* listed,
                int32_t* unlisted) {
  // Not simply track == 0, since leading tracks may be absent and skipped.
  bool first = true;
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    // The limit is what is left of the run's budget: after 65000 records, 536.
    d88::InspectTrack(image, track, kMaxListedRecords - *listed, &trackReport);
    if (trackReport.state == d88::D88Image::TrackState::kAbsent) continue;
    *listed += trackReport.recordCount;
    if (trackReport.state == d88::D88Image::TrackState::kPresent &&
        !trackReport.listed) {
      ++*unlisted;
    }
    renderer.track(trackReport, first);
    first = false;
  }
}

Verdict JudgeRegion(d88::D88Image& image, const d88cut::RegionEntry& entry) {
  Verdict verdict{};
  verdict.size = entry.size;
  // ReadRegion is given no buffer size, so the table's size must be checked before it writes.
  if (entry.size < 0 || entry.size > kRegionBufferSize) {
    verdict.status = d88::RegionStatus::kAbsent;
    return verdict;
  }
  const d88::Region region{entry.name, entry.track, entry.sector,
                           d88cut::kRegionSizeCode, entry.size};
  const d88::RunRead run = d88::ReadRegion(image, region, regionBuffer);
  verdict.status = d88::JudgeRun(run, entry.size);
  // d88cut writes no file for a region that is absent, so nothing of it
  // counts as read.
  verdict.read =
      verdict.status == d88::RegionStatus::kAbsent ? 0 : run.fromImage;
  verdict.stop = run.stop;
  return verdict;
}

}  // namespace

void WalkImage(d88::D88Image& image, const char* path,
               const Renderer& renderer) {
  int32_t listed = 0;
  int32_t unlisted = 0;
  renderer.startImage(path, image.GetDiskCount());
  bool first = true;
  for (int32_t index = 0; index < image.GetDiskCount(); ++index) {
    if (!d88::InspectDisk(image, index, &diskReport)) {
      renderer.unreadableDisk(index);
      continue;
    }
    renderer.startDisk(diskReport, first);
    first = false;
    WalkTracks(image, renderer, &listed, &unlisted);
    renderer.endDisk(diskReport);
  }
  renderer.startRegions(unlisted);
  // JudgeRegion names no disk, so disk 0 must be current before the first region.
  image.SelectDisk(0);
  for (const d88cut::RegionEntry* entry = d88cut::RegionTable;
       entry->track != 0; ++entry) {
    renderer.region(*entry, JudgeRegion(image, *entry),
                    entry == d88cut::RegionTable);
  }
  renderer.end();
}

}  // namespace d88info
