#include <cstdio>

#include "tool/d88info/problem_text.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

using d88::D88Image;
using d88::TrackReport;

TextWriter writer;

// `text` as a JSON string, quotes included.
void PrintString(const char* text) {
  // Every byte escaped takes at most six.
  char escaped[6 * kProblemTextSize + 1];
  EscapeText(text, TextStyle::kJson, false, escaped, sizeof escaped);
  writer.PutChar('"');
  writer.Put(escaped);
  writer.PutChar('"');
}

void PrintProblems(const d88::ProblemList& problems, int32_t track) {
  writer.Put("\"problems\": [");
  char text[kProblemTextSize];
  for (int32_t i = 0; i < problems.count; ++i) {
    const d88::Problem& problem = problems.items[i];
    writer.Printf("%s{\"kind\": \"%s\", \"record\": ", i == 0 ? "" : ", ",
                  ProblemKey(problem.kind));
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

void PrintSectors(const TrackReport& report) {
  for (int32_t i = 0; i < report.recordCount; ++i) {
    const d88::SectorRecord& record = report.records[i];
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
    writer.PutChar('}');
  }
}

void PrintTrack(const TrackReport& report, bool first) {
  const int32_t track = report.track;
  writer.Printf(
      "%s{\"track\": %d, \"cylinder\": %d, \"side\": %d, \"offset\": %d, "
      "\"present\": %s, \"listing_end\": \"%s\", \"sectors\": [",
      first ? "" : ", ", track, track / 2, track % 2, report.entry,
      report.state == D88Image::TrackState::kPresent ? "true" : "false",
      ListingEndKey(report));
  PrintSectors(report);
  writer.Put("], ");
  PrintProblems(report.problems, track);
  writer.Printf(", \"more_problems\": %d}", report.problems.more);
}

void StartDocument(const char*, int32_t, const char* notD88) {
  // A document cut short by a failed read would be no document at all, so
  // nothing of it is written until it is whole.
  writer.Hold();
  writer.Printf("{\"looks_like_d88\": %s, \"reason\": ",
                notD88 == nullptr ? "true" : "false");
  if (notD88 == nullptr) {
    writer.Put("null");
  } else {
    PrintString(notD88);
  }
  writer.Put(",\n\"disks\": [");
}

// A disk whose header can no longer be read is left out.
void SkipDisk(int32_t) {}

void StartDisk(const d88::DiskReport& disk, bool first) {
  char name[kNameTextSize];
  char hex[2 * d88::kDiskNameSize + 1];
  RenderDiskName(disk.name, TextStyle::kJson, name, sizeof name);
  RenderNameHex(disk.name, hex, sizeof hex);
  writer.Printf(
      "%s{\"index\": %d, \"offset\": %d, \"size\": %d, \"name\": \"%s\", "
      "\"name_hex\": \"%s\", \"media\": \"%s\", \"media_type\": %d, "
      "\"write_protect\": %s, \"tracks\": [",
      first ? "" : ",\n", disk.index, disk.offset, disk.size, name, hex,
      d88::MediaTypeName(disk.mediaType), disk.mediaType,
      disk.writeProtect != 0 ? "true" : "false");
}

void EndDisk(const d88::DiskReport& disk, bool) {
  writer.Put("], ");
  PrintProblems(disk.problems, -1);
  writer.Put("}");
}

void StartRegions(int32_t unlistedTracks) {
  writer.Printf("],\n\"unlisted_tracks\": %d,\n\"regions\": [", unlistedTracks);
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

void PrintVerdict(const d88::RegionEntry& entry,
                  const d88::RegionOutcome& outcome, bool first) {
  writer.Printf("%s{\"name\": ", first ? "" : ", ");
  PrintString(entry.name);
  writer.Printf(
      ", \"track\": %d, \"sector\": %d, \"status\": \"%s\", \"read\": %d, "
      "\"size\": %d, \"stop\": ",
      entry.track, entry.sector, StatusKey(outcome.status), outcome.fromImage,
      entry.size);
  if (outcome.status == d88::RegionStatus::kComplete) {
    writer.Put("null}");
    return;
  }
  const D88Image::RunStop& stop = outcome.stop;
  writer.Printf(
      "{\"track\": %d, \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, "
      "\"reason\": \"%s\", \"arrived\": %d}}",
      stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n,
      NameFailure(stop.failure).key, stop.arrived);
}

void EndDocument() {
  writer.Put("]}\n");
  writer.Release();
}

}  // namespace

const Renderer kJsonRenderer = {
    StartDocument, SkipDisk,     StartDisk,    PrintTrack,
    EndDisk,       StartRegions, PrintVerdict, EndDocument,
};

}  // namespace d88info
