// Treats its input as an image file and drives D88Image the way d88cut does,
// and further, checking what must hold for any bytes at all: every result
// within its bound, nothing stored past what a call may store, the same
// call twice giving the same answer and the same bytes, and every sector
// lookup and every listing giving what the rules give when followed over the
// input's bytes with nothing remembered.
//
// Speed matters here as much as strength: a 64 KiB input can make every
// track enter one chain of 4,000 records, and each walk the reader makes
// along it costs a few hundred microseconds under the sanitizers. So no
// check asks for a walk it does not need, and the oracles walk a chain once
// for all the lookups of one track.

#include <sanitizer/asan_interface.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "d88/region.h"
#include "tests/reference_walk.h"

// The harness is left out of the coverage that guides the fuzzer: its
// branches only echo the reader's, and tracing its comparisons took a tenth
// of each run.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), \
                             apply_to = function)

namespace {

using ListingEnd = d88::D88Image::ListingEnd;

constexpr unsigned char kGuard = 0xA5;
constexpr int32_t kGuardSize = 64;
constexpr int32_t kRunSize = 0xE000;
constexpr int32_t kIdBufferSize = 4 * 1024;
constexpr int32_t kSectorBufferSize = 8192;
// Records each track is listed with, and the identifications listed of the
// tracks that get no long listing: those of a standard track. Both listings
// take the same walk, which the records listing takes further.
constexpr int32_t kRecordCapacity = 64;
constexpr int32_t kShortIdLength = 4 * 16;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

constexpr int32_t kLargestBuffer = kRunSize + kGuardSize;
// What an untouched stretch of a guarded buffer holds, to be compared with
// in one memcmp.
unsigned char kGuardPattern[kLargestBuffer];

// A buffer of `size` usable bytes followed by guard bytes. Before a call it
// is armed for the bytes the call may store: those hold the guard pattern,
// and under AddressSanitizer every byte past them is poisoned, so that a
// store there, of any value, stops the run at once; without the sanitizer
// the whole buffer is compared instead. Arming puts the pattern back only
// over what the call before was let store, so that no call pays for filling
// the whole buffer.
template <int32_t size>
struct Guarded {
  static constexpr int32_t kTotal = size + kGuardSize;
  static constexpr bool kPoisoned = __has_feature(address_sanitizer);

  alignas(8) unsigned char bytes[kTotal];
  int32_t armed = kTotal;
  int32_t stored = 0;  // how far the last call may have stored

  Guarded() { std::memset(bytes, kGuard, sizeof bytes); }
  void Arm(int32_t room) {
    ASAN_UNPOISON_MEMORY_REGION(bytes + armed,
                                static_cast<size_t>(kTotal - armed));
    std::memset(bytes, kGuard, static_cast<size_t>(stored));
    armed = kPoisoned ? std::clamp(room, 0, size) : kTotal;
    stored = armed;
    ASAN_POISON_MEMORY_REGION(bytes + armed,
                              static_cast<size_t>(kTotal - armed));
  }
  // Whether the armed bytes from `from` on still hold the pattern.
  bool GuardIntact(int32_t from) {
    if (from >= armed) return true;
    if (std::memcmp(bytes + from, kGuardPattern,
                    static_cast<size_t>(armed - from)) != 0) {
      return false;
    }
    stored = from;
    return true;
  }
};

Guarded<kRunSize> runA, runB;
Guarded<kIdBufferSize> idsA, idsB;
Guarded<kSectorBufferSize> sectorA, sectorB;

d88::D88Image image;

// The input as it was written to the image file.
const uint8_t* inputData = nullptr;
size_t inputSize = 0;

// The input is handed to the reader as a file, as a user's image would be:
// one file in memory, made once and rewritten for each input, and opened by
// its /proc name. Making, writing and removing a file on disk per input
// cost more than the checks of a small input do.
int inputFile = -1;
std::string inputPath;

void MakeInputFile() {
  inputFile = memfd_create("d88_fuzz_input", MFD_CLOEXEC);
  Check(inputFile >= 0, "the input file can be made");
  inputPath = "/proc/self/fd/" + std::to_string(inputFile);
  Check(access(inputPath.c_str(), R_OK) == 0,
        "the input file can be opened by its /proc name");
}

void WriteInput(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote =
        pwrite(inputFile, data + done, size - done, static_cast<off_t>(done));
    Check(wrote > 0, "the input file can be written");
    done += static_cast<size_t>(wrote);
  }
  Check(ftruncate(inputFile, static_cast<off_t>(size)) == 0,
        "the input file can be cut to the input's size");
}

