#include "tool/d88info/walk.h"

#include <bitset>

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

// A table entry whose listing was looked through, with the tracks that one
// of its records is well-formed on: tracks that share an entry share a
// listing, and a crafted image can point all 164 at one chain of thousands
// of records, which is then listed once.
struct ListedEntry {
  int32_t entry;
  std::bitset<d88::kMaxTracks> wellFormed;
};
ListedEntry listedEntries[d88::kMaxTracks];

// Looks through the records a listing of `track` shows, listed into the
// report the walk describes tracks in; their problems are not needed.
void ListEntry(d88::D88Image& image, int32_t track, ListedEntry* listed) {
  listed->entry = image.GetTrackOffset(track);
  listed->wellFormed.reset();
  d88::ListTrack(image, track, d88::kMaxInspectedRecords, &trackReport);
  for (int32_t i = 0; i < trackReport.recordCount; ++i) {
    const d88::SectorRecord& record = trackReport.records[i];
    const d88::SectorId& id = record.id;
    const int32_t on = 2 * id.c + id.h;
    if (id.h <= 1 && on < d88::kMaxTracks && id.n <= d88::kMaxSizeCode &&
        record.dataLength == 128 << id.n) {
      listed->wellFormed[static_cast<size_t>(on)] = true;
    }
  }
}

// Only a disk that can hold its own header is blank: a size field below it
// is no disk an emulator writes, and a file of zeros is no image at all.
bool IsBlank(const d88::D88Image& image) {
  if (image.GetDiskSize() < d88::kDiskHeaderSize) return false;
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    if (image.GetTrackOffset(track) != 0) return false;
  }
  return true;
}

}  // namespace

// Disk 0 has a complete header, and either some present track holds, among
// the records a listing shows, one whose C and H are the track's and whose
// data length is 128 << N, or its track table is all 0 and its size field
// at least a header's: a blank disk.
Likeness JudgeLikeness(d88::D88Image& image) {
  if (!image.SelectDisk(0)) return Likeness::kNoDiskHeader;
  bool present = false;
  int32_t listed = 0;
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    if (image.GetTrackState(track) != d88::D88Image::TrackState::kPresent) {
      continue;
    }
    present = true;
    const int32_t entry = image.GetTrackOffset(track);
    int32_t k = 0;
    while (k < listed && listedEntries[k].entry != entry) ++k;
    if (k == listed) ListEntry(image, track, &listedEntries[listed++]);
    if (listedEntries[k].wellFormed[static_cast<size_t>(track)]) {
      return Likeness::kD88;
    }
  }
  // A blank disk, as emulators write it, is a D88 image with no tracks.
  if (IsBlank(image)) return Likeness::kD88;
  if (image.GetDiskSize() < d88::kDiskHeaderSize)
    return Likeness::kDiskTooSmall;
  return present ? Likeness::kNoSectorRecord : Likeness::kNoTrackInDisk;
}

const char* DescribeLikeness(Likeness likeness) {
  switch (likeness) {
    case Likeness::kNoDiskHeader:
      return "the file is shorter than a disk header";
    case Likeness::kDiskTooSmall:
      return "disk 0's size field is smaller than a disk header";
    case Likeness::kNoTrackInDisk:
      return "no track of disk 0 lies inside the disk";
    case Likeness::kNoSectorRecord:
      return "no track of disk 0 holds a well-formed sector record";
    case Likeness::kD88:
      break;
  }
  return nullptr;
}

// Accounts each region of disk 0 into the walk's own storage, which the
// walk's track report serves as work for: no track is being shown then.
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
    } else if (!d88::AccountRegion(
                   image, entry->track, entry->sector, d88::kRegionSizeCode,
                   entry->size, regionBuffer, &trackReport, &regionAccount)) {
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
  const Likeness likeness = JudgeLikeness(image);
  if (image.GetReadError() != 0) return false;
  ImageStart told = start;
  told.diskCount = image.GetDiskCount();
  told.notD88 = DescribeLikeness(likeness);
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
    if (likeness == Likeness::kD88 &&
        !WalkTracks(image, renderer, &listed, &unlisted)) {
      return false;
    }
    renderer.endDisk(diskReport, IsBlank(image));
  }
  renderer.endDisks(unlisted, image.GetBytesPastDisks());
  if (!renderer.regionsFirst && !WalkRegions(image, renderer.region)) {
    return false;
  }
  renderer.end();
  return true;
}

}  // namespace d88info
