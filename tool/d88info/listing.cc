/*
 * Writes an image as an indented text listing: a heading, each disk with its tracks, then the
 * verdicts on the regions of disk 0. A walk calls the functions through the table at the end, and
 * each call writes whole lines. Nothing is held back here, so when a read fails midway, the lines
 * already written stay in the output and the error message follows them.
 */
#include "tool/d88info/problem_text.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

using d88::D88Image;
using d88::SectorRecord;
using d88::TrackReport;

constexpr int32_t kRecordsPerLine = 6;

TextWriter& writer = standardOutput;

// "s" after a count other than 1.
const char* Plural(int64_t count) { return count == 1 ? "" : "s"; }

// The indent places the problems under what they belong to: two spaces for a disk, four for a
// track. With no problems, nothing is written.
void PrintProblems(const d88::ProblemList& problems, int32_t track,
                   const char* indent) {
  char text[kProblemTextSize];
  for (int32_t i = 0; i < problems.count; ++i) {
    FormatProblem(problems.items[i], track, text);
    writer.Printf("%sproblem: %s\n", indent, text);
  }
}

// True when every record has the first one's C, H and N, so that the R
// values say all the rest.
bool UniformTrack(const TrackReport& report) {
  // Needs at least one record, which PrintTrack checks before calling. A single record is uniform,
  // as the loop then has nothing to compare.
  const d88::SectorId& first = report.records[0].id;
  for (int32_t i = 1; i < report.recordCount; ++i) {
    const d88::SectorId& id = report.records[i].id;
    if (id.c != first.c || id.h != first.h || id.n != first.n) return false;
  }
  return true;
}

// Kept apart from UniformTrack because a track whose C, H and N agree can still have records of
// different data lengths; it then keeps the short form without a common length.
bool SameLengths(const TrackReport& report) {
  for (int32_t i = 1; i < report.recordCount; ++i) {
    if (report.records[i].dataLength != report.records[0].dataLength) {
      return false;
    }
  }
  return true;
}

// Takes C, H and N from the first record, so it is right only after UniformTrack returned true.
// Records 1, 2 and 3 of 256 bytes give "R 1 2 3; C 0, H 0, N 1, 256 bytes each" when those are the
// shared values.
void PrintRValues(const TrackReport& report) {
  writer.Put("    R");
  for (int32_t i = 0; i < report.recordCount; ++i) {
    writer.PutChar(' ');
    writer.PutNumber(report.records[i].id.r);
  }
  const d88::SectorId& first = report.records[0].id;
  writer.Printf("; C %d, H %d, N %d", first.c, first.h, first.n);
  if (SameLengths(report)) {
    writer.Printf(", %d bytes each\n", report.records[0].dataLength);
  } else {
    writer.Put(", data lengths differ\n");
  }
}

// Each record as C.H.R.N/length, kRecordsPerLine to a line.
void PrintEachRecord(const TrackReport& report) {
  // With no records the loop writes nothing, not even a newline, and PrintTrack relies on that for
  // tracks that are absent or empty.
  for (int32_t i = 0; i < report.recordCount; ++i) {
    const SectorRecord& record = report.records[i];
    writer.Put(i % kRecordsPerLine == 0 ? "    " : " ");
    for (const int32_t part : {record.id.c, record.id.h, record.id.r}) {
      writer.PutNumber(part);
      writer.PutChar('.');
    }
    writer.PutNumber(record.id.n);
    writer.PutChar('/');
    writer.PutNumber(record.dataLength);
    // The line ends after its sixth record or after the last one. Eight records make lines of six
    // and two; with exactly six, both conditions meet on the same record and still give one
    // newline.
    if (i % kRecordsPerLine == kRecordsPerLine - 1 ||
        i == report.recordCount - 1) {
      writer.PutChar('\n');
    }
  }
}

void PrintTrackHeading(const TrackReport& report) {
  const int32_t track = report.track;
  if (report.state == D88Image::TrackState::kAbsent) {
    writer.Printf("  track %d: absent, table entry %d\n", track, report.entry);
    return;
  }
  // The states left here have no usable position to show, so the heading is the number alone and
  // any problems follow below it.
  if (report.state != D88Image::TrackState::kPresent) {
    writer.Printf("  track %d:\n", track);
    return;
  }
  writer.Printf("  track %d (cylinder %d, side %d) at %d: ", track, track / 2,
                track % 2, report.entry);
  if (!report.listed) {
    writer.Put("not listed\n");
    return;
  }
  const int32_t count = report.recordCount;
  writer.Printf("%d record%s", count, Plural(count));
  if (count > 0) {
    // The sector count shown is the first record's, so it is read only when there is one.
    writer.Printf(", sector count %d", report.records[0].sectorCount);
  }
  writer.PutChar('\n');
}