// Where `track`'s first header is in the input; false when the reader is
// to find no records there.
bool TrackStartInInput(int32_t track, size_t* start) {
  if (image.GetTrackState(track) != d88::D88Image::TrackState::kPresent) {
    return false;
  }
  *start = static_cast<size_t>(image.GetDiskOffset(image.GetCurrentDisk())) +
           static_cast<size_t>(image.GetTrackOffset(track));
  return true;
}

// What the listing rules list of the track whose first header is at
// `start`, with room for `room` records (fewer than the walk's limit); its
// storage is kept from one listing to the next.
d88test::TrackListing wanted;
ListingEnd ListInInput(size_t start, int32_t room) {
  d88test::WalkTrack(inputData, inputSize, start, room, &wanted);
  switch (wanted.end) {
    case d88test::WalkEnd::kLastByCount:
      return ListingEnd::kLastByCount;
    case d88test::WalkEnd::kEndOfFile:
      return ListingEnd::kEndOfFile;
    case d88test::WalkEnd::kRecordLimit:
      return ListingEnd::kRecordLimit;
    case d88test::WalkEnd::kNoRoom:
      break;
  }
  return ListingEnd::kNoRoom;
}

// The first identifications of each track, as its listing gave them.
unsigned char firstIds[d88::kMaxTracks][16];
int32_t firstIdsLength[d88::kMaxTracks];

// Where the tracks listed so far on the current disk start, and how long
// their listings were.
struct ListedWalk {
  size_t start;
  int32_t length;
};
std::vector<ListedWalk> listedWalks;

// Every listing is compared with what the rules list; the first listing of
// each walk is asked for twice. A track that starts where one listed before
// did is the same walk asked for again. Returns the bytes listed, left in
// idsA.
int32_t CheckSectorIds(int32_t track, int32_t length) {
  size_t start = 0;
  wanted.records.clear();
  bool repeated = false;
  if (TrackStartInInput(track, &start)) {
    ListInInput(start, length > 0 ? length / 4 : 0);
    repeated = std::any_of(
        listedWalks.begin(), listedWalks.end(), [&](const ListedWalk& walk) {
          return walk.start == start && walk.length == length;
        });
    if (!repeated) listedWalks.push_back(ListedWalk{start, length});
  }
  idsA.Arm(length);
  const int32_t got = image.GetSectorIds(track, idsA.bytes, length);
  Check(got >= 0 && got <= (length > 0 ? length : 0),
        "GetSectorIds stays within the length");
  Check(got % 4 == 0, "GetSectorIds stores whole identifications");
  Check(idsA.GuardIntact(got), "GetSectorIds stores nothing past its result");
  bool same = got == 4 * static_cast<int32_t>(wanted.records.size());
  const unsigned char* id = idsA.bytes;
  for (size_t i = 0; same && i < wanted.records.size(); ++i, id += 4) {
    const d88test::WalkedRecord& want = wanted.records[i];
    same = id[0] == want.c && id[1] == want.h && id[2] == want.r &&
           id[3] == want.n;
  }
  Check(same, "GetSectorIds lists what the listing rules list");
  if (repeated) return got;
  // The same call again may store only what the first one did.
  idsB.Arm(got);
  const int32_t again = image.GetSectorIds(track, idsB.bytes, length);
  Check(idsB.GuardIntact(again) && again == got &&
            std::memcmp(idsA.bytes, idsB.bytes, static_cast<size_t>(got)) == 0,
        "GetSectorIds repeats");
  return got;
}

