/*
 * Writes an image as one JSON object on a line of its own, through a table of functions that a
 * walk calls as it meets disks, tracks and regions. Arrays opened in one function are closed in a
 * later one, so the brackets match only when the calls come in the order start, disks with their
 * tracks, end of disks, regions, end. StartDocument has the shared writer hold its output and
 * EndDocument releases it. When the image fails, WriteErrorLine drops what is held and writes a
 * short object with the reason instead.
 */
#include <algorithm>
#include <cstring>

#include "tool/d88info/problem_text.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

using d88::D88Image;
using d88::TrackReport;

// A reference to the writer that d88info.cc flushes and finishes, not a second one, so Hold,
// Release and Drop act on the same stream as the rest of the program.
TextWriter& writer = standardOutput;

// `text` as a JSON string, quotes included.
void PrintString(const char* text) {
  // Every byte escaped takes at most six, of the longest text given.
  char escaped[6 * std::max(kProblemTextSize, kRegionLineSize) + 1];
  EscapeText(text, TextStyle::kJson, false, escaped, sizeof escaped);
  writer.PutChar('"');
  writer.Put(escaped);
  writer.PutChar('"');
}

// `"file": NAME` and, when a byte of the name is not UTF-8, `"file_hex"`:
// a path has no bound that a buffer could hold, so it goes out a character
// at a time, each escaped as every JSON string is.
void PrintFileKeys(const char* path) {
  // The brace opened here is left for the caller to close, so these keys have to come first in the
  // object. Both StartDocument and WriteErrorLine begin with them.
  writer.Put("{\"file\": \"");
  bool valid = true;
  for (const char* p = path; *p != '\0';) {
    int32_t invalid = 0;
    // A length of 0 means that no valid sequence starts at p, and `invalid` then says how many
    // bytes to pass over. Each such stretch becomes one U+FFFD, and the loop goes on after it.
    const int32_t length = MeasureUtf8(p, &invalid);
    if (length == 0) {
      writer.Put("\xEF\xBF\xBD");  // U+FFFD
      valid = false;
      p += invalid;
      continue;
    }
    // Five zeroed bytes hold the longest UTF-8 sequence, four bytes, and the terminator that
    // memcpy does not bring along.
    char sequence[5] = {};
    std::memcpy(sequence, p, static_cast<size_t>(length));
    char escaped[6 * 4 + 1];  // a byte escaped takes at most six
    EscapeText(sequence, TextStyle::kJson, false, escaped, sizeof escaped);
    writer.Put(escaped);
    p += length;
  }
  writer.PutChar('"');
  if (valid) return;
  // U+FFFD hides which bytes stood there, so the whole name is repeated in hex, valid parts
  // included: the bytes 'a' and 0xFF give "61FF", from which a reader can rebuild the exact path.
  writer.Put(", \"file_hex\": \"");
  for (const char* p = path; *p != '\0'; ++p) {
    // Where char is signed, 0xFF would reach %02X as -1 and print as FFFFFFFF; the cast keeps it
    // to two digits.
    writer.Printf("%02X", static_cast<unsigned char>(*p));
  }
  writer.PutChar('"');
}

// Writes the kept problems only; how many more there were is left to the caller. `track` serves
// the message text, and EndDisk passes -1 because its problems belong to no track.
void PrintProblems(const d88::ProblemList& problems, int32_t track) {
  writer.Put("\"problems\": [");
  char text[kProblemTextSize];
  for (int32_t i = 0; i < problems.count; ++i) {
    const d88::Problem& problem = problems.items[i];
    writer.Printf("%s{\"kind\": \"%s\", \"record\": ", i == 0 ? "" : ", ",
                  ProblemKey(problem.kind));
    // Record 0 is a real record, so a negative number marks a problem that is about no single
    // record, and it goes out as null rather than as an index.
    if (problem.record >= 0) {
      writer.Printf("%d", problem.record);
    } else {
      writer.Put("null");
    }
    writer.Put(", \"message\": ");
    FormatProblem(problem, track, text);
    PrintString(text);
    writer.Put("}");
  }
  writer.Put("]");
}

