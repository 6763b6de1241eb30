// Treats its input as an image file and drives D88Image the way d88cut does,
// and further, checking what must hold for any bytes at all: every result
// within its bound, nothing stored past what a call may store, the same
// call twice giving the same answer and the same bytes, and every sector
// lookup giving what the lookup rules give when followed over the input's
// bytes with nothing remembered.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "d88/d88_image.h"
#include "tests/image_builder.h"

namespace {

constexpr unsigned char kGuard = 0xA5;
constexpr int32_t kGuardSize = 64;
constexpr int32_t kRunSize = 0xE000;
constexpr int32_t kIdBufferSize = 4 * 1024;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

constexpr int32_t kLargestBuffer = kRunSize + kGuardSize;
// What an untouched stretch of a guarded buffer holds; a comparison with it
// is one memcmp, where a loop over the bytes would be traced byte by byte.
unsigned char kGuardPattern[kLargestBuffer];

// A buffer of `size` usable bytes followed by guard bytes.
template <int32_t size>
struct Guarded {
  unsigned char bytes[size + kGuardSize];

  void Fill(unsigned char value) { std::memset(bytes, value, sizeof bytes); }
  bool GuardIntact(int32_t from) const {
    return std::memcmp(bytes + from, kGuardPattern,
                       static_cast<size_t>(size + kGuardSize - from)) == 0;
  }
};

Guarded<kRunSize> runA, runB;
Guarded<kIdBufferSize> idsA, idsB;
Guarded<8192> sectorA, sectorB;

d88::D88Image image;

// The input as it was written to the image file.
const uint8_t* inputData = nullptr;
size_t inputSize = 0;

// The input is handed to the reader as a file, as a user's image would be.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* directory = getenv("TMPDIR");
    std::string name =
        std::string(directory != nullptr && *directory ? directory : "/tmp") +
        "/d88_fuzz_" + std::to_string(getpid()) + ".d88";
    return name;
  }();
  return path;
}

void WriteInput(const uint8_t* data, size_t size) {
  const int fd =
      open(InputPath().c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "the input file can be created");
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd, data + done, size - done);
    Check(wrote > 0, "the input file can be written");
    done += static_cast<size_t>(wrote);
  }
  close(fd);
}

void CheckSectorIds(int32_t track, int32_t length) {
  idsA.Fill(kGuard);
  const int32_t got = image.GetSectorIds(track, idsA.bytes, length);
  Check(got >= 0 && got <= (length > 0 ? length : 0),
        "GetSectorIds stays within the length");
  Check(got % 4 == 0, "GetSectorIds stores whole identifications");
  Check(idsA.GuardIntact(got), "GetSectorIds stores nothing past its result");
  idsB.Fill(kGuard);
  Check(image.GetSectorIds(track, idsB.bytes, length) == got &&
            std::memcmp(idsA.bytes, idsB.bytes, sizeof idsA.bytes) == 0,
        "GetSectorIds repeats");
}

void CheckSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                 int32_t limit) {
  sectorA.Fill(kGuard);
  const int32_t got = image.ReadSector(track, c, h, r, n, sectorA.bytes, limit);
  Check(got >= 0 && got <= (limit > 0 ? limit : 0),
        "ReadSector stays within the limit");
  Check(sectorA.GuardIntact(got), "ReadSector stores nothing past its result");
  // What the lookup rules give, walked over the input's bytes.
  int32_t want = 0;
  const uint8_t* expected = nullptr;
  if (image.GetTrackState(track) == d88::D88Image::TrackState::kPresent) {
    const size_t start =
        static_cast<size_t>(image.GetDiskOffset(image.GetCurrentDisk())) +
        static_cast<size_t>(image.GetTrackOffset(track));
    want = d88test::ReferenceSector(inputData, inputSize, start, c, h, r, n,
                                    limit, &expected);
  }
  Check(want == got && (got == 0 || std::memcmp(sectorA.bytes, expected,
                                                static_cast<size_t>(got)) == 0),
        "ReadSector finds what a walk with nothing remembered finds");
  sectorB.Fill(kGuard);
  Check(
      image.ReadSector(track, c, h, r, n, sectorB.bytes, limit) == got &&
          std::memcmp(sectorA.bytes, sectorB.bytes, sizeof sectorA.bytes) == 0,
      "ReadSector repeats");
}

