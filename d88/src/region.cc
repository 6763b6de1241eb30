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

bool SameId(const SectorId& a, const SectorId& b) {
  return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

// Notes in `account` what the track listed in `work` holds that a run of
// C, H and N of `run` passes over.
void CountPassedOver(const D88Image& image, const TrackReport& work,
                     const SectorId& run, RegionAccount* account) {
  PassedOver over{work.track, 0, 0, 0};
  for (int32_t i = 0; i < work.recordCount; ++i) {
    const SectorId& id = work.records[i].id;
    if (id.c != run.c || id.h != run.h) {
      ++over.otherTrack;
    } else if (id.n != run.n) {
      ++over.otherSize;
    } else if (id.r < image.GetFirstSector() || id.r > image.GetLastSector()) {
      ++over.outsideRange;
    }
  }
  if (over.otherTrack + over.otherSize + over.outsideRange > 0) {
    account->passedOver[account->passedOverCount++] = over;
  }
}

// Finds each of the sectors [begin, end) that a run read on the track
// listed in `work`, and flags it.
void FlagSectors(const TrackReport& work, RegionSector* begin,
                 RegionSector* end, RegionAccount* account) {
  const SectorRecord* records = work.records;
  const int32_t count = work.recordCount;
  // The lookup takes the first copy in stored order; any later one makes it
  // a duplicate.
  for (RegionSector* sector = begin; sector != end; ++sector) {
    int32_t found = 0;
    while (found < count && !SameId(records[found].id, sector->id)) ++found;
    if (found == count) continue;
    const SectorRecord& record = records[found];
    sector->record = found;
    if (record.status != 0) sector->flags |= kFlagStatus;
    if (record.deleted != 0) sector->flags |= kFlagDeleted;
    if (record.dataLength > 128 << sector->id.n) sector->flags |= kFlagLonger;
    for (int32_t later = found + 1; later < count; ++later) {
      if (SameId(records[later].id, sector->id)) {
        sector->flags |= kFlagDuplicate;
        break;
      }
    }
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
                   TrackReport* work, RegionAccount* account) {
  ClearAccount(account);
  if (size < 0) return true;
  if (sizeCode < 0 || sizeCode > kMaxSizeCode) {
    // No sector has such a size code: the run stops at once, on no track.
    account->outcome =
        ReadRegion(image, firstTrack, sector, sizeCode, size, buffer);
    return true;
  }
  // The run goes track by track, each listed right before its sectors are
  // read, so that both move forward through the file together, as the run
  // alone does; ReadSectors moves on exactly so.
  const int64_t chunk = int64_t{128} << sizeCode;
  const int32_t last = image.GetLastSector();
  D88Image::RunSector read[kMaxRegionSectors];
  int32_t kept = 0;
  int32_t done = 0;
  D88Image::RunStop stop{};
  int32_t track = firstTrack;
  int32_t c = firstTrack / 2;
  int32_t h = firstTrack % 2;
  int32_t r = sector;
  while (done < size) {
    ListTrack(image, track, kMaxInspectedRecords, work);
    if (work->end == D88Image::ListingEnd::kReadError) return false;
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
      CountPassedOver(
          image, *work,
          SectorId{static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                   static_cast<uint8_t>(r), static_cast<uint8_t>(sizeCode)},
          account);
      FlagSectors(*work, account->sectors + kept,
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