// `want` is what the lookup rules give.
void CheckSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                 int32_t limit, const d88test::SectorAnswer& want) {
  sectorA.Arm(limit);
  const int32_t got = image.ReadSector(track, c, h, r, n, sectorA.bytes, limit);
  Check(got >= 0 && got <= (limit > 0 ? limit : 0),
        "ReadSector stays within the limit");
  Check(sectorA.GuardIntact(got), "ReadSector stores nothing past its result");
  Check(want.delivered == got &&
            (got == 0 || std::memcmp(sectorA.bytes, want.data,
                                     static_cast<size_t>(got)) == 0),
        "ReadSector finds what a walk with nothing remembered finds");
  sectorB.Arm(got);
  const int32_t again =
      image.ReadSector(track, c, h, r, n, sectorB.bytes, limit);
  Check(sectorB.GuardIntact(again) && again == got &&
            std::memcmp(sectorA.bytes, sectorB.bytes,
                        static_cast<size_t>(got)) == 0,
        "ReadSector repeats");
}

// A lookup near the start of its track, answered by a walk of its own.
void CheckSectorNearStart(int32_t track, int32_t c, int32_t h, int32_t r,
                          int32_t n, int32_t limit) {
  size_t start = 0;
  d88test::SectorAnswer want;
  if (TrackStartInInput(track, &start)) {
    want =
        d88test::LookUpSector(inputData, inputSize, start, c, h, r, n, limit);
  }
  CheckSector(track, c, h, r, n, limit, want);
}

// A lookup anywhere on its track, answered from one walk for every R of
// its C, H and N; tracks sharing a start share that walk too. A walk of its
// own per lookup would walk a long chain once for every R.
struct KnownLookups {
  size_t start;
  int32_t c, h, n;
  d88test::SectorsByR lookups;
};
std::vector<KnownLookups> known;  // for the current disk

void CheckSectorAnywhere(int32_t track, int32_t c, int32_t h, int32_t r,
                         int32_t n, int32_t limit) {
  size_t start = 0;
  d88test::SectorAnswer want;
  if (TrackStartInInput(track, &start)) {
    auto walk = std::find_if(known.begin(), known.end(), [&](const auto& k) {
      return k.start == start && k.c == c && k.h == h && k.n == n;
    });
    if (walk == known.end()) {
      known.push_back(KnownLookups{
          start, c, h, n,
          d88test::SectorsByR(inputData, inputSize, start, c, h, n)});
      walk = known.end() - 1;
    }
    want = walk->lookups.LookUp(r, limit);
  }
  CheckSector(track, c, h, r, n, limit, want);
}

// The records listed are the ones the listing rules list, each with what
// its header says and as much of its data as the input holds.
void CheckRecords(int32_t track) {
  size_t start = 0;
  wanted.records.clear();
  ListingEnd wantedEnd = ListingEnd::kAbsent;
  if (TrackStartInInput(track, &start)) {
    wantedEnd = ListInInput(start, kRecordCapacity);
  }
  d88::SectorRecord records[kRecordCapacity + 1];
  std::memset(records, kGuard, sizeof records);
  auto end = ListingEnd::kAbsent;
  const int32_t listed =
      image.GetSectorRecords(track, records, kRecordCapacity, &end);
  Check(listed >= 0 && listed <= kRecordCapacity,
        "GetSectorRecords stays within the capacity");
  // The record after the last one stored still holds nothing but guards.
  Check(std::memcmp(reinterpret_cast<const unsigned char*>(&records[listed]),
                    kGuardPattern, sizeof(d88::SectorRecord)) == 0,
        "GetSectorRecords stores nothing past its result");
  Check(end != ListingEnd::kNoRoom || listed == kRecordCapacity,
        "a listing ends for want of room only when it is full");
  Check(
      listed == static_cast<int32_t>(wanted.records.size()) && end == wantedEnd,
      "GetSectorRecords lists what the listing rules list");
  for (int32_t i = 0; i < listed; ++i) {
    const d88::SectorRecord& record = records[i];
    const d88test::WalkedRecord& want = wanted.records[i];
    Check(record.id.c == want.c && record.id.h == want.h &&
              record.id.r == want.r && record.id.n == want.n &&
              record.sectorCount == want.sectorCount &&
              record.density == want.density &&
              record.deleted == want.deleted && record.status == want.status &&
              record.dataLength == want.dataLength &&
              record.position == static_cast<int64_t>(want.position),
          "each record carries what its header holds");
    Check(
        record.dataAvailable >= 0 && record.dataAvailable <= record.dataLength,
        "no more data is available than the record holds");
    Check(record.dataAvailable == want.dataAvailable,
          "the data available is the data the input holds");
  }
}

