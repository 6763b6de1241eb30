// The plain program d88cut's standard cut is timed against in make bench
// (bench/run): it writes the same PROG and MUSMOD from the standard image the
// simplest way there is, with the reads and durable writes d88cut makes and
// nothing else, so that whatever d88cut spends beyond it is overhead.
//
//   yardstick IMAGE
//
// It trusts the image to be laid out as `make_sample --sequential` writes
// it: every track 16 records of 256 data bytes, sectors 1 to 16 in order, so
// it takes data bytes in stored order and looks nothing up. Reads are still
// kept inside the image and the tracks inside disk 0, so that an image too
// short or with its tracks elsewhere is refused rather than read past.

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// d88cut's stream reads this much at a time; the same windows keep the two
// programs' reads alike.
constexpr int64_t kWindowSize = int64_t{64} * 1024;
constexpr int64_t kDiskHeaderSize = 688;
constexpr int64_t kDiskSizeOffset = 0x1C;
constexpr int64_t kTrackTableOffset = 0x20;
constexpr int64_t kSectorHeaderSize = 16;
constexpr int64_t kSectorSize = 256;
constexpr int64_t kSectorsPerTrack = 16;
constexpr int64_t kRecordSize = kSectorHeaderSize + kSectorSize;
constexpr int64_t kTrackSize = kSectorsPerTrack * kRecordSize;

struct Region {
  const char* name;
  int firstTrack;
  int64_t size;
};
constexpr int64_t kLargestRegion = 57344;
constexpr Region kRegions[] = {{"PROG", 10, kLargestRegion},
                               {"MUSMOD", 24, 12288}};

const char* imagePath = nullptr;
int imageFd = -1;
unsigned char window[kWindowSize];
int64_t windowStart = 0;
int64_t windowLength = 0;
unsigned char header[kDiskHeaderSize];
unsigned char regionBytes[kLargestRegion];

constexpr char kWrongShape[] = "not laid out as the standard image";

bool Fail(const char* what, const char* why) {
  std::fprintf(stderr, "yardstick: %s: %s\n", what, why);
  return false;
}

// Copies `count` bytes at `offset`; a byte outside the window held brings in
// the window that starts at it.
bool CopyFromImage(int64_t offset, int64_t count, unsigned char* out) {
  while (count > 0) {
    if (offset < windowStart || offset >= windowStart + windowLength) {
      windowStart = offset;
      windowLength = 0;
      while (windowLength < kWindowSize) {
        const ssize_t got =
            pread(imageFd, window + windowLength,
                  static_cast<size_t>(kWindowSize - windowLength),
                  static_cast<off_t>(offset + windowLength));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(imagePath, std::strerror(errno));
        if (got == 0) break;
        windowLength += got;
      }
      if (windowLength == 0) return Fail(imagePath, kWrongShape);
    }
    const int64_t held = windowStart + windowLength - offset;
    const int64_t take = held < count ? held : count;
    std::memcpy(out, window + (offset - windowStart),
                static_cast<size_t>(take));
    out += take;
    offset += take;
    count -= take;
  }
  return true;
}

int64_t ReadLittleEndian32(const unsigned char* bytes) {
  return static_cast<int64_t>(static_cast<uint32_t>(bytes[0]) |
                              static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 |
                              static_cast<uint32_t>(bytes[3]) << 24);
}

// No lookup by identification: the standard image stores sectors 1 to 16 in
// order, so the data of its records in stored order is the region.
bool GatherRegion(const Region& region) {
  const int64_t diskSize = ReadLittleEndian32(header + kDiskSizeOffset);
  for (int64_t done = 0; done < region.size; done += kSectorSize) {
    const int64_t record = done / kSectorSize;
    const int64_t track = region.firstTrack + record / kSectorsPerTrack;
    const int64_t start =
        ReadLittleEndian32(header + kTrackTableOffset + 4 * track);
    if (start < kDiskHeaderSize || start + kTrackSize > diskSize) {
      return Fail(imagePath, kWrongShape);
    }
    const int64_t data =
        start + kSectorHeaderSize + record % kSectorsPerTrack * kRecordSize;
    if (!CopyFromImage(data, kSectorSize, regionBytes + done)) return false;
  }
  return true;
}

// Written beside `name` and renamed over it once on disk, so that a crash
// leaves either the old file or the whole new one. 0666 leaves the mode to
// the umask, as for any file a user's program creates.
bool WriteDurably(const char* name, const unsigned char* data, int64_t size) {
  // The clock only varies the names; the exclusive create makes a clash
  // harmless.
  timespec now = {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return Fail(name, std::strerror(errno));
  }
  char temporary[64];
  int fd = -1;
  for (long attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::snprintf(temporary, sizeof temporary, ".%s.%06lx", name,
                  (now.tv_nsec + attempt) & 0xFFFFFF);
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(name, std::strerror(errno));
  int error = 0;
  for (int64_t done = 0; error == 0 && done < size;) {
    const ssize_t wrote =
        write(fd, data + done, static_cast<size_t>(size - done));
    if (wrote < 0 && errno != EINTR) error = errno;
    if (wrote > 0) done += wrote;
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary, name) != 0) error = errno;
  if (error == 0) return true;
  Fail(name, std::strerror(error));
  if (unlink(temporary) != 0) Fail(temporary, std::strerror(errno));
  return false;
}

bool CutStandardRegions() {
  imageFd = open(imagePath, O_RDONLY | O_CLOEXEC);
  if (imageFd < 0) return Fail(imagePath, std::strerror(errno));
  if (!CopyFromImage(0, kDiskHeaderSize, header)) return false;
  for (const Region& region : kRegions) {
    if (!GatherRegion(region)) return false;
    std::printf("cutting ... %s\n", region.name);
    if (!WriteDurably(region.name, regionBytes, region.size)) return false;
  }
  if (close(imageFd) != 0) return Fail(imagePath, std::strerror(errno));
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ||
      std::fclose(stdout) != 0) {
    return Fail("standard output", std::strerror(errno));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s IMAGE\n", argv[0]);
    return 1;
  }
  imagePath = argv[1];
  return CutStandardRegions() ? 0 : 1;
}
