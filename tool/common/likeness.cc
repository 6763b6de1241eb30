#include "tool/common/likeness.h"

#include <bitset>

namespace cli {
namespace {

// A table entry whose listing was looked through, with the tracks that one
// of its records is well-formed on: tracks that share an entry share a
// listing, and a crafted image can point all 164 at one chain of thousands
// of records, which is then listed once.
struct ListedEntry {
  int32_t entry;
  std::bitset<d88::kMaxTracks> wellFormed;
};
ListedEntry listedEntries[d88::kMaxTracks];

// Looks through the records a listing of `track` shows, listed into
// `work`; their problems are not needed. False when a read failed.
bool ListEntry(d88::D88Image& image, int32_t track, d88::TrackReport* work,
               ListedEntry* listed) {
  listed->entry = image.GetTrackOffset(track);
  listed->wellFormed.reset();
  d88::ListTrack(image, track, d88::kMaxInspectedRecords, work);
  if (work->end == d88::D88Image::ListingEnd::kReadError) return false;
  for (int32_t i = 0; i < work->recordCount; ++i) {
    const d88::SectorRecord& record = work->records[i];
    const d88::SectorId& id = record.id;
    const int32_t on = 2 * id.c + id.h;
    if (id.h <= 1 && on < d88::kMaxTracks && id.n <= d88::kMaxSizeCode &&
        record.dataLength == 128 << id.n) {
      listed->wellFormed[static_cast<size_t>(on)] = true;
    }
  }
  return true;
}

}  // namespace

// Only a disk that can hold its own header is blank: a size field below it
// is no disk an emulator writes, and a file of zeros is no image at all.
bool IsBlankDisk(const d88::D88Image& image) {
  if (image.GetDiskSize() < d88::kDiskHeaderSize) return false;
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    if (image.GetTrackOffset(track) != 0) return false;
  }
  return true;
}

// Disk 0 has a complete header, and either some present track holds, among
// the records a listing shows, one whose C and H are the track's and whose
// data length is 128 << N, or its track table is all 0 and its size field
// at least a header's: a blank disk.
bool JudgeLikeness(d88::D88Image& image, d88::TrackReport* work,
                   Likeness* likeness) {
  // A disk 0 already current is not loaded again, so that a failed read is
  // told by the listings below alone, whatever failed before them. Open
  // read each disk's header whole: one that cannot be loaded now is a read
  // that failed, or a file cut short since.
  if (image.GetCurrentDisk() != 0 && !image.SelectDisk(0)) {
    *likeness = Likeness::kNoDiskHeader;
    return image.GetDiskCount() == 0 || image.GetReadError() == 0;
  }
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
    if (k == listed &&
        !ListEntry(image, track, work, &listedEntries[listed++])) {
      return false;
    }
    if (listedEntries[k].wellFormed[static_cast<size_t>(track)]) {
      *likeness = Likeness::kD88;
      return true;
    }
  }
  // A blank disk, as emulators write it, is a D88 image with no tracks.
  if (IsBlankDisk(image)) {
    *likeness = Likeness::kD88;
  } else if (image.GetDiskSize() < d88::kDiskHeaderSize) {
    *likeness = Likeness::kDiskTooSmall;
  } else {
    *likeness = present ? Likeness::kNoSectorRecord : Likeness::kNoTrackInDisk;
  }
  return true;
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

}  // namespace cli
