#include "d88/disk_report.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>

#include "d88/record_facts.h"

namespace d88 {
namespace {

constexpr int32_t kKeptCounts = 4;

// Record indices and copy counts fit in 16 bits, which keeps the tally's
// working storage on the stack small.
static_assert(kMaxInspectedRecords <= 0xFFFF,
              "a record index must fit in uint16_t");
static_assert(kMaxTrackRecords <= 0xFFFF, "a copy count must fit in uint16_t");
using CopyCounts = uint16_t[kMaxInspectedRecords];
using FirstCopies = std::bitset<kMaxInspectedRecords>;

// The four bytes of an identification as one number that sorts C, H, R, N.
uint32_t PackId(const SectorId& id) {
  return static_cast<uint32_t>(id.c) << 24 | static_cast<uint32_t>(id.h) << 16 |
         static_cast<uint32_t>(id.r) << 8 | id.n;
}

// How often the identification of each record listed in `report` is stored
// on its whole track, into `copies`, and which listed record is the first of
// its identification, into `firsts`: the listed records sorted once by
// identification, then each record of the rest of the track, which `walk`
// goes on to, counted in by a search of them. False when a read failed.
bool TallyIdentifications(D88Image& image, const TrackReport& report,
                          D88Image::TrackWalk* walk, CopyCounts& copies,
                          FirstCopies& firsts) {
  const int32_t count = report.recordCount;
  const auto idOf = [&](uint16_t i) { return PackId(report.records[i].id); };
  // Copies of one identification lie side by side, the first listed ahead.
  uint16_t order[kMaxInspectedRecords] = {};
  for (int32_t i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(i);
  std::sort(order, order + count, [&](uint16_t a, uint16_t b) {
    return idOf(a) != idOf(b) ? idOf(a) < idOf(b) : a < b;
  });
  // At the first place of each identification in `order`, its copies.
  uint16_t totals[kMaxInspectedRecords];
  for (int32_t first = 0, end = 0; first < count; first = end) {
    while (end < count && idOf(order[end]) == idOf(order[first])) ++end;
    totals[first] = static_cast<uint16_t>(end - first);
  }
  uint16_t* const orderEnd = order + count;
  SectorRecord record;
  while (image.NextRecord(walk, &record)) {
    const uint32_t id = PackId(record.id);
    const uint16_t* found = std::lower_bound(
        order, orderEnd, id,
        [&](uint16_t i, uint32_t value) { return idOf(i) < value; });
    if (found != orderEnd && idOf(*found) == id) ++totals[found - order];
  }
  if (walk->end == D88Image::ListingEnd::kReadError) return false;
  firsts.reset();
  for (int32_t first = 0, end = 0; first < count; first = end) {
    firsts[order[first]] = true;
    while (end < count && idOf(order[end]) == idOf(order[first])) {
      copies[order[end++]] = totals[first];
    }
  }
  return true;
}

// Why a track whose table entry is not 0 is still not read.
void CheckEntry(const D88Image& image, TrackReport* report) {
  switch (report->state) {
    case D88Image::TrackState::kNegative:
      report->problems.Add(ProblemKind::kNegativeEntry, -1, {report->entry});
      break;
    case D88Image::TrackState::kPastDisk:
      report->problems.Add(ProblemKind::kEntryPastDisk, -1,
                           {report->entry, image.GetDiskSize()});
      break;
    case D88Image::TrackState::kUnaddressable:
      report->problems.Add(ProblemKind::kEntryUnaddressable, -1,
                           {report->entry});
      break;
    case D88Image::TrackState::kPresent:
    case D88Image::TrackState::kAbsent:
      break;
  }
}

// What is wrong with record `i`, by its facts, the duplicate told at the
// first of its copies that are listed.
void CheckRecord(TrackReport* report, const CopyCounts& copies,
                 const FirstCopies& firsts, int32_t i) {
  const SectorRecord& record = report->records[i];
  const SectorId& id = record.id;
  const uint32_t facts =
      JudgeRecord(record, AnySectorOf(report->track), copies[i]);
  ProblemList& problems = report->problems;
  if ((facts & kFactOtherTrack) != 0) {
    problems.Add(ProblemKind::kWrongCylinderSide, i, {id.r, id.c, id.h});
  }
  if ((facts & kFactNoSuchSize) != 0) {
    problems.Add(ProblemKind::kInvalidSizeCode, i, {id.r, id.n});
  } else if ((facts & (kFactLonger | kFactShorter)) != 0) {
    problems.Add(ProblemKind::kLengthMismatch, i,
                 {id.r, record.dataLength, id.n, 128 << id.n});
  }
  if ((facts & kFactCountZero) != 0) {
    problems.Add(ProblemKind::kCountZero, i, {id.r});
  }
  if ((facts & kFactDeleted) != 0) {
    problems.Add(ProblemKind::kDeletedData, i, {id.r, record.deleted});
  }
  if ((facts & kFactStatus) != 0) {
    problems.Add(ProblemKind::kControllerStatus, i, {id.r, record.status});
  }
  if ((facts & kFactDuplicate) != 0 && firsts[static_cast<size_t>(i)]) {
    problems.Add(ProblemKind::kDuplicate, i,
                 {id.c, id.h, id.r, id.n, copies[i]});
  }
}

// One problem for a track whose records give different sector counts: each
// count, up to kKeptCounts of them, with the first record that gives it.
void CheckCounts(TrackReport* report) {
  int32_t firsts[kKeptCounts];
  int32_t kept = 0;
  bool others = false;
  int32_t firstDiffering = -1;
  for (int32_t i = 0; i < report->recordCount; ++i) {
    const int32_t count = report->records[i].sectorCount;
    bool known = false;
    for (int32_t k = 0; k < kept && !known; ++k) {
      known = report->records[firsts[k]].sectorCount == count;
    }
    if (known) continue;
    if (firstDiffering < 0 && i > 0) firstDiffering = i;
    if (kept < kKeptCounts) {
      firsts[kept++] = i;
    } else {
      // Nothing the later records hold can change the problem any more.
      others = true;
      break;
    }
  }
  if (kept < 2) return;
  int32_t values[1 + 2 * kKeptCounts] = {others ? 1 : 0};
  int32_t used = 1;
  for (int32_t k = 0; k < kept; ++k) {
    values[used++] = report->records[firsts[k]].sectorCount;
    values[used++] = firsts[k];
  }
  report->problems.Add(ProblemKind::kCountsDisagree, firstDiffering, values,
                       used);
}

// Where the file cut the track short, if it did.
void CheckEnd(TrackReport* report) {
  const int32_t count = report->recordCount;
  const SectorRecord* last = count > 0 ? &report->records[count - 1] : nullptr;
  if (last != nullptr && last->dataAvailable < last->dataLength) {
    report->problems.Add(ProblemKind::kEndInsideData, count - 1,
                         {last->dataAvailable, last->dataLength});
  } else if (report->end == D88Image::ListingEnd::kEndOfFile) {
    if (count == 0) {
      report->problems.Add(ProblemKind::kEndBeforeFirstRecord, -1);
    } else {
      report->problems.Add(ProblemKind::kEndAfterRecord, count - 1, {count});
    }
  }
}

}  // namespace

void ProblemList::Add(ProblemKind kind, int32_t record, const int32_t* values,
                      int32_t valueCount) {
  if (count == kMaxKeptProblems) {
    ++more;
    return;
  }
  Problem& problem = items[count++];
  problem.kind = kind;
  problem.record = record;
  problem.valueCount = 0;
  for (int32_t i = 0; i < valueCount && i < kMaxProblemValues; ++i) {
    problem.values[problem.valueCount++] = values[i];
  }
}

void ProblemList::Add(ProblemKind kind, int32_t record,
                      std::initializer_list<int32_t> values) {
  Add(kind, record, values.begin(), static_cast<int32_t>(values.size()));
}

bool InspectDisk(D88Image& image, int32_t index, DiskReport* report) {
  if (!image.SelectDisk(index)) return false;
  report->index = index;
  report->offset = image.GetDiskOffset(index);
  report->size = image.GetDiskSize();
  report->mediaType = image.GetMediaType();
  report->writeProtect = image.GetWriteProtect();
  std::snprintf(report->name, sizeof report->name, "%s", image.GetDiskName());
  report->problems.Clear();
  if (report->size < kDiskHeaderSize) {
    report->problems.Add(ProblemKind::kDiskTooSmall, -1, {report->size});
  }
  return true;
}

namespace {

// ListTrack, leaving `walk` where the listing stopped.
void ListInto(D88Image& image, int32_t track, int32_t room, TrackReport* report,
              D88Image::TrackWalk* walk) {
  report->track = track;
  report->entry = image.GetTrackOffset(track);
  report->state = image.GetTrackState(track);
  report->listed = false;
  report->end = D88Image::ListingEnd::kAbsent;
  report->recordCount = 0;
  report->problems.Clear();
  if (report->state != D88Image::TrackState::kPresent || room <= 0) return;
  if (room > kMaxInspectedRecords) room = kMaxInspectedRecords;
  report->listed = image.StartWalk(track, walk);
  int32_t& count = report->recordCount;
  while (count < room && image.NextRecord(walk, &report->records[count])) {
    ++count;
  }
  report->end = walk->ended ? walk->end : D88Image::ListingEnd::kNoRoom;
}

}  // namespace

void ListTrack(D88Image& image, int32_t track, int32_t room,
               TrackReport* report) {
  D88Image::TrackWalk walk;
  ListInto(image, track, room, report, &walk);
}

void InspectTrack(D88Image& image, int32_t track, int32_t room,
                  TrackReport* report) {
  D88Image::TrackWalk walk;
  ListInto(image, track, room, report, &walk);
  if (report->state != D88Image::TrackState::kPresent) {
    CheckEntry(image, report);
    return;
  }
  if (!report->listed) return;
  CopyCounts copies;
  FirstCopies firsts;
  if (!TallyIdentifications(image, *report, &walk, copies, firsts)) {
    // What the rest of the track holds is unknown, and so is every count.
    report->end = D88Image::ListingEnd::kReadError;
    return;
  }
  for (int32_t i = 0; i < report->recordCount; ++i) {
    CheckRecord(report, copies, firsts, i);
  }
  CheckCounts(report);
  CheckEnd(report);
}

const char* MediaTypeName(int32_t type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "unknown";
  }
}

}  // namespace d88
