#include "d88/disk_report.h"

#include <bitset>
#include <cstdio>
#include <cstring>
#include <utility>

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

// Sorts into `order` the indices of the records listed in `report` by
// identification, the first listed of each ahead of its copies: a stable
// radix sort by the identification's bytes, least significant first, with
// `spare` as its other buffer, in O(n) whatever the records hold (the
// fuzzer inspects tracks of thousands of records on every input). One pass
// counts every byte's values; a byte that every record shares, as C, H and
// N mostly are on a track, then takes no pass of its own.
void SortByIdentification(const TrackReport& report, uint16_t* order,
                          uint16_t* spare) {
  const int32_t count = report.recordCount;
  uint16_t counts[4][256] = {};
  for (int32_t i = 0; i < count; ++i) {
    const SectorId& id = report.records[i].id;
    ++counts[0][id.n];
    ++counts[1][id.r];
    ++counts[2][id.h];
    ++counts[3][id.c];
    order[i] = static_cast<uint16_t>(i);
  }
  // The bytes of an identification, the least significant first.
  constexpr uint8_t SectorId::*kBytes[] = {&SectorId::n, &SectorId::r,
                                           &SectorId::h, &SectorId::c};
  uint16_t* sorted = order;
  for (int32_t b = 0; b < 4 && count > 0; ++b) {
    const auto field = kBytes[b];
    uint16_t* starts = counts[b];
    if (starts[report.records[0].id.*field] == count) continue;
    uint16_t next = 0;
    for (int32_t value = 0; value < 256; ++value) {
      const uint16_t size = starts[value];
      starts[value] = next;
      next = static_cast<uint16_t>(next + size);
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t record = sorted[i];
      spare[starts[report.records[record].id.*field]++] = record;
    }
    std::swap(sorted, spare);
  }
  if (sorted != order) {
    std::memcpy(order, sorted, static_cast<size_t>(count) * sizeof *order);
  }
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
  uint16_t order[kMaxInspectedRecords];
  // At the first place of each identification in `order`, its copies; the
  // sort's other buffer before that.
  uint16_t totals[kMaxInspectedRecords];
  SortByIdentification(report, order, totals);
  firsts.reset();
  for (int32_t first = 0, end = 0; first < count; first = end) {
    firsts[order[first]] = true;
    const uint32_t id = idOf(order[first]);
    while (end < count && idOf(order[end]) == id) ++end;
    totals[first] = static_cast<uint16_t>(end - first);
  }
  SectorRecord record;
  while (image.NextRecord(walk, &record)) {
    // The first place in `order` whose identification is not below it.
    const uint32_t id = PackId(record.id);
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      if (idOf(order[middle]) < id) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low < count && idOf(order[low]) == id) ++totals[low];
  }
  if (walk->end == D88Image::ListingEnd::kReadError) return false;
  for (int32_t first = 0, end = 0; first < count; first = end) {
    const uint32_t id = idOf(order[first]);
    while (end < count && idOf(order[end]) == id) {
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
