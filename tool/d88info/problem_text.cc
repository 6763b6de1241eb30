/*
 * Turns problems and read failures into the words the tool prints. FormatProblem picks a sentence
 * by the problem's kind and fills it from the problem's values, whose meaning changes with the
 * kind; StatusName and FormatCounts help with one kind each. ProblemKey and NameFailure map
 * enumerators to string literals, so the pointers they give stay valid and need no release. No
 * state is kept, and a message goes into the caller's buffer.
 */
#include "tool/d88info/problem_text.h"

#include "tool/d88info/text.h"

namespace d88info {
namespace {

using d88::ProblemKind;

const char* StatusName(int32_t status) {
  switch (status) {
    case 0x10:
      return "deleted data";
    case 0xA0:
      return "ID CRC error";
    case 0xB0:
      return "data CRC error";
    case 0xE0:
      return "no address mark";
    case 0xF0:
      return "no data mark";
    // A status without a name of its own gets this general one; FormatProblem prints the number
    // beside it, so the value is not lost.
    default:
      return "controller error";
  }
}

// Each count with the first record that gives it.
void FormatCounts(const d88::Problem& problem, char* out) {
  const size_t size = kProblemTextSize;
  int32_t used = FormatText(out, size, "sector counts disagree:");
  // Pairs of count and record start at index 1, after the mark in values[0] for further counts.
  // With valueCount 5, k is 1 and then 3, which gives text such as "16 from record 0, 15 from
  // record 4". An incomplete last pair is left out.
  for (int32_t k = 1; k + 1 < problem.valueCount; k += 2) {
    // used has to stay within size, because the room left is unsigned and would wrap to a huge
    // number.
    used += FormatText(out + used, size - static_cast<size_t>(used),
                       "%s %d from record %d", k == 1 ? "" : ",",
                       problem.values[k], problem.values[k + 1]);
  }
  if (problem.values[0] != 0) {
    FormatText(out + used, size - static_cast<size_t>(used), ", and others");
  }
}

}  // namespace

void FormatProblem(const d88::Problem& problem, int32_t track, char* out) {
  // The cases read these by position, so each must agree with the order in which the values of its
  // kind are stored.
  const int32_t* v = problem.values;
  // The problems of one record start "record N (R r): ".
  const int32_t number = problem.record;
  const size_t size = kProblemTextSize;
  // A kind that no case handles then leaves an empty message, not whatever the buffer held.
  out[0] = '\0';
  switch (problem.kind) {
    case ProblemKind::kWrongCylinderSide:
      // The one kind whose text uses track: for track 3 it names cylinder 1, side 1.
      FormatText(out, size,
                 "record %d (R %d): C %d, H %d, but track %d is cylinder "
                 "%d, side %d",
                 number, v[0], v[1], v[2], track, track / 2, track % 2);
      break;
    case ProblemKind::kInvalidSizeCode:
      FormatText(out, size, "record %d (R %d): size code N %d is not valid",
                 number, v[0], v[1]);
      break;
    case ProblemKind::kLengthMismatch:
      // For 128 bytes stored under N 1, v[1] to v[3] are 128, 1 and 256.
      FormatText(out, size,
                 "record %d (R %d): %d data bytes, where N %d means %d", number,
                 v[0], v[1], v[2], v[3]);
      break;
    case ProblemKind::kCountZero:
      FormatText(out, size,
                 "record %d (R %d): sector count 0, where every lookup on "
                 "the track stops",
                 number, v[0]);
      break;
    case ProblemKind::kDeletedData:
      FormatText(out, size, "record %d (R %d): deleted data (mark 0x%02X)",
                 number, v[0], v[1]);
      break;
    case ProblemKind::kControllerStatus:
      FormatText(out, size, "record %d (R %d): %s (status 0x%02X)", number,
                 v[0], StatusName(v[1]), v[1]);
      break;
    case ProblemKind::kDuplicate:
      // Here v starts with the whole identification, not with R alone, and number is the first
      // record that carries it.
      FormatText(out, size,
                 "C %d, H %d, R %d, N %d is stored %d times; lookups find "
                 "the first, record %d",
                 v[0], v[1], v[2], v[3], v[4], number);
      break;
    case ProblemKind::kCountsDisagree:
      FormatCounts(problem, out);
      break;
    case ProblemKind::kNegativeEntry:
      // The messages about table entries name no record, so number goes unused in them.
      FormatText(out, size,
                 "table entry %d is negative, so the track is absent", v[0]);
      break;
    case ProblemKind::kEntryPastDisk:
      FormatText(out, size,
                 "table entry %d is past the disk's size %d, so the track "
                 "is absent",
                 v[0], v[1]);
      break;
    case ProblemKind::kEntryUnaddressable:
      FormatText(out, size,
                 "table entry %d puts the track past byte 2147483647 of "
                 "the file, so it is absent",
                 v[0]);
      break;
    case ProblemKind::kDiskTooSmall:
      FormatText(out, size,
                 "the size field %d is smaller than a disk header, so no "
                 "track can be read",
                 v[0]);
      break;
    case ProblemKind::kEndInsideData:
      FormatText(out, size,
                 "the file ends inside the data of record %d (%d of %d "
                 "bytes)",
                 number, v[0], v[1]);
      break;
    case ProblemKind::kEndBeforeFirstRecord:
      FormatText(out, size, "the file ends before the track's first record");
      break;
    case ProblemKind::kEndAfterRecord:
      FormatText(out, size,
                 "the file ends after record %d, before a record whose "
                 "count ends the track",
                 number);
      break;
  }
}

const char* ProblemKey(d88::ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kNegativeEntry:
    case ProblemKind::kEntryPastDisk:
    case ProblemKind::kEntryUnaddressable:
      return "table-entry";
    case ProblemKind::kDiskTooSmall:
      return "size";
    case ProblemKind::kWrongCylinderSide:
      return "cylinder-side";
    case ProblemKind::kInvalidSizeCode:
    case ProblemKind::kLengthMismatch:
      return "length";
    case ProblemKind::kCountZero:
      return "count-zero";
    case ProblemKind::kDeletedData:
      return "deleted";
    case ProblemKind::kControllerStatus:
      return "status";
    case ProblemKind::kDuplicate:
      return "duplicate";
    case ProblemKind::kCountsDisagree:
      return "count";
    case ProblemKind::kEndInsideData:
    case ProblemKind::kEndBeforeFirstRecord:
    case ProblemKind::kEndAfterRecord:
      break;
  }
  // The three kinds that break above end here, as would a value outside the enumeration.
  return "end-of-file";
}

FailureName NameFailure(d88::D88Image::ReadFailure failure) {
  using Failure = d88::D88Image::ReadFailure;
  switch (failure) {
    case Failure::kTrackAbsent:
      return {"absent-track", "absent track"};
    case Failure::kNotFound:
      return {"no-such-sector", "no such identification on the track"};
    case Failure::kShortData:
      return {"short-data", "data shorter than the sector"};
    case Failure::kEndOfFile:
      return {"end-of-file", "end of file"};
    case Failure::kReadError:
      return {"read-error", "the image could not be read"};
    // kNone shares the return below with values outside the enumeration, so both pointers are set
    // whatever comes in.
    case Failure::kNone:
      break;
  }
  return {"none", "none"};
}

}  // namespace d88info
