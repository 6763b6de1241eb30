#include "d88/disk_report.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace d88 {
namespace {

constexpr int32_t kKeptCounts = 4;

// Record indices and copy counts fit in 16 bits, which keeps the tally's
// working storage on the stack small.
static_assert(kMaxInspectedRecords <= 0xFFFF,
              "a record index must fit in uint16_t");
using CopyCounts = uint16_t[kMaxInspectedRecords];

// The bytes of an identification, the least significant first, as the
// tally sorts by them.
constexpr uint8_t SectorId::*kIdBytes[] = {&SectorId::n, &SectorId::r,
                                           &SectorId::h, &SectorId::c};
constexpr int32_t kIdByteCount = 4;

// The four bytes as one word, to be told apart in one comparison.
uint32_t PackId(const SectorId& id) {
  uint32_t packed = 0;
  std::memcpy(&packed, &id, sizeof packed);
  return packed;
}
static_assert(sizeof(SectorId) == sizeof(uint32_t),
              "an identification is its four bytes");

// How many records hold each value of each byte of their identification,
// counted in one pass; a count reaches kMaxInspectedRecords at the most.
using ByteCounts = uint16_t[kIdByteCount][256];

// 1 for a count of some records, 0 for none, with no comparison: the
// fuzzer traces every one, and this runs for every byte value of every
// track.
uint16_t IsHeld(uint16_t count) {
  return static_cast<uint16_t>((count + 0xFFFF) >> 16);
}

// The tally where the values each byte takes, multiplied, are no more than
// kMaxInspectedRecords, as on any real track: each identification then has
// a place of its own in `firsts`, made of the ranks of its bytes among
// their values, and two passes over the records do. The ranks take the
// place of the counts. False, with nothing changed, when there would be
// more places.
bool TallyByPlace(const TrackReport& report, ByteCounts& counts,
                  uint16_t* firsts, CopyCounts& copies) {
  const int32_t count = report.recordCount;
  bool shared[kIdByteCount];
  int32_t strides[kIdByteCount];
  int32_t places = 1;
  for (int32_t b = 0; b < kIdByteCount; ++b) {
    strides[b] = places;
    // A byte that every record shares adds no place.
    shared[b] = counts[b][report.records[0].id.*kIdBytes[b]] == count;
    if (shared[b]) continue;
    int32_t values = 0;
    for (const uint16_t held : counts[b]) values += IsHeld(held);
    places *= values;
    if (places > kMaxInspectedRecords) return false;
  }
  for (int32_t b = 0; b < kIdByteCount; ++b) {
    if (shared[b]) {
      counts[b][report.records[0].id.*kIdBytes[b]] = 0;
      continue;
    }
    uint16_t rank = 0;
    for (uint16_t& held : counts[b]) {
      const uint16_t next = static_cast<uint16_t>(rank + IsHeld(held));
      held = rank;
      rank = next;
    }
  }
  // In `firsts`, the index + 1 of the first record met with each place.
  std::memset(firsts, 0, static_cast<size_t>(places) * sizeof *firsts);
  for (int32_t i = 0; i < count; ++i) {
    const SectorId& id = report.records[i].id;
    int32_t place = 0;
    for (int32_t b = 0; b < kIdByteCount; ++b) {
      place += counts[b][id.*kIdBytes[b]] * strides[b];
    }
    uint16_t& first = firsts[place];
    if (first == 0) {
      first = static_cast<uint16_t>(i + 1);
      copies[i] = 1;
    } else {
      ++copies[first - 1];
      copies[i] = 0;
    }
  }
  return true;
}

// The tally for any records: a stable radix sort of the record indices, a
// byte at a time, puts each identification's copies side by side, the
// first ahead, a byte that every record shares taking no pass. `order` and
// `copies` are its two buffers.
void TallyBySorting(const TrackReport& report, ByteCounts& counts,
                    uint16_t* order, CopyCounts& copies) {
  const int32_t count = report.recordCount;
  for (int32_t i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(i);
  uint16_t* sorted = order;
  uint16_t* spare = copies;
  for (int32_t b = 0; b < kIdByteCount; ++b) {
    const auto field = kIdBytes[b];
    if (counts[b][report.records[0].id.*field] == count) continue;
    uint16_t next = 0;
    for (uint16_t& start : counts[b]) {
      const uint16_t size = start;
      start = next;
      next = static_cast<uint16_t>(next + size);
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t record = sorted[i];
      spare[counts[b][report.records[record].id.*field]++] = record;
    }
    std::swap(sorted, spare);
  }
  if (sorted != order) {
    std::memcpy(order, sorted, static_cast<size_t>(count) * sizeof *order);
  }
  for (int32_t first = 0; first < count;) {
    const uint32_t id = PackId(report.records[order[first]].id);
    int32_t end = first + 1;
    while (end < count && PackId(report.records[order[end]].id) == id) {
      copies[order[end++]] = 0;
    }
    copies[order[first]] = static_cast<uint16_t>(end - first);
    first = end;
  }
}

// Stores in `copies`, for the first record of each identification, how
// often it is stored, and 0 for every later copy, in O(n) whatever the
// records hold: the fuzzer inspects tracks of thousands of records on
// every input.
void TallyIdentifications(const TrackReport& report, CopyCounts& copies) {
  const int32_t count = report.recordCount;
  if (count == 0) return;
  ByteCounts counts = {};
  for (int32_t i = 0; i < count; ++i) {
    const SectorId& id = report.records[i].id;
    for (int32_t b = 0; b < kIdByteCount; ++b) ++counts[b][id.*kIdBytes[b]];
  }
  uint16_t work[kMaxInspectedRecords];
  if (!TallyByPlace(report, counts, work, copies)) {
    TallyBySorting(report, counts, work, copies);
  }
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

// What is wrong with record `i` on its own, and whether it is the first of
// several copies of one identification.
void CheckRecord(TrackReport* report, const CopyCounts& copies, int32_t i) {
  const SectorRecord& record = report->records[i];
  const SectorId& id = record.id;
  ProblemList& problems = report->problems;
  if (id.c != report->track / 2 || id.h != report->track % 2) {
    problems.Add(ProblemKind::kWrongCylinderSide, i, {id.r, id.c, id.h});
  }
  if (id.n > kMaxSizeCode) {
    problems.Add(ProblemKind::kInvalidSizeCode, i, {id.r, id.n});
  } else if (record.dataLength != (128 << id.n)) {
    problems.Add(ProblemKind::kLengthMismatch, i,
                 {id.r, record.dataLength, id.n, 128 << id.n});
  }
  if (record.sectorCount == 0) {
    problems.Add(ProblemKind::kCountZero, i, {id.r});
  }
  if (record.deleted != 0) {
    problems.Add(ProblemKind::kDeletedData, i, {id.r, record.deleted});
  }
  if (record.status != 0) {
    problems.Add(ProblemKind::kControllerStatus, i, {id.r, record.status});
  }
  if (copies[i] > 1) {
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

void ListTrack(D88Image& image, int32_t track, int32_t room,
               TrackReport* report) {
  report->track = track;
  report->entry = image.GetTrackOffset(track);
  report->state = image.GetTrackState(track);
  report->listed = false;
  report->end = D88Image::ListingEnd::kAbsent;
  report->recordCount = 0;
  report->problems.Clear();
  if (report->state != D88Image::TrackState::kPresent || room <= 0) return;
  if (room > kMaxInspectedRecords) room = kMaxInspectedRecords;
  report->listed = true;
  report->recordCount =
      image.GetSectorRecords(track, report->records, room, &report->end);
}

void InspectTrack(D88Image& image, int32_t track, int32_t room,
                  TrackReport* report) {
  ListTrack(image, track, room, report);
  if (report->state != D88Image::TrackState::kPresent) {
    CheckEntry(image, report);
    return;
  }
  if (!report->listed) return;
  CopyCounts copies;
  TallyIdentifications(*report, copies);
  for (int32_t i = 0; i < report->recordCount; ++i) {
    CheckRecord(report, copies, i);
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
