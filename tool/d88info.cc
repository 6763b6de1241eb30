#include "tool/d88info.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "d88/d88_image.h"
#include "tool/d88cut.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace d88info {
namespace {

using d88::D88Image;
using d88::SectorRecord;
using d88cut::image;

constexpr int32_t kMaxRecords = 4096;  // listed per track
// Listed per run: with 64 disks of 164 tracks, a crafted image could
// otherwise fill gigabytes.
constexpr int32_t kMaxListedRecords = 65536;
constexpr int32_t kMaxProblems = 32;  // listed per track; the rest counted
constexpr int32_t kProblemSize = 200;
constexpr int32_t kNameTextSize = 128;  // a 16-byte name in any rendering
constexpr int32_t kRecordsPerLine = 6;

// --- Disk names --------------------------------------------------------------

// The platform seam: Shift_JIS to UTF-8. False when the platform has no
// converter or the bytes are not Shift_JIS.
#if defined(_WIN32)
bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize) {
  wchar_t wide[d88::kDiskNameSize + 1];
  const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, -1,
                                         wide, d88::kDiskNameSize + 1);
  if (length == 0) return false;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, outSize, nullptr,
                             nullptr) != 0;
}
#else
// iconv_open fails with the value (iconv_t) -1.
bool NoConverter(iconv_t converter) {
  return converter ==
         reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (NoConverter(converter)) converter = iconv_open("UTF-8", "SHIFT_JIS");
  if (NoConverter(converter)) return false;
  char input[d88::kDiskNameSize + 1];
  std::snprintf(input, sizeof input, "%s", bytes);
  char* from = input;
  size_t fromLeft = std::strlen(input);
  char* to = out;
  size_t toLeft = static_cast<size_t>(outSize) - 1;
  const size_t result = iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1) || fromLeft != 0) return false;
  *to = '\0';
  return true;
}
#endif

bool IsAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

// The name as text: ASCII as it is, Shift_JIS as UTF-8 where the platform
// converts it. Otherwise each non-ASCII byte, and any control character, is
// escaped: \xNN in the listing, \u00NN in JSON, where quotes and
// backslashes are escaped too.
void RenderName(const char* name, bool json, char* out, int32_t outSize) {
  char converted[kNameTextSize];
  const char* text = name;
  bool rawBytes = false;
  if (!IsAscii(name)) {
    if (ShiftJisToUtf8(name, converted, sizeof converted)) {
      text = converted;
    } else {
      rawBytes = true;
    }
  }
  int32_t used = 0;
  const auto put = [&](const char* piece) {
    const int32_t length = static_cast<int32_t>(std::strlen(piece));
    if (used + length < outSize) {
      std::memcpy(out + used, piece, static_cast<size_t>(length));
      used += length;
    }
  };
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    char piece[8] = {static_cast<char>(byte), '\0'};
    if (byte < 0x20 || byte == 0x7F || (rawBytes && byte >= 0x80)) {
      std::snprintf(piece, sizeof piece, json ? "\\u%04X" : "\\x%02X", byte);
    } else if (json && (byte == '"' || byte == '\\')) {
      piece[0] = '\\';
      piece[1] = static_cast<char>(byte);
      piece[2] = '\0';
    }
    put(piece);
  }
  out[used] = '\0';
}

void RenderNameHex(const char* name, char* out, int32_t outSize) {
  int32_t used = 0;
  out[0] = '\0';
  for (const char* p = name; *p != '\0' && used + 3 <= outSize; ++p) {
    std::snprintf(out + used, 3, "%02X", static_cast<unsigned char>(*p));
    used += 2;
  }
}