// The first test comes before the switch because a track can be present and still not have been
// listed, and then "not-listed" has to win over whatever `end` holds. The switch has no default,
// so a compiler that checks enumerators can point out a new one; kAbsent falls to the return at
// the end.
const char* ListingEndKey(const TrackReport& report) {
  if (report.state == D88Image::TrackState::kPresent && !report.listed) {
    return "not-listed";
  }
  switch (report.end) {
    case D88Image::ListingEnd::kLastByCount:
      return "count";
    // A listing has room for fewer records than a track can hold, so the
    // two limits are one to its reader.
    case D88Image::ListingEnd::kNoRoom:
    case D88Image::ListingEnd::kRecordLimit:
      return "limit";
    case D88Image::ListingEnd::kEndOfFile:
      return "end-of-file";
    case D88Image::ListingEnd::kReadError:
      return "read-error";
    case D88Image::ListingEnd::kAbsent:
      break;
  }
  return "absent";
}

// A problem's key with the record it is about.
struct RecordProblem {
  int32_t record;
  const char* key;
};

// Compares the keys' text, not their addresses, so the order is the same on every run. Equal pairs
// give false both ways, as std::sort requires.
bool Precedes(const RecordProblem& a, const RecordProblem& b) {
  if (a.record != b.record) return a.record < b.record;
  return std::strcmp(a.key, b.key) < 0;
}

// Walks two sequences ordered by record side by side: the records themselves and the sorted
// problems. Problems kept as (2, "b"), (0, "a"), (2, "a"), (2, "a") sort to (0, "a"), (2, "a"),
// (2, "a"), (2, "b"), so record 0 gets "a", record 1 an empty array and record 2 "a", "b".
void PrintSectors(const TrackReport& report) {
  // The kept problems about records, by record and then key, so that each
  // record's keys are met in order, once each, as the records go by.
  RecordProblem byRecord[d88::kMaxKeptProblems];
  int32_t count = 0;
  for (int32_t i = 0; i < report.problems.count; ++i) {
    const d88::Problem& problem = report.problems.items[i];
    if (problem.record >= 0) {
      byRecord[count++] = {problem.record, ProblemKey(problem.kind)};
    }
  }
  std::sort(byRecord, byRecord + count, Precedes);
  // Kept across the records and never set back, so the problems are gone through once in all. This
  // works only while byRecord is sorted by record.
  int32_t next = 0;
  for (int32_t i = 0; i < report.recordCount; ++i) {
    const d88::SectorRecord& record = report.records[i];
    // Each key carries its own punctuation, and the first one also opens the object, so an entry
    // put before "c" would have to take over the brace. The common int64_t lets PutNumber write
    // fields of different widths alike.
    const struct {
      const char* key;
      int64_t value;
    } fields[] = {
        {"{\"c\": ", record.id.c},
        {", \"h\": ", record.id.h},
        {", \"r\": ", record.id.r},
        {", \"n\": ", record.id.n},
        {", \"count\": ", record.sectorCount},
        {", \"density\": ", record.density},
        {", \"deleted\": ", record.deleted},
        {", \"status\": ", record.status},
        {", \"length\": ", record.dataLength},
        {", \"position\": ", record.position},
        {", \"available\": ", record.dataAvailable},
    };
    if (i > 0) writer.Put(", ");
    for (const auto& field : fields) {
      writer.Put(field.key);
      writer.PutNumber(field.value);
    }
    writer.Put(", \"problems\": [");
    while (next < count && byRecord[next].record < i) ++next;
    // Null until this record has had a key written, which settles both the comma and the
    // comparison. Sorting has put equal keys side by side, so looking at the previous one is
    // enough to drop repeats.
    const char* last = nullptr;
    for (; next < count && byRecord[next].record == i; ++next) {
      if (last != nullptr && std::strcmp(last, byRecord[next].key) == 0) {
        continue;
      }
      writer.Printf("%s\"%s\"", last == nullptr ? "" : ", ",
                    byRecord[next].key);
      last = byRecord[next].key;
    }
    writer.Put("]}");
  }
}

const char* StateKey(D88Image::TrackState state) {
  switch (state) {
    case D88Image::TrackState::kPresent:
      return "present";
    case D88Image::TrackState::kNegative:
      return "negative";
    case D88Image::TrackState::kPastDisk:
      return "past-disk";
    case D88Image::TrackState::kUnaddressable:
      return "unaddressable";
    case D88Image::TrackState::kAbsent:
      break;
  }
  return "absent";
}

