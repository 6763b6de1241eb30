/*
 * Turns disk problems, read failures and region accounts into English lines and short fixed keys.
 * FormatProblem and TellRegion build their lines with FormatText in fixed-size buffers, adding
 * pieces one after another by a running length, while ProblemKey and FailureKey just return string
 * literals. Nothing is kept between calls. A problem's values are a plain array whose meaning
 * depends on its kind, so each case here must agree with the code that filled it.
 */
#include "tool/d88info/problem_text.h"

#include <algorithm>

#include "tool/common/stop_text.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

using d88::ProblemKind;

// A value with no case gets the general words; the caller prints the number beside them, so such
// values can still be told apart.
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
    default:
      return "controller error";
  }
}

// Each count with the first record that gives it.
void FormatCounts(const d88::Problem& problem, char* out) {
  // values[0] tells whether there are further counts, and pairs of count and record follow from
  // values[1]. With valueCount 5 and values 1, 16, 0, 15, 4 the text is "sector counts disagree:
  // 16 from record 0, 15 from record 4, and others".
  const size_t size = kProblemTextSize;
  int32_t used = FormatText(out, size, "sector counts disagree:");
  // Testing k + 1 keeps the loop from reading half a pair.
  for (int32_t k = 1; k + 1 < problem.valueCount; k += 2) {
    // FormatText returns the length of the whole text even when it had to cut it, so the room left
    // is right only while the message fits kProblemTextSize. Past that the unsigned subtraction
    // would wrap.
    used += FormatText(out + used, size - static_cast<size_t>(used),
                       "%s %d from record %d", k == 1 ? "" : ",",
                       problem.values[k], problem.values[k + 1]);
  }
  if (problem.values[0] != 0) {
    FormatText(out + used, size - static_cast<size_t>(used), ", and others");
  }
}

}  // namespace

