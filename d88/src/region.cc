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

// Judges a run that read `inFull` bytes of sectors in full and stopped at
// `stop`, and clears what of `buffer` did not come from the image.
RegionOutcome Judge(int32_t inFull, int32_t size, const D88Image::RunStop& stop,
                    unsigned char* buffer) {
  RegionOutcome outcome{};
  outcome.stop = stop;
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
    outcome.fromImage = inFull + stop.arrived;
  }
  // ReadSectors leaves the bytes past what arrived as they were, and a
  // buffer used for an earlier run must not show that run's bytes.
  std::memset(buffer + outcome.fromImage, 0,
              static_cast<size_t>(size - outcome.fromImage));
  return outcome;
}

// What one walk of a track tells of a run's sectors on it: for each R of
// the run's C, H and N, its first record in stored order and how many
// records carry its identification.
struct TrackTally {
  struct ById {
    int32_t copies;  // 0: none met
    int32_t index;   // of the first
    SectorRecord first;
  } byR[256];
};

// Walks `track` whole, noting in `account` what it holds that a run looking
// for `sought` passes over, and in `tally` the records of its sectors.
// False when a read of the image failed.
bool TallyTrack(D88Image& image, int32_t track, const SectorsSought& sought,
                TrackTally* tally, RegionAccount* account) {
  for (TrackTally::ById& entry : tally->byR) entry.copies = 0;
  PassedOver over{track, 0, 0, 0};
  D88Image::TrackWalk walk;
  SectorRecord record;
  image.StartWalk(track, &walk);
  for (int32_t index = 0; image.NextRecord(&walk, &record); ++index) {
    const uint32_t facts = JudgeRecord(record, sought, 1);
    if ((facts & kFactOtherTrack) != 0) {
      ++over.otherTrack;
    } else if ((facts & kFactOtherSize) != 0) {
      ++over.otherSize;
    } else {
      if ((facts & kFactOutsideRange) != 0) ++over.outsideRange;
      TrackTally::ById& entry = tally->byR[record.id.r];
      if (entry.copies++ == 0) {
        entry.index = index;
        entry.first = record;
      }
    }
  }
  if (walk.end == D88Image::ListingEnd::kReadError) return false;
  if (over.otherTrack + over.otherSize + over.outsideRange > 0) {
    account->passedOver[account->passedOverCount++] = over;
  }
  return true;
}

// Flags each of the sectors [begin, end) that a run looking for `sought`
// read on the track tallied in `tally`, by the facts of its first record,
// the one the lookup took.
void FlagSectors(const TrackTally& tally, const SectorsSought& sought,
                 RegionSector* begin, RegionSector* end,
                 RegionAccount* account) {
  for (RegionSector* sector = begin; sector != end; ++sector) {
    const TrackTally::ById& entry = tally.byR[sector->id.r];
    if (entry.copies == 0) continue;
    sector->record = entry.index;
    sector->flags = JudgeRecord(entry.first, sought, entry.copies) &
                    (kFlagStatus | kFlagDeleted | kFlagDuplicate | kFlagLonger);
    if (sector->flags != 0) ++account->flagged;
    if ((sector->flags & (kFlagStatus | kFlagDeleted)) != 0) ++account->damaged;
  }
}

}  // namespace

RegionOutcome ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                         int32_t sizeCode, int32_t size,
                         unsigned char* buffer) {
  if (size < 0) return RegionOutcome{RegionStatus::kAbsent, 0, {}};
  D88Image::RunStop stop{};
  const int32_t inFull =
      image.ReadSectors(firstTrack, firstTrack / 2, firstTrack % 2, sector,
                        sizeCode, buffer, size, &stop);
  return Judge(inFull, size, stop, buffer);
}

void ClearAccount(RegionAccount* account) {
  account->outcome = RegionOutcome{RegionStatus::kAbsent, 0, {}};
  account->sectorCount = 0;
  account->flagged = 0;
  account->damaged = 0;
  account->passedOverCount = 0;
}

bool AccountRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                   int32_t sizeCode, int32_t size, unsigned char* buffer,
                   RegionAccount* account) {
  ClearAccount(account);
  if (size < 0) return true;
  if (sizeCode < 0 || sizeCode > kMaxSizeCode) {
    // No sector has such a size code: the run stops at once, on no track.
    account->outcome =
        ReadRegion(image, firstTrack, sector, sizeCode, size, buffer);
    return true;
  }
  // The run goes track by track, each walked whole right before its sectors
  // are read, so that both move forward through the file together, as the
  // run alone does; ReadSectors moves on exactly so.
  const int64_t chunk = int64_t{128} << sizeCode;
  const int32_t last = image.GetLastSector();
  TrackTally tally;
  D88Image::RunSector read[kMaxRegionSectors];
  int32_t kept = 0;
  int32_t done = 0;
  D88Image::RunStop stop{};
  int32_t track = firstTrack;
  int32_t c = firstTrack / 2;
  int32_t h = firstTrack % 2;
  int32_t r = sector;
  while (done < size) {
    const SectorsSought sought{c, h, sizeCode, image.GetFirstSector(), last};
    if (!TallyTrack(image, track, sought, &tally, account)) return false;
    // A run that starts past the range's end never leaves its track.
    const int64_t onTrack =
        r <= last ? (static_cast<int64_t>(last) - r + 1) * chunk : INT64_MAX;
    const int32_t part =
        onTrack < size - done ? static_cast<int32_t>(onTrack) : size - done;
    D88Image::RunTrail trail{read + kept, kMaxRegionSectors - kept, 0};
    done += image.ReadSectors(track, c, h, r, sizeCode, buffer + done, part,
                              &stop, &trail);
    const int32_t stored = trail.count < trail.room ? trail.count : trail.room;
    for (int32_t i = kept; i < kept + stored; ++i) {
      account->sectors[i] =
          RegionSector{read[i].track, -1, read[i].id, read[i].bytes, 0};
    }
    if (account->sectorCount == kept) {
      FlagSectors(tally, sought, account->sectors + kept,
                  account->sectors + kept + stored, account);
    }
    kept += stored;
    account->sectorCount += trail.count;
    if (stop.failure != D88Image::ReadFailure::kNone) break;
    // The track was read to the range's last sector.
    const D88Image::RunPlace next =
        image.PlaceAfter(D88Image::RunPlace{track, c, h, last});
    track = next.track;
    c = next.c;
    h = next.h;
    r = next.r;
  }
  account->outcome = Judge(done, size, stop, buffer);
  return stop.failure != D88Image::ReadFailure::kReadError;
}

}  // namespace d88
