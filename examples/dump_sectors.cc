// dump_sectors: prints a run of sectors of a D88 image in hex; a small
// program of a user of the d88 library.
//
//   dump_sectors IMAGE TRACK [SECTOR [COUNT]]
//
// Reads COUNT sectors of 256 bytes (default 1) from disk 0, starting at
// SECTOR (1-16, default 1) of TRACK (0-163) and going on as ReadSectors
// does: to sector 16, then the other side, then the next cylinder. Prints 16
// bytes a line, each line starting with its offset in the run. Exit status
// 0 when every sector was read and printed, 1 otherwise.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88/d88_image.h"

namespace {

constexpr int32_t kSizeCode = 1;  // 256-byte sectors
constexpr int32_t kSectorSize = 128 << kSizeCode;
constexpr int32_t kMaxCount = 64;

unsigned char run[kMaxCount * kSectorSize];

// Reads a whole decimal number from `low` to `high` into `value`.
bool ParseNumber(const char* text, int32_t low, int32_t high, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || number < low ||
      number > high) {
    return false;
  }
  *value = static_cast<int32_t>(number);
  return true;
}

const char* DescribeFailure(d88::D88Image::ReadFailure failure) {
  switch (failure) {
    case d88::D88Image::ReadFailure::kNone:
      break;
    case d88::D88Image::ReadFailure::kTrackAbsent:
      return "the track is absent";
    case d88::D88Image::ReadFailure::kNotFound:
      return "no such sector on the track";
    case d88::D88Image::ReadFailure::kShortData:
      return "its data is shorter than 256 bytes";
    case d88::D88Image::ReadFailure::kEndOfFile:
      return "the file ends first";
    case d88::D88Image::ReadFailure::kReadError:
      return "a read of the image failed";
  }
  return "read";
}

void PrintHex(const unsigned char* bytes, int32_t length) {
  for (int32_t line = 0; line < length; line += 16) {
    std::printf("%08x ", static_cast<unsigned>(line));
    for (int32_t i = line; i < line + 16 && i < length; ++i) {
      std::printf(" %02x", bytes[i]);
    }
    std::printf("\n");
  }
}

// Takes TRACK, SECTOR and COUNT from the command line; false, with the
// usage printed, when they are not all there and in range.
bool ParseArguments(int argc, char** argv, int32_t* track, int32_t* sector,
                    int32_t* count) {
  if (argc >= 3 && argc <= 5 &&
      ParseNumber(argv[2], 0, d88::kMaxTracks - 1, track) &&
      (argc <= 3 || ParseNumber(argv[3], 1, 16, sector)) &&
      (argc <= 4 || ParseNumber(argv[4], 1, kMaxCount, count))) {
    return true;
  }
  std::fprintf(stderr,
               "Usage: dump_sectors IMAGE TRACK [SECTOR [COUNT]]\n"
               "  TRACK 0-163, SECTOR 1-16, COUNT 1-%d\n",
               kMaxCount);
  return false;
}

// Says where and why a run of `count` sectors stopped after `read` bytes.
void ReportStop(const char* path, int32_t read, int32_t count,
                const d88::D88Image::RunStop& stop) {
  std::fprintf(stderr,
               "%s: %d of %d sectors read; track %d (C %d, H %d, R %d, "
               "N %d): %s\n",
               path, read / kSectorSize, count, stop.track, stop.id.c,
               stop.id.h, stop.id.r, stop.id.n, DescribeFailure(stop.failure));
}

}  // namespace

int main(int argc, char** argv) {
  int32_t track = 0;
  int32_t sector = 1;
  int32_t count = 1;
  if (!ParseArguments(argc, argv, &track, &sector, &count)) return 1;
  const char* path = argv[1];
  // The image object is small; it takes what it needs to read the file
  // while the file is open.
  d88::D88Image image;
  if (!image.Open(path)) {
    std::fprintf(stderr, "%s: cannot open the image\n", path);
    return 1;
  }
  if (!image.SelectDisk(0)) {
    std::fprintf(stderr, "%s: the image holds no disk\n", path);
    return 1;
  }
  image.SetSectorRange(1, 16);

  const int32_t total = count * kSectorSize;
  d88::D88Image::RunStop stop{};
  const int32_t read = image.ReadSectors(track, track / 2, track % 2, sector,
                                         kSizeCode, run, total, &stop);
  // A failed read says nothing about the image: the reason is the system's.
  if (stop.failure == d88::D88Image::ReadFailure::kReadError) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path,
                 std::strerror(image.GetReadError()));
    return 1;
  }
  image.Open(nullptr);
  // Only the sectors read in full are printed.
  PrintHex(run, read);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "standard output: cannot write: %s\n",
                 std::strerror(errno));
    return 1;
  }
  if (read < total) {
    ReportStop(path, read, count, stop);
    return 1;
  }
  return 0;
}