const char* MediaName(int32_t type) {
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

// --- Problems ----------------------------------------------------------------

struct Problem {
  const char* kind;
  int32_t record;  // index in stored order; -1 when about the whole track
  char text[kProblemSize];
};

struct ProblemList {
  Problem items[kMaxProblems];
  int32_t count = 0;
  int32_t more = 0;  // seen but not kept

  void Clear() {
    count = 0;
    more = 0;
  }

  // Adds a problem whose text `format` (a literal) makes of `values`.
  template <typename... Values>
  void Add(const char* kind, int32_t record, const char* format,
           Values... values) {
    if (count == kMaxProblems) {
      ++more;
      return;
    }
    Problem& problem = items[count++];
    problem.kind = kind;
    problem.record = record;
    if constexpr (sizeof...(Values) == 0) {
      std::snprintf(problem.text, sizeof problem.text, "%s", format);
    } else {
      std::snprintf(problem.text, sizeof problem.text, format, values...);
    }
  }
};

SectorRecord records[kMaxRecords];
ProblemList problems;
int32_t listedRecords = 0;   // in this run, against kMaxListedRecords
int32_t unlistedTracks = 0;  // present, but shown by their heading alone

// Why a track whose table entry is not 0 is still not read.
void DescribeTrackState(int32_t track, D88Image::TrackState state) {
  const int32_t entry = image.GetTrackOffset(track);
  switch (state) {
    case D88Image::TrackState::kNegative:
      problems.Add("table-entry", -1,
                   "table entry %d is negative, so the track is absent", entry);
      break;
    case D88Image::TrackState::kPastDisk:
      problems.Add("table-entry", -1,
                   "table entry %d is past the disk's size %d, so the track "
                   "is absent",
                   entry, image.GetDiskSize());
      break;
    case D88Image::TrackState::kUnaddressable:
      problems.Add("table-entry", -1,
                   "table entry %d puts the track past byte 2147483647 of the "
                   "file, so it is absent",
                   entry);
      break;
    case D88Image::TrackState::kPresent:
    case D88Image::TrackState::kAbsent:
      break;
  }
}

// How often each identification of a track is stored, found in one pass: a
// crafted track of thousands of records would make pairwise comparison slow.
// Open addressing over twice as many slots as records, so it never fills.
constexpr int32_t kIdSlots = 2 * kMaxRecords;
struct IdSlot {
  uint32_t key;
  int32_t first;  // -1: free
  int32_t copies;
};
IdSlot idSlots[kIdSlots];

uint32_t IdKey(const d88::SectorId& id) {
  return static_cast<uint32_t>(id.c) << 24 | static_cast<uint32_t>(id.h) << 16 |
         static_cast<uint32_t>(id.r) << 8 | id.n;
}

IdSlot& FindSlot(uint32_t key) {
  uint32_t at = (key * 2654435761u) % kIdSlots;
  while (idSlots[at].first >= 0 && idSlots[at].key != key) {
    at = (at + 1) % kIdSlots;
  }
  return idSlots[at];
}

void CountIdentifications(int32_t count) {
  for (IdSlot& slot : idSlots) slot.first = -1;
  for (int32_t i = 0; i < count; ++i) {
    IdSlot& slot = FindSlot(IdKey(records[i].id));
    if (slot.first < 0) {
      slot = IdSlot{IdKey(records[i].id), i, 0};
    }
    ++slot.copies;
  }
}

// The copies of `id` stored when record `index` is the first of them; 0
// when an earlier record carries it.
int32_t CountCopies(const d88::SectorId& id, int32_t index) {
  const IdSlot& slot = FindSlot(IdKey(id));
  return slot.first == index ? slot.copies : 0;
}

// One line for a track whose records give different sector counts: each
// count with the first record that gives it.
void FindCountDisagreement(int32_t count) {
  constexpr int32_t kShown = 4;
  int32_t firsts[kShown];
  int32_t shown = 0;
  bool others = false;  // a count beyond those shown
  int32_t firstDiffering = -1;
  for (int32_t i = 0; i < count; ++i) {
    bool known = false;
    for (int32_t k = 0; k < shown && !known; ++k) {
      known = records[firsts[k]].sectorCount == records[i].sectorCount;
    }
    if (known) continue;
    if (firstDiffering < 0 && i > 0) firstDiffering = i;
    if (shown < kShown) {
      firsts[shown++] = i;
    } else {
      others = true;
    }
  }
  if (shown < 2) return;
  char text[kProblemSize];
  int32_t used = std::snprintf(text, sizeof text, "sector counts disagree:");
  for (int32_t k = 0; k < shown; ++k) {
    used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                          "%s %d from record %d", k == 0 ? "" : ",",
                          records[firsts[k]].sectorCount, firsts[k] + 1);
  }
  if (others) {
    std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                  ", and others");
  }
  problems.Add("count", firstDiffering, "%s", text);
}