void CheckRun(int32_t track, int32_t r, int32_t n, int32_t total) {
  runA.Arm(total);
  d88::D88Image::RunStop stop;
  const int32_t got = image.ReadSectors(track, track / 2, track % 2, r, n,
                                        runA.bytes, total, &stop);
  Check((stop.failure == d88::D88Image::ReadFailure::kNone) ==
            (got == (total > 0 ? total : 0)),
        "a run says why it stopped exactly when it stopped short");
  Check(stop.arrived >= 0 && (stop.arrived == 0 || got + stop.arrived < total),
        "the sector that fell short delivered less than was asked");
  Check(got >= 0 && got <= (total > 0 ? total : 0),
        "ReadSectors stays within the total");
  if (n >= 0 && n <= d88::kMaxSizeCode) {
    Check(got == total || got % (128 << n) == 0,
          "ReadSectors counts only whole sectors");
  }
  // The sector that fell short may have stored up to one chunk past the
  // result, never more.
  const int32_t slack = n >= 0 && n <= d88::kMaxSizeCode ? (128 << n) : 0;
  const auto reach = [&](int32_t result) {
    return std::max(result, std::min(result + slack, total));
  };
  Check(runA.GuardIntact(reach(got)),
        "ReadSectors stores nothing past the sector that fell short");
  // The same call again may store only what the first one did, and its
  // trail holds each chunk read and the sector that fell short.
  runB.Arm(reach(got));
  static d88::D88Image::RunSector trailed[kRunSize / 128 + 1];
  d88::D88Image::RunTrail trail{trailed, kRunSize / 128 + 1, -1};
  const int32_t again = image.ReadSectors(track, track / 2, track % 2, r, n,
                                          runB.bytes, total, nullptr, &trail);
  Check(runB.GuardIntact(reach(again)) && again == got &&
            std::memcmp(runA.bytes, runB.bytes, static_cast<size_t>(got)) == 0,
        "ReadSectors repeats");
  if (slack > 0 && total <= kRunSize) {
    int64_t bytes = 0;
    for (int32_t i = 0; i < trail.count; ++i) bytes += trailed[i].bytes;
    Check(trail.count == (got + slack - 1) / slack + (stop.arrived > 0) &&
              bytes == got + stop.arrived,
          "the trail holds each sector read and what arrived of the last");
  }
}

// Each region of disk 0 as d88cut and d88info account for it: the outcome
// ReadRegion gives, and an account that holds together.
void CheckAccounts() {
  static d88::RegionAccount account;
  for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
       ++entry) {
    runA.Arm(entry->size);
    runB.Arm(entry->size);
    const d88::RegionOutcome plain =
        d88::ReadRegion(image, entry->track, entry->sector,
                        d88::kRegionSizeCode, entry->size, runB.bytes);
    const bool accounted = d88::AccountRegion(
        image, entry->track, entry->sector, d88::kRegionSizeCode, entry->size,
        runA.bytes, &account);
    Check(accounted, "a regular file is accounted for");
    Check(account.outcome.status == plain.status &&
              account.outcome.fromImage == plain.fromImage &&
              account.outcome.stop.failure == plain.stop.failure &&
              std::memcmp(runA.bytes, runB.bytes,
                          static_cast<size_t>(entry->size)) == 0,
          "the account reads what ReadRegion reads");
    int32_t flagged = 0;
    for (int32_t i = 0; i < account.sectorCount; ++i) {
      const d88::RegionSector& sector = account.sectors[i];
      Check(sector.record >= 0 && sector.record < d88::kMaxTrackRecords &&
                sector.bytes > 0 && sector.bytes <= 256,
            "each sector read has its record and bytes");
      flagged += sector.flags != 0;
    }
    Check(flagged == account.flagged && account.damaged <= flagged,
          "the flagged are counted");
    for (int32_t i = 1; i < account.passedOverCount; ++i) {
      Check(account.passedOver[i].track > account.passedOver[i - 1].track,
            "each track passed over is told once, in order");
    }
  }
}