// The last parameter is ignored: an absent track is written even when no present one follows,
// where the listing leaves it out. Sides alternate by track number, so track 5 is cylinder 2, side
// 1.
void PrintTrack(const TrackReport& report, bool first, bool) {
  const int32_t track = report.track;
  writer.Printf(
      "%s{\"track\": %d, \"cylinder\": %d, \"side\": %d, \"offset\": %d, "
      "\"present\": %s, \"state\": \"%s\", \"listing_end\": \"%s\", "
      "\"sectors\": [",
      first ? "" : ", ", track, track / 2, track % 2, report.entry,
      report.state == D88Image::TrackState::kPresent ? "true" : "false",
      StateKey(report.state), ListingEndKey(report));
  PrintSectors(report);
  writer.Put("], ");
  PrintProblems(report.problems, track);
  writer.Printf(", \"more_problems\": %d}", report.problems.more);
}

void StartDocument(const ImageStart& start) {
  // A document cut short by a failed read would be no document at all, so
  // nothing of it is written until it is whole.
  writer.Hold();
  PrintFileKeys(start.path);
  if (start.crc32 != nullptr) writer.Printf(", \"crc32\": \"%s\"", start.crc32);
  writer.Printf(", \"looks_like_d88\": %s, \"reason\": ",
                start.notD88 == nullptr ? "true" : "false");
  if (start.notD88 == nullptr) {
    writer.Put("null");
  } else {
    PrintString(start.notD88);
  }
  writer.Put(", \"disks\": [");
}

// A disk whose header can no longer be read is left out.
void SkipDisk(int32_t) {}

// Leaves the "tracks" array open for PrintTrack and EndDisk. The name goes between its quotes
// without PrintString, so RenderDiskName has to deliver it already escaped; `hex` takes two digits
// for each name byte and a terminator.
void StartDisk(const d88::DiskReport& disk, bool first) {
  char name[kNameTextSize];
  char hex[2 * d88::kDiskNameSize + 1];
  RenderDiskName(disk.name, TextStyle::kJson, name, sizeof name);
  RenderNameHex(disk.name, hex, sizeof hex);
  writer.Printf(
      "%s{\"index\": %d, \"offset\": %d, \"size\": %d, \"name\": \"%s\", "
      "\"name_hex\": \"%s\", \"media\": \"%s\", \"media_type\": %d, "
      "\"write_protect\": %s, \"tracks\": [",
      first ? "" : ", ", disk.index, disk.offset, disk.size, name, hex,
      d88::MediaTypeName(disk.mediaType), disk.mediaType,
      disk.writeProtect != 0 ? "true" : "false");
}

void EndDisk(const d88::DiskReport& disk, bool) {
  writer.Put("], ");
  PrintProblems(disk.problems, -1);
  writer.Put("}");
}

// Closes "disks" and opens "regions", so it is needed even when there were no disks. The byte
// count is 64 bits wide and goes through PutNumber, as %d would not fit it.
void EndDisks(int32_t unlistedTracks, int64_t bytesPastDisks) {
  writer.Printf("], \"unlisted_tracks\": %d, \"bytes_past_disks\": ",
                unlistedTracks);
  writer.PutNumber(bytesPastDisks);
  writer.Put(", \"regions\": [");
}

const char* StatusKey(d88::RegionStatus status) {
  switch (status) {
    case d88::RegionStatus::kComplete:
      return "complete";
    case d88::RegionStatus::kPartial:
      return "partial";
    case d88::RegionStatus::kAbsent:
      break;
  }
  return "absent";
}

// The keys of RegionSector::flags, in sorted order.
struct FlagKey {
  uint32_t flag;
  const char* key;
};
// The table's order is the order of the output: a sector flagged as both kFlagStatus and
// kFlagDeleted gives "deleted", "status". A new flag belongs at its alphabetical place.
constexpr FlagKey kFlagKeys[] = {
    {d88::kFlagDeleted, "deleted"},
    {d88::kFlagDuplicate, "duplicate"},
    {d88::kFlagLonger, "longer"},
    {d88::kFlagStatus, "status"},
};

