#include "tool/d88cut.h"

#include <cstdio>
#include <cstring>

#include "tool/output_file.h"
#include "tool/standard_streams.h"

namespace d88cut {
namespace {

constexpr char kDefaultProgramName[] = "d88cut";

// Keeps standard output ahead of what goes to standard error, so that a
// combined log reads in the order things happened.
void FlushOutputBeforeError() { FlushStandardOutput(); }

// Writes `size` bytes of `data` to `name`, never over the image; reports and
// returns false on any failure.
bool WriteRegionFile(const char* name, const unsigned char* data,
                     int32_t size) {
  const int error = WriteOutputFile(name, data, size, image);
  if (error == 0) return true;
  FlushOutputBeforeError();
  if (error == kOutputIsImage) {
    std::fprintf(stderr, "%s: cannot write: it is the image being read\n",
                 name);
  } else {
    std::fprintf(stderr, "%s: cannot write: %s\n", name, std::strerror(error));
  }
  return false;
}

// Reads the run into TransferBuffer, cleared first over `wanted` bytes, and
// counts the bytes that came from the image: the sectors read in full, then
// what arrived of the sector that fell short. 0 when not even the first
// sector was read in full.
int32_t ReadRun(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                int32_t wanted, d88::D88Image::RunStop* stop) {
  d88::D88Image::RunStop ignored;
  if (stop == nullptr) stop = &ignored;
  // A region read only in part must show zeros, never an earlier region's
  // bytes, past what came from the image.
  std::memset(TransferBuffer, 0, static_cast<size_t>(wanted));
  const int32_t full =
      image.ReadSectors(track, c, h, r, n, TransferBuffer, wanted, stop);
  // What arrived of the sector that fell short lies right after the full
  // sectors, and is less than one sector, so it always fits in `wanted`.
  if (full == 0) {
    // A region that cannot even start is not cut; its buffer is all zeros,
    // as a count of 0 says.
    std::memset(TransferBuffer, 0, static_cast<size_t>(stop->arrived));
    return 0;
  }
  return full + stop->arrived;
}

}  // namespace

// "ファイルをオープンできません.\n" in Shift_JIS, spelled out byte by byte so
// that neither the source encoding nor the locale can change it.
const char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
static_assert(sizeof(kOpenFailureMessage) == 30 + 1,
              "the open-failure message is 30 bytes");

const RegionEntry RegionTable[] = {
    {10, 1, 0xE000, "PROG"},
    {24, 1, 0x3000, "MUSMOD"},
    {0, 0, 0, ""},
};

d88::D88Image image;

unsigned char TransferBuffer[kTransferBufferSize];

int32_t CutRegion(const char* name, int32_t track, int32_t c, int32_t h,
                  int32_t r, int32_t n, int32_t offset, int32_t size) {
  if (offset < 0 || size < 0 || offset > kTransferBufferSize - size) return 0;
  const int32_t wanted = offset + size;
  const int32_t got = ReadRun(track, c, h, r, n, wanted, nullptr);
  if (got == 0) return 0;

  std::printf("cutting ... %s\n", name);
  if (!WriteRegionFile(name, TransferBuffer + offset, size)) return -1;
  if (got < wanted) {
    FlushOutputBeforeError();
    std::fprintf(stderr,
                 "%s: only %d of %d bytes could be read; the rest is filled "
                 "with zeros\n",
                 name, got, size);
  }
  return size;
}

int32_t ReadRegion(const RegionEntry& entry, d88::D88Image::RunStop* stop) {
  if (entry.size < 0 || entry.size > kTransferBufferSize) return 0;
  return ReadRun(entry.track, entry.track / 2, entry.track % 2, entry.sector,
                 kRegionSizeCode, entry.size, stop);
}

bool PrepareImage(const char* path) {
  if (!image.Open(path)) return false;
  // With no disk the selection fails and every read after it finds nothing,
  // which is the quiet, successful run that an image without disks gets.
  image.SelectDisk(0);
  image.SetSectorRange(1, 16);
  return true;
}

bool CutRegions(const RegionEntry* table) {
  bool written = true;
  for (const RegionEntry* entry = table; entry->track != 0; ++entry) {
    // The name is copied, never used as a format: a '%' in it stays a '%'.
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s", entry->name);
    if (CutRegion(path, entry->track, entry->track / 2, entry->track % 2,
                  entry->sector, kRegionSizeCode, 0, entry->size) < 0) {
      written = false;
    }
  }
  return written;
}

int RunD88Cut(int argc, char** argv) {
  if (argc != 2) {
    // An empty argument vector reaches Linux programs as one empty name.
    const char* program = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0'
                              ? argv[0]
                              : kDefaultProgramName;
    std::fprintf(stderr, "Usage: %s [d88file]\n", program);
    return 1;
  }
  if (!PrepareImage(argv[1])) {
    std::fprintf(stderr, "%s", kOpenFailureMessage);
    return 1;
  }
  return CutRegions(RegionTable) ? 0 : 1;
}

}  // namespace d88cut