// The tracks runs start on.
bool IsRunTrack(int32_t track) {
  return track == 0 || track == 10 || track == 24 || track == 163;
}

// Lookups one after another on a track, as a run makes them, then back over
// them and for an R no record may carry: each takes up what the ones before
// it remembered.
void SweepTrack(int32_t track) {
  for (int32_t r = 0; r <= 17; ++r) {
    CheckSectorAnywhere(track, track / 2, track % 2, r, 1, 256);
  }
  for (int32_t r = 17; r >= 0; r -= 3) {
    CheckSectorAnywhere(track, track / 2, track % 2, r, 1, 256);
  }
  CheckSectorAnywhere(track, track / 2, track % 2, 256, 1, 256);
}

// Runs of 256-byte sectors from R = 1, short, of three tracks and of a
// region's length.
void RunFromFirstSector(int32_t track) {
  static const int32_t kTotals[] = {300, 0x3000, kRunSize};
  for (int32_t total : kTotals) CheckRun(track, 1, 1, total);
}

// Runs under sector ranges other than 1-16, from R = `n` for size code 0 and
// from R = 1 otherwise as d88cut makes them. A range changes no walk.
void RunUnderOtherRanges(int32_t track, int32_t n, int32_t total) {
  static const int32_t kRanges[][2] = {{0, 255}, {5, 2}, {1, 4}};
  for (const auto& range : kRanges) {
    image.SetSectorRange(range[0], range[1]);
    CheckRun(track, n == 0 ? range[0] : 1, n, total);
  }
  image.SetSectorRange(1, 16);
}