// Everything about a listed track that a lookup would trip over.
void FindTrackProblems(int32_t track, int32_t count, D88Image::ListingEnd end) {
  const int32_t cylinder = track / 2;
  const int32_t side = track % 2;
  CountIdentifications(count);
  for (int32_t i = 0; i < count; ++i) {
    const SectorRecord& record = records[i];
    const int32_t number = i + 1;
    if (record.id.c != cylinder || record.id.h != side) {
      problems.Add("cylinder-side", i,
                   "record %d (R %d): C %d, H %d, but track %d is cylinder %d, "
                   "side %d",
                   number, record.id.r, record.id.c, record.id.h, track,
                   cylinder, side);
    }
    if (record.id.n > d88::kMaxSizeCode) {
      problems.Add("length", i, "record %d (R %d): size code N %d is not valid",
                   number, record.id.r, record.id.n);
    } else if (record.dataLength != (128 << record.id.n)) {
      problems.Add("length", i,
                   "record %d (R %d): %d data bytes, where N %d means %d",
                   number, record.id.r, record.dataLength, record.id.n,
                   128 << record.id.n);
    }
    if (record.sectorCount == 0) {
      problems.Add("count-zero", i,
                   "record %d (R %d): sector count 0, where every lookup on "
                   "the track stops",
                   number, record.id.r);
    }
    if (record.deleted != 0) {
      problems.Add("deleted", i, "record %d (R %d): deleted data (mark 0x%02X)",
                   number, record.id.r, record.deleted);
    }
    if (record.status != 0) {
      problems.Add("status", i, "record %d (R %d): %s (status 0x%02X)", number,
                   record.id.r, StatusName(record.status), record.status);
    }
    // Each identification once, at its first record.
    const int32_t copies = CountCopies(record.id, i);
    if (copies > 1) {
      problems.Add("duplicate", i,
                   "C %d, H %d, R %d, N %d is stored %d times; lookups find "
                   "the first, record %d",
                   record.id.c, record.id.h, record.id.r, record.id.n, copies,
                   number);
    }
  }
  FindCountDisagreement(count);
  if (count > 0 &&
      records[count - 1].dataAvailable < records[count - 1].dataLength) {
    problems.Add("end-of-file", count - 1,
                 "the file ends inside the data of record %d (%d of %d bytes)",
                 count, records[count - 1].dataAvailable,
                 records[count - 1].dataLength);
  } else if (end == D88Image::ListingEnd::kEndOfFile && count == 0) {
    problems.Add("end-of-file", -1,
                 "the file ends before the track's first record");
  } else if (end == D88Image::ListingEnd::kEndOfFile) {
    problems.Add("end-of-file", -1,
                 "the file ends after record %d, before a record whose count "
                 "ends the track",
                 count);
  }
}

// What is wrong with the current disk as a whole, into `problems`.
void FindDiskProblems() {
  problems.Clear();
  if (image.GetDiskSize() < d88::kDiskHeaderSize) {
    problems.Add("size", -1,
                 "the size field %d is smaller than a disk header, so no track "
                 "can be read",
                 image.GetDiskSize());
  }
}

// Lists `track` into `records` and `problems`; false when there is nothing to
// show (absent with a table entry of 0). `unlisted` is set for a present
// track that the run's limit of records leaves unread.
bool InspectTrack(int32_t track, int32_t* count, D88Image::ListingEnd* end,
                  bool* unlisted) {
  problems.Clear();
  *count = 0;
  *end = D88Image::ListingEnd::kAbsent;
  *unlisted = false;
  const D88Image::TrackState state = image.GetTrackState(track);
  if (state != D88Image::TrackState::kPresent) {
    DescribeTrackState(track, state);
    return problems.count > 0;
  }
  const int32_t room = kMaxListedRecords - listedRecords;
  if (room == 0) {
    *unlisted = true;
    ++unlistedTracks;
    return true;
  }
  *count = image.GetSectorRecords(track, records,
                                  room < kMaxRecords ? room : kMaxRecords, end);
  listedRecords += *count;
  FindTrackProblems(track, *count, *end);
  return true;
}

// --- Region verdicts ---------------------------------------------------------

struct Verdict {
  const char* status;  // "complete", "partial" or "absent"
  int32_t read;        // the count d88cut's warning gives; 0 when absent
  int32_t size;
  bool stopped;
  D88Image::RunStop stop;
};

Verdict JudgeRegion(const d88cut::RegionEntry& entry) {
  Verdict verdict{};
  verdict.size = entry.size;
  verdict.read = d88cut::ReadRegion(entry, &verdict.stop);
  verdict.stopped = verdict.read < entry.size;
  // ReadRegion counts 0 exactly when d88cut writes no file, so "absent"
  // means the same to both tools.
  verdict.status = !verdict.stopped    ? "complete"
                   : verdict.read == 0 ? "absent"
                                       : "partial";
  return verdict;
}

