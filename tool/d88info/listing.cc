#include <cstdio>

#include "tool/d88info/problem_text.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

using d88::D88Image;
using d88::SectorRecord;
using d88::TrackReport;

constexpr int32_t kRecordsPerLine = 6;

TextWriter writer;

void PrintProblems(const d88::ProblemList& problems, int32_t track,
                   const char* indent) {
  char text[kProblemTextSize];
  for (int32_t i = 0; i < problems.count; ++i) {
    FormatProblem(problems.items[i], track, text);
    std::printf("%sproblem: %s\n", indent, text);
  }
}

// True when every record has the first one's C, H and N, so that the R
// values say all the rest.
bool UniformTrack(const TrackReport& report) {
  const d88::SectorId& first = report.records[0].id;
  for (int32_t i = 1; i < report.recordCount; ++i) {
    const d88::SectorId& id = report.records[i].id;
    if (id.c != first.c || id.h != first.h || id.n != first.n) return false;
  }
  return true;
}

bool SameLengths(const TrackReport& report) {
  for (int32_t i = 1; i < report.recordCount; ++i) {
    if (report.records[i].dataLength != report.records[0].dataLength) {
      return false;
    }
  }
  return true;
}

void PrintRValues(const TrackReport& report) {
  writer.Put("    R");
  for (int32_t i = 0; i < report.recordCount; ++i) {
    writer.PutChar(' ');
    writer.PutNumber(report.records[i].id.r);
  }
  writer.Flush();
  const d88::SectorId& first = report.records[0].id;
  std::printf("; C %d, H %d, N %d", first.c, first.h, first.n);
  if (SameLengths(report)) {
    std::printf(", %d bytes each\n", report.records[0].dataLength);
  } else {
    std::printf(", data lengths differ\n");
  }
}

// Each record as C.H.R.N/length, kRecordsPerLine to a line.
void PrintEachRecord(const TrackReport& report) {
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
    if (i % kRecordsPerLine == kRecordsPerLine - 1 ||
        i == report.recordCount - 1) {
      writer.PutChar('\n');
    }
  }
  writer.Flush();
}

void PrintTrackHeading(const TrackReport& report) {
  const int32_t track = report.track;
  if (report.state != D88Image::TrackState::kPresent) {
    std::printf("  track %d:\n", track);
    return;
  }
  std::printf("  track %d (cylinder %d, side %d) at %d: ", track, track / 2,
              track % 2, report.entry);
  if (!report.listed) {
    std::printf("not listed\n");
    return;
  }
  const int32_t count = report.recordCount;
  std::printf("%d record%s", count, count == 1 ? "" : "s");
  if (count > 0)
    std::printf(", sector count %d", report.records[0].sectorCount);
  std::printf("\n");
}

void PrintTrack(const TrackReport& report, bool) {
  PrintTrackHeading(report);
  if (report.recordCount > 0 && UniformTrack(report)) {
    PrintRValues(report);
  } else {
    PrintEachRecord(report);
  }
  if (report.end == D88Image::ListingEnd::kNoRoom) {
    std::printf("    the listing stops after %d records\n", report.recordCount);
  }
  PrintProblems(report.problems, report.track, "    ");
  if (report.problems.more > 0) {
    std::printf("    and %d more problem%s\n", report.problems.more,
                report.problems.more == 1 ? "" : "s");
  }
}

void PrintImage(const char* path, int32_t disks, const char* notD88) {
  if (notD88 != nullptr) {
    std::printf("%s: does not look like a D88 image: %s\n", path, notD88);
    return;
  }
  std::printf("%s: %d disk%s\n", path, disks, disks == 1 ? "" : "s");
}

void PrintUnreadableDisk(int32_t index) {
  std::printf("disk %d: its header can no longer be read\n", index);
}

void PrintDisk(const d88::DiskReport& disk, bool) {
  char name[kNameTextSize];
  RenderDiskName(disk.name, TextStyle::kListing, name, sizeof name);
  std::printf(
      "disk %d at offset %d: size %d, name \"%s\", media %s (0x%02X), %s\n",
      disk.index, disk.offset, disk.size, name,
      d88::MediaTypeName(disk.mediaType), disk.mediaType,
      disk.writeProtect != 0 ? "write-protected" : "not write-protected");
  PrintProblems(disk.problems, -1, "  ");
}

void EndDisk(const d88::DiskReport&, bool blank) {
  if (blank) std::printf("  no tracks\n");
}

void PrintRegionsHeading(int32_t unlistedTracks) {
  if (unlistedTracks > 0) {
    std::printf("the listing stops at %d records: %d more track%s not listed\n",
                kMaxListedRecords, unlistedTracks,
                unlistedTracks == 1 ? " is" : "s are");
  }
  std::printf("regions of disk 0, as d88cut cuts them:\n");
}

void PrintVerdict(const d88::RegionEntry& entry,
                  const d88::RegionOutcome& outcome, bool) {
  if (outcome.status == d88::RegionStatus::kComplete) {
    std::printf("  %s: complete, %d bytes\n", entry.name, entry.size);
    return;
  }
  if (outcome.status == d88::RegionStatus::kAbsent) {
    std::printf("  %s: absent", entry.name);
  } else {
    std::printf("  %s: partial: %d of %d bytes", entry.name, outcome.fromImage,
                entry.size);
  }
  const D88Image::RunStop& stop = outcome.stop;
  std::printf("; first sector not read: track %d (C %d, H %d, R %d, N %d), %s",
              stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n,
              NameFailure(stop.failure).text);
  if (stop.arrived > 0) {
    std::printf(" (%d byte%s arrived)", stop.arrived,
                stop.arrived == 1 ? "" : "s");
  }
  std::printf("\n");
}

void EndListing() {}

}  // namespace

const Renderer kListingRenderer = {
    PrintImage, PrintUnreadableDisk, PrintDisk,    PrintTrack,
    EndDisk,    PrintRegionsHeading, PrintVerdict, EndListing,
};

}  // namespace d88info