// `kept` is the number of entries that may be read from account.sectors; PrintVerdict bounds it,
// since sectorCount alone can be larger.
void PrintRegionSectors(const d88::RegionAccount& account, int32_t kept) {
  writer.Put(", \"sectors\": [");
  for (int32_t i = 0; i < kept; ++i) {
    const d88::RegionSector& sector = account.sectors[i];
    writer.Printf("%s{\"track\": %d, \"record\": ", i == 0 ? "" : ", ",
                  sector.track);
    if (sector.record >= 0) {
      writer.PutNumber(sector.record);
    } else {
      writer.Put("null");
    }
    writer.Printf(
        ", \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, \"bytes\": %d, "
        "\"flags\": [",
        sector.id.c, sector.id.h, sector.id.r, sector.id.n, sector.bytes);
    // Stays empty until a flag is written, because the first flag set may be at any place in the
    // table.
    const char* separator = "";
    for (const FlagKey& flag : kFlagKeys) {
      if ((sector.flags & flag.flag) == 0) continue;
      writer.Printf("%s\"%s\"", separator, flag.key);
      separator = ", ";
    }
    writer.Put("]}");
  }
  writer.Put("]");
}

// Whether the next of a region's lines is its first.
bool firstLine = true;

// Each of the listing's lines of a region, as a string of its "lines".
void PrintRegionLine(const char* line, bool) {
  // The callback is told whether a line is a detail, not whether it is the first, so that is
  // remembered outside it. The detail mark has no place in a JSON string and is dropped.
  if (!firstLine) writer.Put(", ");
  firstLine = false;
  PrintString(line);
}

void PrintVerdict(const d88::RegionEntry& entry,
                  const d88::RegionAccount& account, bool first) {
  const d88::RegionOutcome& outcome = account.outcome;
  writer.Printf("%s{\"name\": ", first ? "" : ", ");
  PrintString(entry.name);
  writer.Printf(
      ", \"track\": %d, \"sector\": %d, \"status\": \"%s\", \"read\": %d, "
      "\"size\": %d, \"stop\": ",
      entry.track, entry.sector, StatusKey(outcome.status), outcome.fromImage,
      entry.size);
  // A complete region never stopped, so `stop` is read only for the partial and absent ones.
  if (outcome.status == d88::RegionStatus::kComplete) {
    writer.Put("null");
  } else {
    const D88Image::RunStop& stop = outcome.stop;
    writer.Printf(
        "{\"track\": %d, \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, "
        "\"reason\": \"%s\", \"arrived\": %d}",
        stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n,
        FailureKey(stop.failure), stop.arrived);
  }
  // sectorCount can exceed the room in account.sectors, so both the array and "end" below go by
  // the smaller number. "end" is thus the last sector kept, and null when there is none.
  const int32_t kept = std::min(account.sectorCount, d88::kMaxRegionSectors);
  PrintRegionSectors(account, kept);
  writer.Printf(", \"flagged\": %d, \"end\": ", account.flagged);
  if (kept > 0) {
    const d88::RegionSector& end = account.sectors[kept - 1];
    writer.Printf("{\"track\": %d, \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d}",
                  end.track, end.id.c, end.id.h, end.id.r, end.id.n);
  } else {
    writer.Put("null");
  }
  writer.Put(", \"passed_over\": [");
  for (int32_t i = 0; i < account.passedOverCount; ++i) {
    const d88::PassedOver& passed = account.passedOver[i];
    writer.Printf(
        "%s{\"track\": %d, \"outside_range\": %d, \"other_size\": %d, "
        "\"other_track\": %d}",
        i == 0 ? "" : ", ", passed.track, passed.outsideRange, passed.otherSize,
        passed.otherTrack);
  }
  writer.Put("], \"lines\": [");
  // Set again for each region; without it the second region's "lines" would start with a comma.
  firstLine = true;
  TellRegion(entry, account, PrintRegionLine);
  writer.Put("]}");
}

// Only here does the document leave the writer's hold, after its closing newline, so a walk that
// stops earlier lets none of it out.
void EndDocument() {
  writer.Put("]}\n");
  writer.Release();
}

}  // namespace

// Drop has to come first, or the error object would follow the held beginning of the failed
// document on the same line. ReportFailure calls this before it flushes.
void WriteErrorLine(const char* path, const char* reason) {
  writer.Drop();
  PrintFileKeys(path);
  writer.Put(", \"error\": ");
  PrintString(reason);
  writer.Put("}\n");
}

// The entries are matched to Renderer's members by position, so they must follow its order.
const Renderer kJsonRenderer = {
    StartDocument, SkipDisk,     StartDisk,   PrintTrack, EndDisk,
    EndDisks,      PrintVerdict, EndDocument, false,
};

}  // namespace d88info