// How a run's stop is named: `key` in JSON, `text` in the listing.
struct FailureName {
  const char* key;
  const char* text;
};

FailureName NameFailure(D88Image::ReadFailure failure) {
  switch (failure) {
    case D88Image::ReadFailure::kTrackAbsent:
      return {"absent-track", "absent track"};
    case D88Image::ReadFailure::kNotFound:
      return {"no-such-sector", "no such identification on the track"};
    case D88Image::ReadFailure::kShortData:
      return {"short-data", "data shorter than the chunk"};
    case D88Image::ReadFailure::kEndOfFile:
      return {"end-of-file", "end of file"};
    case D88Image::ReadFailure::kNone:
      break;
  }
  return {"none", "none"};
}

// --- The listing -------------------------------------------------------------

// Builds the lines of a record listing and writes them with fwrite: tens of
// thousands of records through printf would cost more than reading them.
class RecordText {
 public:
  void Put(const char* text) {
    for (; *text != '\0'; ++text) PutChar(*text);
  }
  void PutChar(char c) {
    if (used == sizeof pending) Flush();
    pending[used++] = c;
  }
  void PutNumber(int64_t value) {
    char digits[24];
    int32_t count = 0;
    // Counted down as negative values so that INT64_MIN needs no special case.
    int64_t rest = value < 0 ? value : -value;
    do {
      digits[count++] = static_cast<char>('0' - rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (value < 0) PutChar('-');
    while (count > 0) PutChar(digits[--count]);
  }
  void Flush() {
    std::fwrite(pending, 1, used, stdout);
    used = 0;
  }

 private:
  char pending[16384];
  size_t used = 0;
};

RecordText recordText;

// True when every record has the first one's C, H and N, so that the R
// values say all the rest.
bool UniformTrack(int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    if (records[i].id.c != records[0].id.c ||
        records[i].id.h != records[0].id.h ||
        records[i].id.n != records[0].id.n) {
      return false;
    }
  }
  return true;
}

bool SameLengths(int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    if (records[i].dataLength != records[0].dataLength) return false;
  }
  return true;
}

void PrintTrackText(int32_t track, int32_t count, D88Image::ListingEnd end,
                    bool unlisted) {
  if (unlisted) {
    std::printf("  track %d (cylinder %d, side %d) at %d: not listed\n", track,
                track / 2, track % 2, image.GetTrackOffset(track));
    return;
  }
  if (end == D88Image::ListingEnd::kAbsent) {
    std::printf("  track %d:\n", track);
  } else {
    std::printf("  track %d (cylinder %d, side %d) at %d: %d record%s", track,
                track / 2, track % 2, image.GetTrackOffset(track), count,
                count == 1 ? "" : "s");
    if (count > 0) std::printf(", sector count %d", records[0].sectorCount);
    std::printf("\n");
  }
  if (count > 0 && UniformTrack(count)) {
    recordText.Put("    R");
    for (int32_t i = 0; i < count; ++i) {
      recordText.PutChar(' ');
      recordText.PutNumber(records[i].id.r);
    }
    recordText.Flush();
    std::printf("; C %d, H %d, N %d", records[0].id.c, records[0].id.h,
                records[0].id.n);
    if (SameLengths(count)) {
      std::printf(", %d bytes each\n", records[0].dataLength);
    } else {
      std::printf(", data lengths differ\n");
    }
  } else if (count > 0) {
    for (int32_t i = 0; i < count; ++i) {
      const SectorRecord& record = records[i];
      recordText.Put(i % kRecordsPerLine == 0 ? "    " : " ");
      recordText.PutNumber(record.id.c);
      recordText.PutChar('.');
      recordText.PutNumber(record.id.h);
      recordText.PutChar('.');
      recordText.PutNumber(record.id.r);
      recordText.PutChar('.');
      recordText.PutNumber(record.id.n);
      recordText.PutChar('/');
      recordText.PutNumber(record.dataLength);
      if (i % kRecordsPerLine == kRecordsPerLine - 1 || i == count - 1) {
        recordText.PutChar('\n');
      }
    }
    recordText.Flush();
  }
  if (end == D88Image::ListingEnd::kNoRoom) {
    std::printf("    the listing stops after %d records\n", count);
  }
  for (int32_t i = 0; i < problems.count; ++i) {
    std::printf("    problem: %s\n", problems.items[i].text);
  }
  if (problems.more > 0) {
    std::printf("    and %d more problems\n", problems.more);
  }
}