// The records listed agree with the identifications listed, and each says
// no more data arrived than it claims.
void CheckRecords(int32_t track) {
  constexpr int32_t kCapacity = 64;
  d88::SectorRecord records[kCapacity + 1];
  std::memset(records, kGuard, sizeof records);
  auto end = d88::D88Image::ListingEnd::kAbsent;
  const int32_t listed =
      image.GetSectorRecords(track, records, kCapacity, &end);
  Check(listed >= 0 && listed <= kCapacity,
        "GetSectorRecords stays within the capacity");
  // The record after the last one stored still holds nothing but guards.
  Check(std::memcmp(reinterpret_cast<const unsigned char*>(&records[listed]),
                    kGuardPattern, sizeof(d88::SectorRecord)) == 0,
        "GetSectorRecords stores nothing past its result");
  Check(end != d88::D88Image::ListingEnd::kNoRoom || listed == kCapacity,
        "a listing ends for want of room only when it is full");
  unsigned char ids[4 * kCapacity];
  Check(image.GetSectorIds(track, ids, sizeof ids) == 4 * listed,
        "records and identifications list the same sectors");
  const unsigned char* id = ids;
  for (int32_t i = 0; i < listed; ++i, id += 4) {
    const d88::SectorRecord& record = records[i];
    Check(record.id.c == id[0] && record.id.h == id[1] &&
              record.id.r == id[2] && record.id.n == id[3],
          "each record carries the identification listed for it");
    Check(
        record.dataAvailable >= 0 && record.dataAvailable <= record.dataLength,
        "no more data is available than the record holds");
  }
}

void CheckRun(int32_t track, int32_t r, int32_t n, int32_t total) {
  runA.Fill(kGuard);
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
  const int32_t reach = got + slack < total ? got + slack : total;
  Check(runA.GuardIntact(reach > got ? reach : got),
        "ReadSectors stores nothing past the sector that fell short");
  runB.Fill(kGuard);
  Check(image.ReadSectors(track, track / 2, track % 2, r, n, runB.bytes,
                          total) == got &&
            std::memcmp(runA.bytes, runB.bytes, static_cast<size_t>(got)) == 0,
        "ReadSectors repeats");
}

void ExerciseDisk() {
  Check(image.GetWriteProtect() >= 0 && image.GetWriteProtect() <= 255,
        "the write-protect flag is a byte");
  for (int32_t track = -1; track <= d88::kMaxTracks; ++track) {
    CheckSectorIds(track, kIdBufferSize);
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
  // enough for the fuzzer to stay fast.
  for (int32_t track = 0; track < d88::kMaxTracks; ++track) {
    unsigned char ids[4 * 4];
    const int32_t listed = image.GetSectorIds(track, ids, sizeof ids);
    for (int32_t i = 0; i < listed; i += 4) {
      const int32_t n = ids[i + 3];
      CheckSector(track, ids[i], ids[i + 1], ids[i + 2], n, 1);
      CheckSector(track, ids[i], ids[i + 1], ids[i + 2], n,
                  n <= 6 ? (128 << n) : 8192);
    }
  }
  CheckSector(10, 5, 0, 1, 1, -1);
  CheckSector(10, 5, 0, 1, 1, 0);
  // Lookups one after another on a track, as a run makes them, then back
  // over them and for identifications no record may carry: each takes up
  // what the ones before it remembered.
  static const int32_t kLookupTracks[] = {10, 11, 24};
  for (int32_t track : kLookupTracks) {
    for (int32_t r = 0; r <= 17; ++r) {
      CheckSector(track, track / 2, track % 2, r, 1, 256);
    }
    for (int32_t r = 17; r >= 0; r -= 3) {
      CheckSector(track, track / 2, track % 2, r, 1, 256);
    }
    CheckSector(track, 300, track % 2, 1, 1, 256);
    CheckSector(track, track / 2, track % 2, 256, 1, 256);
  }

  static const int32_t kRunTracks[] = {0, 10, 24, 163};
  static const int32_t kTotals[] = {300, 0x3000, kRunSize};
  for (int32_t track : kRunTracks) {
    for (int32_t total : kTotals) CheckRun(track, 1, 1, total);
    CheckRun(track, 2, 0, 1024);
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  inputData = data;
  inputSize = size;
  Check(image.Open(InputPath().c_str()), "Open takes any regular file");
  // The open file outlives its name, and libFuzzer ends without running
  // exit handlers, so the name goes at once.
  unlink(InputPath().c_str());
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
    ExerciseDisk();
    if (index == 0) {
      static const int32_t kRanges[][2] = {{1, 4}, {0, 255}, {5, 2}};
      for (const auto& range : kRanges) {
        image.SetSectorRange(range[0], range[1]);
        CheckRun(10, 1, 1, kRunSize);
        CheckRun(24, range[0], 0, 0x3000);
      }
    }
  }

  Check(image.Open(nullptr), "closing succeeds");
  Check(image.GetDiskCount() == 0, "a closed image has no disks");
  unsigned char ids[16];
  Check(image.GetSectorIds(10, ids, sizeof ids) == 0 &&
            image.ReadSector(10, 5, 0, 1, 1, ids, sizeof ids) == 0,
        "a closed image reads nothing");
  return 0;
}