// valueCount is consulted only for disagreeing counts; the other cases read their values
// unchecked, so the finder must have set each one a case uses.
void FormatProblem(const d88::Problem& problem, int32_t track, char* out) {
  const int32_t* v = problem.values;
  // The problems of one record start "record N (R r): ".
  const int32_t number = problem.record;
  const size_t size = kProblemTextSize;
  // A kind without a case below thus gives an empty text instead of what the buffer held before.
  out[0] = '\0';
  switch (problem.kind) {
    // The two sides of a cylinder are neighbouring tracks: track 5 is 5 / 2 = cylinder 2 and 5 % 2
    // = side 1. This needs a real track number, not -1.
    case ProblemKind::kWrongCylinderSide:
      FormatText(out, size,
                 "record %d (R %d): C %d, H %d, but track %d is cylinder "
                 "%d, side %d",
                 number, v[0], v[1], v[2], track, track / 2, track % 2);
      break;
    case ProblemKind::kInvalidSizeCode:
      FormatText(out, size, "record %d (R %d): size code N %d is not valid",
                 number, v[0], v[1]);
      break;
    // Values 3, 256, 2, 512 for record 7 read "record 7 (R 3): 256 data bytes, where N 2 means
    // 512"; the expected length is passed in, not worked out here.
    case ProblemKind::kLengthMismatch:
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
    // The record number closes this message instead of opening it, because it names the copy that
    // lookups find; v[4] is how many times the ID is stored.
    case ProblemKind::kDuplicate:
      FormatText(out, size,
                 "C %d, H %d, R %d, N %d is stored %d times; lookups find "
                 "the first, record %d",
                 v[0], v[1], v[2], v[3], v[4], number);
      break;
    case ProblemKind::kCountsDisagree:
      FormatCounts(problem, out);
      break;
    case ProblemKind::kNegativeEntry:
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

// The keys are coarser than the messages: three kinds of bad table entry share one, as do two
// kinds about length.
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
  // Reached by the three kinds that end the file early, but also by a value with no case, so a new
  // kind needs its own case or it is reported under this key.
  return "end-of-file";
}

const char* FailureKey(d88::D88Image::ReadFailure failure) {
  using Failure = d88::D88Image::ReadFailure;
  switch (failure) {
    case Failure::kTrackAbsent:
      return "absent-track";
    case Failure::kNotFound:
      return "no-such-sector";
    case Failure::kShortData:
      return "short-data";
    case Failure::kEndOfFile:
      return "end-of-file";
    case Failure::kReadError:
      return "read-error";
    case Failure::kNone:
      break;
  }
  return "none";
}

namespace {

// "s" after a count other than 1.
const char* Plural(int32_t count) { return count == 1 ? "" : "s"; }

// Flagged sectors are mentioned only for a complete region; for an absent or partial one the
// reason of the stop takes that place.
void TellVerdict(const d88::RegionEntry& entry,
                 const d88::RegionAccount& account, char* line) {
  const size_t size = kRegionLineSize;
  const d88::RegionOutcome& outcome = account.outcome;
  if (outcome.status == d88::RegionStatus::kComplete) {
    const int32_t used = FormatText(line, size, "%s: complete, %d bytes",
                                    entry.name, entry.size);
    if (account.flagged > 0) {
      FormatText(line + used, size - static_cast<size_t>(used),
                 "; %d of %d sectors flagged", account.flagged,
                 account.sectorCount);
    }
    return;
  }
  char stop[cli::kStopTextSize];
  cli::DescribeStop(outcome.stop, stop);
  if (outcome.status == d88::RegionStatus::kAbsent) {
    FormatText(line, size, "%s: absent; %s", entry.name, stop);
  } else {
    FormatText(line, size, "%s: partial: %d of %d bytes; %s", entry.name,
               outcome.fromImage, entry.size, stop);
  }
}

void TellFlags(const d88::RegionSector& sector, char* line) {
  const size_t size = kRegionLineSize;
  int32_t used =
      FormatText(line, size, "track %d, R %d", sector.track, sector.id.r);
  const char* separator = ": ";
  // Each call moves `used` on and turns the separator from a colon into a comma. A sector on track
  // 3, R 5 that is deleted and duplicated gives "track 3, R 5: deleted data, stored more than
  // once".
  const auto add = [&](const char* words) {
    used += FormatText(line + used, size - static_cast<size_t>(used), "%s%s",
                       separator, words);
    separator = ", ";
  };
  if ((sector.flags & d88::kFlagDeleted) != 0) add("deleted data");
  if ((sector.flags & d88::kFlagStatus) != 0) add("an error status");
  if ((sector.flags & d88::kFlagDuplicate) != 0) add("stored more than once");
  if ((sector.flags & d88::kFlagLonger) != 0) {
    // N 1 gives 128 << 1 = 256 bytes. The shift needs N between 0 and 23 to stay within a 32-bit
    // int.
    FormatText(line + used, size - static_cast<size_t>(used),
               "%sdata longer than %d bytes", separator, 128 << sector.id.n);
  }
}

// The track is left out on purpose: the caller compares it separately, as it must differ by one.
bool SameCounts(const d88::PassedOver& one, const d88::PassedOver& other) {
  return one.outsideRange == other.outsideRange &&
         one.otherSize == other.otherSize && one.otherTrack == other.otherTrack;
}

// One line for the tracks from `passed`'s to `last`, which hold the same.
void TellPassedOver(const d88::PassedOver& passed, int32_t last, char* line) {
  const int32_t first = passed.track;
  const size_t size = kRegionLineSize;
  // Counted before anything is written, since the joining words depend on knowing which kind is
  // the last.
  const int32_t kinds = (passed.outsideRange > 0 ? 1 : 0) +
                        (passed.otherSize > 0 ? 1 : 0) +
                        (passed.otherTrack > 0 ? 1 : 0);
  int32_t told = 0;
  // A space before the first kind, " and " before the last, ", " between.
  const auto joint = [&told, kinds] {
    ++told;
    // The test for the first kind must come first: with a single kind, `told` equals both 1 and
    // `kinds`, and a plain space is wanted. Three kinds get " ", ", " and " and " in turn.
    return told == 1 ? " " : told == kinds ? " and " : ", ";
  };
  int32_t used =
      first == last
          ? FormatText(line, size, "track %d also holds", first)
          : FormatText(line, size, "tracks %d-%d each also hold", first, last);
  const auto add = [&](int32_t records, const char* what) {
    used +=
        FormatText(line + used, size - static_cast<size_t>(used),
                   "%s%d record%s %s", joint(), records, Plural(records), what);
  };
  // Can be reused for each kind because `add` copies it into the line at once. Its longest text,
  // two numbers of 11 characters after "outside R ", still fits.
  char what[48];
  if (passed.outsideRange > 0) {
    FormatText(what, sizeof what, "outside R %d-%d", kFirstSector, kLastSector);
    add(passed.outsideRange, what);
  }
  if (passed.otherSize > 0) {
    FormatText(what, sizeof what, "of another size than N %d",
               d88::kRegionSizeCode);
    add(passed.otherSize, what);
  }
  if (passed.otherTrack > 0)
    add(passed.otherTrack, "of another cylinder or side");
  FormatText(line + used, size - static_cast<size_t>(used),
             ", which the cut leaves out");
}

}  // namespace

void TellRegion(const d88::RegionEntry& entry,
                const d88::RegionAccount& account,
                void (*say)(const char* line, bool detail)) {
  // One buffer serves every line, so `say` must use or copy the text before it returns.
  char line[kRegionLineSize];
  TellVerdict(entry, account, line);
  say(line, false);
  // Bounds the walk over the sectors array if the count is larger than kMaxRegionSectors; the
  // verdict still shows the count unclamped.
  const int32_t kept = std::min(account.sectorCount, d88::kMaxRegionSectors);
  for (int32_t i = 0; i < kept; ++i) {
    if (account.sectors[i].flags == 0) continue;
    TellFlags(account.sectors[i], line);
    say(line, true);
  }
  // The run's tracks come in order, one after another, so a run of lines
  // that differ only in their track is one line.
  for (int32_t i = 0; i < account.passedOverCount;) {
    const d88::PassedOver& passed = account.passedOver[i];
    int32_t last = i;
    // Entries for tracks 3, 4, 5 and 7 with equal counts give two lines, "tracks 3-5" and "track
    // 7", as the gap ends the run. The bound is tested first, so no entry past the count is read.
    while (last + 1 < account.passedOverCount &&
           account.passedOver[last + 1].track ==
               account.passedOver[last].track + 1 &&
           SameCounts(account.passedOver[last + 1], passed)) {
      ++last;
    }
    TellPassedOver(passed, account.passedOver[last].track, line);
    say(line, true);
    // `last` is at least `i`, so the loop moves on even when a run is a single track.
    i = last + 1;
  }
}

}  // namespace d88info