void PrintDiskHeadingText(int32_t index) {
  char name[kNameTextSize];
  RenderName(image.GetDiskName(), false, name, sizeof name);
  std::printf(
      "disk %d at offset %d: size %d, name \"%s\", media %s (0x%02X), %s\n",
      index, image.GetDiskOffset(index), image.GetDiskSize(), name,
      MediaName(image.GetMediaType()), image.GetMediaType(),
      image.GetWriteProtect() != 0 ? "write-protected" : "not write-protected");
  FindDiskProblems();
  for (int32_t i = 0; i < problems.count; ++i) {
    std::printf("  problem: %s\n", problems.items[i].text);
  }
}

void PrintVerdictText(const d88cut::RegionEntry& entry,
                      const Verdict& verdict) {
  if (!verdict.stopped) {
    std::printf("  %s: complete, %d bytes\n", entry.name, verdict.size);
    return;
  }
  if (verdict.read == 0) {
    std::printf("  %s: absent", entry.name);
  } else {
    std::printf("  %s: partial: %d of %d bytes", entry.name, verdict.read,
                verdict.size);
  }
  const D88Image::RunStop& stop = verdict.stop;
  std::printf(
      "; first sector not read: track %d (C %d, H %d, R %d, N %d), "
      "%s",
      stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n,
      NameFailure(stop.failure).text);
  if (stop.arrived > 0) std::printf(" (%d bytes arrived)", stop.arrived);
  std::printf("\n");
}

void PrintText(const char* path) {
  const int32_t disks = image.GetDiskCount();
  std::printf("%s: %d disk%s\n", path, disks, disks == 1 ? "" : "s");
  for (int32_t index = 0; index < disks; ++index) {
    if (!image.SelectDisk(index)) {
      std::printf("disk %d: its header can no longer be read\n", index);
      continue;
    }
    PrintDiskHeadingText(index);
    for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
      int32_t count = 0;
      D88Image::ListingEnd end = D88Image::ListingEnd::kAbsent;
      bool unlisted = false;
      if (InspectTrack(track, &count, &end, &unlisted)) {
        PrintTrackText(track, count, end, unlisted);
      }
    }
  }
  if (unlistedTracks > 0) {
    std::printf("the listing stops at %d records: %d more track%s not listed\n",
                kMaxListedRecords, unlistedTracks,
                unlistedTracks == 1 ? " is" : "s are");
  }
  std::printf("regions of disk 0, as d88cut cuts them:\n");
  image.SelectDisk(0);
  for (const d88cut::RegionEntry* entry = d88cut::RegionTable;
       entry->track != 0; ++entry) {
    PrintVerdictText(*entry, JudgeRegion(*entry));
  }
}

// --- JSON --------------------------------------------------------------------

// Writes `text` as a JSON string, escaping quotes, backslashes and control
// characters.
void JsonText(const char* text) {
  std::printf("\"");
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\') {
      std::printf("\\%c", byte);
    } else if (byte < 0x20) {
      std::printf("\\u%04X", byte);
    } else {
      std::printf("%c", byte);
    }
  }
  std::printf("\"");
}

void PrintProblemsJson() {
  std::printf("\"problems\": [");
  for (int32_t i = 0; i < problems.count; ++i) {
    const Problem& problem = problems.items[i];
    std::printf("%s{\"kind\": \"%s\", \"record\": ", i == 0 ? "" : ", ",
                problem.kind);
    if (problem.record >= 0) {
      std::printf("%d", problem.record);
    } else {
      std::printf("null");
    }
    std::printf(", \"message\": ");
    JsonText(problem.text);
    std::printf("}");
  }
  std::printf("]");
}

const char* ListingEndKey(D88Image::ListingEnd end) {
  switch (end) {
    case D88Image::ListingEnd::kLastByCount:
      return "count";
    case D88Image::ListingEnd::kNoRoom:
      return "limit";
    case D88Image::ListingEnd::kEndOfFile:
      return "end-of-file";
    case D88Image::ListingEnd::kRecordLimit:
      return "record-limit";
    case D88Image::ListingEnd::kAbsent:
      break;
  }
  return "absent";
}

