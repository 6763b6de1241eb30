#include "tool/common/likeness.h"

#include <bitset>

#include "d88/record_facts.h"

namespace cli {
namespace {

// A table entry whose walk was looked through, with the tracks that one of
// its records is well-formed on: tracks that share an entry share a walk,
// and a crafted image can point all 164 at one chain of thousands of
// records, which is then walked once.
struct WalkedEntry {
  int32_t entry;
  std::bitset<d88::kMaxTracks> wellFormed;
};
WalkedEntry walkedEntries[d88::kMaxTracks];

// Looks through the records of `track`'s walk, every one of them, into
// `walked`, and stops at the first that is well-formed on `track` itself:
// no later record can change the answer then. False when a read failed.
bool WalkEntry(d88::D88Image& image, int32_t track, WalkedEntry* walked) {
  walked->entry = image.GetTrackOffset(track);
  walked->wellFormed.reset();
  d88::D88Image::TrackWalk walk;
  d88::SectorRecord record;
  image.StartWalk(track, &walk);
  while (image.NextRecord(&walk, &record)) {
    // The one track whose C and H it could be well-formed on; the facts say
    // whether it is, a head above 1 included.
    const int32_t on = 2 * record.id.c + record.id.h;
    if (on >= d88::kMaxTracks) continue;
    const uint32_t facts =
        d88::JudgeRecord(record, d88::AnySectorOf(on), 1) & d88::kFactsOfForm;
    if (facts != 0) continue;
    walked->wellFormed[static_cast<size_t>(on)] = true;
    if (on == track) return true;
  }
  return walk.end != d88::D88Image::ListingEnd::kReadError;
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

// Disk 0 has a complete header, and either some present track holds a
// record well-formed on it (its C and H the track's, its data length
// 128 << N), or its track table is all 0 and its size field at least a
// header's: a blank disk.
bool JudgeLikeness(d88::D88Image& image, Likeness* likeness) {
  // A disk 0 already current is not loaded again, so that a failed read is
  // told by the listings below alone, whatever failed before them. Open
  // read each disk's header whole: one that cannot be loaded now is a read
  // that failed, or a file cut short since.
  if (image.GetCurrentDisk() != 0 && !image.SelectDisk(0)) {
    *likeness = Likeness::kNoDiskHeader;
    return image.GetDiskCount() == 0 || image.GetReadError() == 0;
  }
  bool present = false;
  int32_t walked = 0;
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    if (image.GetTrackState(track) != d88::D88Image::TrackState::kPresent) {
      continue;
    }
    present = true;
    const int32_t entry = image.GetTrackOffset(track);
    int32_t k = 0;
    while (k < walked && walkedEntries[k].entry != entry) ++k;
    if (k == walked && !WalkEntry(image, track, &walkedEntries[walked++])) {
      return false;
    }
    if (walkedEntries[k].wellFormed[static_cast<size_t>(track)]) {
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
