#include "tool/d88info/walk.h"

namespace d88info {
namespace {

// d88info's own storage, apart from d88cut's.
d88::DiskReport diskReport;
d88::TrackReport trackReport;
d88::RegionAccount regionAccount;
unsigned char regionBuffer[d88::kMaxRegionSize];

// False, with the track not shown, as soon as a read of the image fails.
bool WalkTracks(d88::D88Image& image, const Renderer& renderer, int32_t* listed,
                int32_t* unlisted) {
  const int32_t count = image.GetTrackCount();
  int32_t lastEntry = -1;
  for (int32_t track = 0; track < count; ++track) {
    if (image.GetTrackState(track) != d88::D88Image::TrackState::kAbsent) {
      lastEntry = track;
    }
  }
  for (int32_t track = 0; track < count; ++track) {
    d88::InspectTrack(image, track, kMaxListedRecords - *listed, &trackReport);
    if (image.GetReadError() != 0) return false;
    *listed += trackReport.recordCount;
    if (trackReport.state == d88::D88Image::TrackState::kPresent &&
        !trackReport.listed) {
      ++*unlisted;
    }
    renderer.track(trackReport, track == 0, track < lastEntry);
  }
  return true;
}

}  // namespace

// Accounts each region of disk 0 into the walk's own storage.
bool WalkRegions(d88::D88Image& image,
                 void (*region)(const d88::RegionEntry& entry,
                                const d88::RegionAccount& account,
                                bool first)) {
  image.SelectDisk(0);
  if (image.GetReadError() != 0) return false;
  for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
       ++entry) {
    // regionBuffer has room for the regions of RegionTable, and no more.
    if (entry->size < 0 || entry->size > d88::kMaxRegionSize) {
      d88::ClearAccount(&regionAccount);
    } else if (!d88::AccountRegion(image, entry->track, entry->sector,
                                   d88::kRegionSizeCode, entry->size,
                                   regionBuffer, &regionAccount)) {
      return false;
    }
    region(*entry, regionAccount, entry == d88::RegionTable);
  }
  return true;
}

// Tracks are read from kFirstSector to kLastSector. Every track of an image
// that does not look like a D88 image is left out, and once
// kMaxListedRecords records have been listed, later present tracks are
// handed over unlisted, so that no image makes the output unbounded.
bool WalkImage(d88::D88Image& image, const ImageStart& start,
               const Renderer& renderer) {
  // Whatever a failed read left unread is unknown, so nothing that depends
  // on it is shown: each step is checked before it is handed over.
  image.SetSectorRange(kFirstSector, kLastSector);
  int32_t listed = 0;
  int32_t unlisted = 0;
  cli::Likeness likeness = cli::Likeness::kD88;
  if (!cli::JudgeLikeness(image, &likeness)) return false;
  ImageStart told = start;
  told.diskCount = image.GetDiskCount();
  told.notD88 = cli::DescribeLikeness(likeness);
  renderer.startImage(told);
  if (renderer.regionsFirst && !WalkRegions(image, renderer.region)) {
    return false;
  }
  bool first = true;
  for (int32_t index = 0; index < image.GetDiskCount(); ++index) {
    const bool inspected = d88::InspectDisk(image, index, &diskReport);
    if (image.GetReadError() != 0) return false;
    if (!inspected) {
      renderer.unreadableDisk(index);
      continue;
    }
    renderer.startDisk(diskReport, first);
    first = false;
    if (likeness == cli::Likeness::kD88 &&
        !WalkTracks(image, renderer, &listed, &unlisted)) {
      return false;
    }
    renderer.endDisk(diskReport, cli::IsBlankDisk(image));
  }
  renderer.endDisks(unlisted, image.GetBytesPastDisks());
  if (!renderer.regionsFirst && !WalkRegions(image, renderer.region)) {
    return false;
  }
  renderer.end();
  return true;
}

}  // namespace d88info