// `otherRanges`: runs under other sector ranges too.
void ExerciseDisk(bool otherRanges) {
  Check(image.GetWriteProtect() >= 0 && image.GetWriteProtect() <= 255,
        "the write-protect flag is a byte");
  known.clear();
  listedWalks.clear();
  // Every track is listed, the ones the runs below start on as far as the
  // buffer takes, the others as far as their records are listed. On a long
  // chain each long listing walks a thousand records twice, and the other
  // tracks, listed as far, would make that most of the fuzzer's time.
  for (int32_t track = -1; track <= d88::kMaxTracks; ++track) {
    const int32_t listed = CheckSectorIds(
        track, IsRunTrack(track) ? kIdBufferSize : kShortIdLength);
    if (track >= 0 && track < d88::kMaxTracks) {
      firstIdsLength[track] = std::min(listed, 16);
      std::memcpy(firstIds[track], idsA.bytes,
                  static_cast<size_t>(firstIdsLength[track]));
    }
    CheckRecords(track);
    const auto state = image.GetTrackState(track);
    const int32_t entry = image.GetTrackOffset(track);
    Check((state == d88::D88Image::TrackState::kAbsent) == (entry == 0),
          "only an entry of 0 (or no track at all) is plain absent");
    Check(state != d88::D88Image::TrackState::kPastDisk ||
              entry > image.GetDiskSize(),
          "a track past the disk has an entry past the disk's size");
  }
  static const int32_t kTinyLengths[] = {-4, 0, 3, 4, 7, 8};
  for (int32_t length : kTinyLengths) CheckSectorIds(10, length);

  // The first identifications each track lists, read with a small limit
  // and with room for the whole sector. A damaged count can make every
  // lookup scan to the end of the file, so the numbers here are kept small
  // enough for the fuzzer to stay fast. An identification listed twice is
  // the same lookup: the first of them in stored order is read both times.
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    const unsigned char* ids = firstIds[track];
    for (int32_t i = 0; i < firstIdsLength[track]; i += 4) {
      bool before = false;
      for (int32_t j = 0; j < i && !before; j += 4) {
        before = std::memcmp(ids + i, ids + j, 4) == 0;
      }
      if (before) continue;
      const int32_t n = ids[i + 3];
      CheckSectorNearStart(track, ids[i], ids[i + 1], ids[i + 2], n, 1);
      CheckSectorNearStart(track, ids[i], ids[i + 1], ids[i + 2], n,
                           n <= 6 ? (128 << n) : kSectorBufferSize);
    }
  }
  // Lookups, and runs, that take up one walk are asked in a row: a lookup
  // of another C, H or N, or of another track's start, walks afresh, and
  // along a long chain that is thousands of headers each time.
  CheckSectorAnywhere(10, 5, 0, 1, 1, -1);
  CheckSectorAnywhere(10, 5, 0, 1, 1, 0);
  SweepTrack(10);
  RunFromFirstSector(10);
  if (otherRanges) RunUnderOtherRanges(10, 1, kRunSize);
  SweepTrack(11);
  SweepTrack(24);
  RunFromFirstSector(24);
  // A cylinder no record may carry.
  for (int32_t track : {10, 24, 11}) {
    CheckSectorAnywhere(track, 300, track % 2, 1, 1, 256);
  }
  RunFromFirstSector(0);
  RunFromFirstSector(163);
  for (int32_t track : {0, 10, 24, 163}) {
    CheckRun(track, 2, 0, 1024);
    if (otherRanges && track == 24) RunUnderOtherRanges(24, 0, 0x3000);
    CheckRun(track, 1, 23, 4096);
  }
  CheckRun(10, 1, 1, 0);
  CheckRun(10, 1, 1, -1);
  CheckRun(10, 1, 24, 256);
  CheckRun(10, 1, -1, 256);
  CheckRun(10, 1, 24, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::memset(kGuardPattern, kGuard, sizeof kGuardPattern);
  MakeInputFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  inputData = data;
  inputSize = size;
  Check(image.Open(inputPath.c_str()), "Open takes any regular file");
  const int32_t disks = image.GetDiskCount();
  Check(disks >= 0 && disks <= d88::kMaxDisks, "the disk count is bounded");

  static const int32_t kOutside[] = {-1, INT32_MIN, d88::kMaxDisks, INT32_MAX};
  for (int32_t index : kOutside) {
    Check(!image.SelectDisk(index), "an index outside the image is refused");
    Check(image.GetCurrentDisk() == -1 && image.GetMediaType() == -1 &&
              image.GetDiskName()[0] == '\0',
          "a refused index leaves no current disk");
    unsigned char ids[16];
    Check(image.GetSectorIds(10, ids, sizeof ids) == 0,
          "no current disk lists nothing");
  }
  Check(!image.SelectDisk(disks), "the index past the last disk is refused");

  for (int32_t index = 0; index < disks && index < 2; ++index) {
    Check(image.SelectDisk(index), "each disk Open found can be selected");
    Check(image.GetCurrentDisk() == index, "the selected disk is current");
    Check(image.GetDiskOffset(index) >= 0,
          "a disk begins inside the addressable file");
    Check(image.GetMediaType() >= 0 && image.GetMediaType() <= 255,
          "the media type is a byte");
    Check(std::strlen(image.GetDiskName()) <= d88::kDiskNameSize,
          "the name fits");
    image.SetSectorRange(1, 16);
    ExerciseDisk(index == 0);
    if (index == 0) CheckAccounts();
  }

  Check(image.Open(nullptr), "closing succeeds");
  Check(image.GetDiskCount() == 0, "a closed image has no disks");
  unsigned char ids[16];
  Check(image.GetSectorIds(10, ids, sizeof ids) == 0 &&
            image.ReadSector(10, 5, 0, 1, 1, ids, sizeof ids) == 0,
        "a closed image reads nothing");
  return 0;
}

#pragma clang attribute pop
