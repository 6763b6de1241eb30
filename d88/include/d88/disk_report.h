// Disk reports: what the current disk of an image and its tracks hold, and
// everything in them that a sector lookup would trip over, as records a
// program can act on. Nothing here prints; d88info renders these records.
//
// Calling order: open the image and select a disk (InspectDisk does both
// for one disk of an open image), then InspectTrack (or ListTrack) for the
// tracks wanted. The reports are large (some 130 KB for a track) and best
// kept in static storage or on the heap; nothing is allocated, and
// InspectTrack works with some 28 KB of stack.

#ifndef D88_DISK_REPORT_H_
#define D88_DISK_REPORT_H_

#include <cstdint>
#include <initializer_list>

#include "d88/d88_format.h"
#include "d88/d88_image.h"

namespace d88 {

constexpr int32_t kMaxInspectedRecords = 4096;  // listed per track
constexpr int32_t kMaxKeptProblems = 32;        // per track or disk
constexpr int32_t kMaxProblemValues = 9;

// What a problem is about; the numbers each kind carries in Problem::values
// follow the colon, in that order. "R" is the record's sector number.
enum class ProblemKind : int32_t {
  kNegativeEntry,         // the track's table entry is negative: entry
  kEntryPastDisk,         // the entry is past the disk's size: entry, size
  kEntryUnaddressable,    // the track would start past byte 2,147,483,647:
                          // entry
  kDiskTooSmall,          // the disk's size field is smaller than its header,
                          // so no track can be read: size
  kWrongCylinderSide,     // C or H is not the track's: R, C, H
  kInvalidSizeCode,       // N above kMaxSizeCode: R, N
  kLengthMismatch,        // the data length is not 128 << N: R, length, N,
                          // 128 << N
  kCountZero,             // a sector count of 0 stops every lookup: R
  kDeletedData,           // a deleted-data mark: R, mark
  kControllerStatus,      // a status other than 0: R, status
  kDuplicate,             // an identification stored more than once, at the
                          // first of them: C, H, R, N, copies
  kCountsDisagree,        // records give different sector counts: 1 when
                          // there are more counts than the 4 kept, else 0;
                          // then per count kept, the count and the index of
                          // its first record
  kEndInsideData,         // the file ends inside the last record's data:
                          // bytes available, data length
  kEndBeforeFirstRecord,  // the file ends before the track's first header
  kEndAfterRecord,        // the file ends after the records listed (at the
                          // last of them), before one whose count ends the
                          // track: records listed
};

struct Problem {
  ProblemKind kind;
  // Index in stored order, from 0, of the record it is about; -1 when it is
  // about the track or disk as a whole. For kCountsDisagree, the first record
  // whose count differs from an earlier one.
  int32_t record;
  int32_t valueCount;
  int32_t values[kMaxProblemValues];
};

// Problems in the order they were found: the first kMaxKeptProblems kept,
// the rest only counted.
struct ProblemList {
  Problem items[kMaxKeptProblems];
  int32_t count = 0;
  int32_t more = 0;

  void Clear() { count = more = 0; }
  // Adds a problem with `valueCount` numbers from `values`; any past
  // kMaxProblemValues are dropped.
  void Add(ProblemKind kind, int32_t record, const int32_t* values,
           int32_t valueCount);
  void Add(ProblemKind kind, int32_t record,
           std::initializer_list<int32_t> values = {});
};

// A disk of the image as its header gives it.
struct DiskReport {
  int32_t index;
  int32_t offset;  // where the disk starts in the file
  int32_t size;    // its size field as stored
  int32_t mediaType;
  int32_t writeProtect;  // 0: writable
  char name[kDiskNameSize + 1];
  ProblemList problems;
};

// Makes disk `index` of the open image current and describes it. False,
// with `report` left as it was, when SelectDisk fails.
bool InspectDisk(D88Image& image, int32_t index, DiskReport* report);

// One track of the current disk: its table entry, why it is or is not read,
// the records listed, and their problems.
struct TrackReport {
  int32_t track;
  int32_t entry;  // the table entry as stored
  D88Image::TrackState state;
  bool listed;               // present, and its records were listed
  D88Image::ListingEnd end;  // why the listing ended; kAbsent if not listed
  int32_t recordCount;
  SectorRecord records[kMaxInspectedRecords];
  ProblemList problems;
};

// Describes `track` (0-163) of the current disk into `report`, listing at
// most `room` of its records (kMaxInspectedRecords at the most); with a
// `room` of 0 a present track is left unlisted, with no problems.
void InspectTrack(D88Image& image, int32_t track, int32_t room,
                  TrackReport* report);

// Describes `track` into `report` as InspectTrack does, but looks for no
// problem: `report->problems` is left empty. For a program that needs only
// the track's state and records.
void ListTrack(D88Image& image, int32_t track, int32_t room,
               TrackReport* report);

// The usual name of a media type byte ("2D", "2DD", "2HD", "1D", "1DD"), or
// "unknown".
const char* MediaTypeName(int32_t type);

}  // namespace d88

#endif  // D88_DISK_REPORT_H_