void PrintTrackJson(int32_t track, int32_t count, D88Image::ListingEnd end,
                    bool unlisted) {
  std::printf(
      "{\"track\": %d, \"cylinder\": %d, \"side\": %d, "
      "\"offset\": %d, \"present\": %s, \"listing_end\": \"%s\", "
      "\"sectors\": [",
      track, track / 2, track % 2, image.GetTrackOffset(track),
      unlisted || end != D88Image::ListingEnd::kAbsent ? "true" : "false",
      unlisted ? "not-listed" : ListingEndKey(end));
  for (int32_t i = 0; i < count; ++i) {
    const SectorRecord& record = records[i];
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
    if (i > 0) recordText.Put(", ");
    for (const auto& field : fields) {
      recordText.Put(field.key);
      recordText.PutNumber(field.value);
    }
    recordText.PutChar('}');
  }
  recordText.Flush();
  std::printf("], ");
  PrintProblemsJson();
  std::printf(", \"more_problems\": %d}", problems.more);
}

void PrintDiskJson(int32_t index) {
  char name[kNameTextSize];
  char hex[2 * d88::kDiskNameSize + 1];
  RenderName(image.GetDiskName(), true, name, sizeof name);
  RenderNameHex(image.GetDiskName(), hex, sizeof hex);
  std::printf(
      "{\"index\": %d, \"offset\": %d, \"size\": %d, \"name\": \"%s\", "
      "\"name_hex\": \"%s\", \"media\": \"%s\", \"media_type\": %d, "
      "\"write_protect\": %s, \"tracks\": [",
      index, image.GetDiskOffset(index), image.GetDiskSize(), name, hex,
      MediaName(image.GetMediaType()), image.GetMediaType(),
      image.GetWriteProtect() != 0 ? "true" : "false");
  bool first = true;
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    int32_t count = 0;
    D88Image::ListingEnd end = D88Image::ListingEnd::kAbsent;
    bool unlisted = false;
    if (!InspectTrack(track, &count, &end, &unlisted)) continue;
    std::printf("%s", first ? "" : ", ");
    first = false;
    PrintTrackJson(track, count, end, unlisted);
  }
  FindDiskProblems();
  std::printf("], ");
  PrintProblemsJson();
  std::printf("}");
}

void PrintVerdictJson(const d88cut::RegionEntry& entry,
                      const Verdict& verdict) {
  std::printf("{\"name\": ");
  JsonText(entry.name);
  std::printf(", \"status\": \"%s\", \"read\": %d, \"size\": %d, \"stop\": ",
              verdict.status, verdict.read, verdict.size);
  if (!verdict.stopped) {
    std::printf("null}");
    return;
  }
  const D88Image::RunStop& stop = verdict.stop;
  std::printf(
      "{\"track\": %d, \"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, "
      "\"reason\": \"%s\", \"arrived\": %d}}",
      stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n,
      NameFailure(stop.failure).key, stop.arrived);
}

void PrintJson() {
  std::printf("{\"disks\": [");
  bool first = true;
  for (int32_t index = 0; index < image.GetDiskCount(); ++index) {
    // A disk whose header can no longer be read is left out.
    if (!image.SelectDisk(index)) continue;
    std::printf("%s", first ? "" : ",\n");
    first = false;
    PrintDiskJson(index);
  }
  std::printf("],\n\"unlisted_tracks\": %d,\n\"regions\": [", unlistedTracks);
  image.SelectDisk(0);
  for (const d88cut::RegionEntry* entry = d88cut::RegionTable;
       entry->track != 0; ++entry) {
    std::printf("%s", entry == d88cut::RegionTable ? "" : ", ");
    PrintVerdictJson(*entry, JudgeRegion(*entry));
  }
  std::printf("]}\n");
}

constexpr char kDefaultProgramName[] = "d88info";

}  // namespace

int RunD88Info(int argc, char** argv) {
  const bool json = argc == 3 && std::strcmp(argv[1], "--json") == 0;
  // "--json" alone names no image; it is not taken for one.
  if (!(json || (argc == 2 && std::strcmp(argv[1], "--json") != 0))) {
    const char* program = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0'
                              ? argv[0]
                              : kDefaultProgramName;
    std::fprintf(stderr, "Usage: %s [--json] d88file\n", program);
    return 1;
  }
  const char* path = argv[json ? 2 : 1];
  listedRecords = 0;
  unlistedTracks = 0;
  if (!d88cut::PrepareImage(path)) {
    std::fprintf(stderr, "%s", d88cut::kOpenFailureMessage);
    return 1;
  }
  if (json) {
    PrintJson();
  } else {
    PrintText(path);
  }
  image.Open(nullptr);
  return 0;
}

}  // namespace d88info
