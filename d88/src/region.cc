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

// ReadRegion, with the sectors read recorded in `trail` when it is not null.
RegionOutcome ReadRun(D88Image& image, int32_t firstTrack, int32_t sector,
                      int32_t sizeCode, int32_t size, unsigned char* buffer,
                      D88Image::RunTrail* trail) {
  RegionOutcome outcome{};
  if (size < 0) {
    outcome.status = RegionStatus::kAbsent;
    return outcome;
  }
  const int32_t inFull =
      image.ReadSectors(firstTrack, firstTrack / 2, firstTrack % 2, sector,
                        sizeCode, buffer, size, &outcome.stop, trail);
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

bool SameId(const SectorId& a, const SectorId& b) {
  return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

// Accounts for the sectors [begin, end) that the run read on `track`, all
// of them with C, H and N of `run`, and for what the track holds besides,
// from one listing of it into `work`.
bool AccountTrack(D88Image& image, int32_t track, const SectorId& run,
                  RegionSector* begin, RegionSector* end, TrackReport* work,
                  RegionAccount* account) {
  ListTrack(image, track, kMaxInspectedRecords, work);
  if (work->end == D88Image::ListingEnd::kReadError) return false;
  const SectorRecord* records = work->records;
  const int32_t count = work->recordCount;
  PassedOver over{track, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const SectorId& id = records[i].id;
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
  return true;
}

}  // namespace

RegionOutcome ReadRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                         int32_t sizeCode, int32_t size,
                         unsigned char* buffer) {
  return ReadRun(image, firstTrack, sector, sizeCode, size, buffer, nullptr);
}

bool AccountRegion(D88Image& image, int32_t firstTrack, int32_t sector,
                   int32_t sizeCode, int32_t size, unsigned char* buffer,
                   TrackReport* work, RegionAccount* account) {
  D88Image::RunSector read[kMaxRegionSectors];
  D88Image::RunTrail trail{read, kMaxRegionSectors, 0};
  account->outcome =
      ReadRun(image, firstTrack, sector, sizeCode, size, buffer, &trail);
  account->sectorCount = trail.count;
  account->flagged = 0;
  account->damaged = 0;
  account->passedOverCount = 0;
  const D88Image::RunStop& stop = account->outcome.stop;
  if (stop.failure == D88Image::ReadFailure::kReadError) return false;
  const int32_t kept =
      trail.count < kMaxRegionSectors ? trail.count : kMaxRegionSectors;
  for (int32_t i = 0; i < kept; ++i) {
    account->sectors[i] =
        RegionSector{read[i].track, -1, read[i].id, read[i].bytes, 0};
  }
  // A run reads each track in one stretch, so its tracks are the stretches
  // of one track number.
  RegionSector* sectors = account->sectors;
  for (int32_t i = 0; i < kept;) {
    int32_t j = i;
    while (j < kept && sectors[j].track == sectors[i].track) ++j;
    if (!AccountTrack(image, sectors[i].track, sectors[i].id, sectors + i,
                      sectors + j, work, account)) {
      return false;
    }
    i = j;
  }
  // The track the run stopped on holds what it looked for in vain, which
  // is what its reader wants to know; an absent one holds nothing.
  const bool stoppedOnTrack =
      stop.failure != D88Image::ReadFailure::kNone &&
      stop.failure != D88Image::ReadFailure::kTrackAbsent;
  if (stoppedOnTrack && kept == trail.count &&
      (kept == 0 || sectors[kept - 1].track != stop.track)) {
    return AccountTrack(image, stop.track, stop.id, sectors, sectors, work,
                        account);
  }
  return true;
}

}  // namespace d88