// Heading, records, where the listing stopped, then problems: the order keeps each track's lines
// together.
void PrintTrack(const TrackReport& report, bool, bool more) {
  // Absent tracks past the last one the disk holds an entry for are the
  // usual rest of the table, not a gap worth a line each.
  if (report.state == D88Image::TrackState::kAbsent && !more) return;
  PrintTrackHeading(report);
  if (report.recordCount > 0 && UniformTrack(report)) {
    PrintRValues(report);
  } else {
    PrintEachRecord(report);
  }
  if (report.end == D88Image::ListingEnd::kNoRoom) {
    writer.Printf("    the listing stops after %d records\n",
                  report.recordCount);
  }
  PrintProblems(report.problems, report.track, "    ");
  if (report.problems.more > 0) {
    writer.Printf("    and %d more problem%s\n", report.problems.more,
                  Plural(report.problems.more));
  }
}

void PrintImage(const ImageStart& start) {
  // A blank line between the listings of a run, and so before any but the
  // first that was written.
  if (!start.first) writer.PutChar('\n');
  if (start.notD88 != nullptr) {
    writer.Printf("%s: does not look like a D88 image: %s\n", start.path,
                  start.notD88);
  } else {
    writer.Printf("%s: %d disk%s\n", start.path, start.diskCount,
                  Plural(start.diskCount));
  }
  if (start.crc32 != nullptr) writer.Printf("CRC-32: %s\n", start.crc32);
}

// The JSON renderer leaves such a disk out; here a line takes its place, so the gap in the disk
// numbers is explained.
void PrintUnreadableDisk(int32_t index) {
  writer.Printf("disk %d: its header can no longer be read\n", index);
}

void PrintDisk(const d88::DiskReport& disk, bool) {
  char name[kNameTextSize];
  RenderDiskName(disk.name, TextStyle::kListing, name, sizeof name);
  writer.Printf(
      "disk %d at offset %d: size %d, name \"%s\", media %s (0x%02X), %s\n",
      disk.index, disk.offset, disk.size, name,
      d88::MediaTypeName(disk.mediaType), disk.mediaType,
      disk.writeProtect != 0 ? "write-protected" : "not write-protected");
  PrintProblems(disk.problems, -1, "  ");
}

void EndDisk(const d88::DiskReport&, bool blank) {
  if (blank) writer.Put("  no tracks\n");
}

void EndDisks(int32_t unlistedTracks, int64_t bytesPastDisks) {
  if (unlistedTracks > 0) {
    // The last argument supplies both the plural "s" and the verb: "1 more track is not listed",
    // "3 more tracks are not listed".
    writer.Printf(
        "the listing stops at %d records: %d more track%s not listed\n",
        kMaxListedRecords, unlistedTracks,
        unlistedTracks == 1 ? " is" : "s are");
  }
  if (bytesPastDisks > 0) {
    // Written by itself because the count is 64 bits wide; the format that follows starts with a
    // space to join on to it. Disks count from 0, so the last one that can be held is kMaxDisks -
    // 1.
    writer.PutNumber(bytesPastDisks);
    writer.Printf(
        " byte%s after disk %d %s not read: an image holds at most "
        "%d disks\n",
        Plural(bytesPastDisks), d88::kMaxDisks - 1,
        bytesPastDisks == 1 ? "is" : "are", d88::kMaxDisks);
  }
}

void PrintRegionLine(const char* line, bool detail) {
  writer.Put(detail ? "    " : "  ");
  writer.Put(line);
  writer.PutChar('\n');
}

void PrintVerdict(const d88::RegionEntry& entry,
                  const d88::RegionAccount& account, bool first) {
  // The heading covers all the regions, so it is written just before the first.
  if (first) writer.Put("regions of disk 0, as d88cut cuts them:\n");
  TellRegion(entry, account, PrintRegionLine);
}

// Does nothing, as no bracket is open and no output is held; the table still needs an entry in
// this place.
void EndListing() {}

}  // namespace

// Matched to Renderer's members by position, like the JSON table.
const Renderer kListingRenderer = {
    PrintImage, PrintUnreadableDisk, PrintDisk,  PrintTrack, EndDisk,
    EndDisks,   PrintVerdict,        EndListing, true,
};

}  // namespace d88info
