// Writes the crafted images that once made d88cut and d88info slow, for
// bench/run: long chains of sector records that lookups of many tracks walk
// along. Data of zeros is left as holes, so the large ones stay sparse
// where they can.
//
//   make_slow_image KIND PATH
//
// KIND is one of
//   shared-chain    tracks 10 to 26 all point at one chain of 32,000 records
//                   of 65,535 data bytes that match nothing, followed by
//                   every sector of those tracks (about 2 GiB, sparse);
//   entered-chain   the same, each track entering the chain at a record of
//                   its own;
//   endless-chain   tracks 10 to 26 at one chain of 16 M records of no data
//                   whose counts never end a walk, then the sectors (256 MiB);
//   all-tracks      all 164 tracks at one 2 GiB chain of 16-byte records whose
//                   counts never end a walk;
//   many-disks      64 disks of 32 MiB, every track of each entering its
//                   disk's chain of 16-byte records at a record of its own.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace {

constexpr int64_t kHeader = 688;
constexpr int64_t kRecordHeader = 16;

// Writes bytes at positions in increasing order, gathering those that follow
// one another into large writes and leaving holes elsewhere.
class SparseWriter {
 public:
  explicit SparseWriter(int fd) : fd(fd) {}
  ~SparseWriter() { Flush(); }

  void Put(int64_t at, const uint8_t* bytes, size_t count) {
    if (at != pendingAt + static_cast<int64_t>(pending.size()) ||
        pending.size() + count > kBatch) {
      Flush();
      pendingAt = at;
    }
    pending.insert(pending.end(), bytes, bytes + count);
  }

  void Flush() {
    if (pending.empty()) return;
    if (pwrite(fd, pending.data(), pending.size(),
               static_cast<off_t>(pendingAt)) !=
        static_cast<ssize_t>(pending.size())) {
      std::perror("write");
      _exit(1);
    }
    pending.clear();
  }

 private:
  static constexpr size_t kBatch = 1 << 20;
  int fd;
  int64_t pendingAt = 0;
  std::vector<uint8_t> pending;
};

void PutLE(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> 8 * i);
}

// A record header; `count` is the sector count, `length` the data length.
void PutRecord(SparseWriter& out, int64_t at, uint8_t c, uint8_t h, uint8_t r,
               uint8_t n, uint32_t count, uint32_t length) {
  uint8_t header[kRecordHeader] = {c, h, r, n};
  PutLE(header + 4, count, 2);
  PutLE(header + 14, length, 2);
  out.Put(at, header, sizeof header);
}

// A count for the k-th record of a chain that never equals k + 1, so that no
// walk from the chain's first record ends by count, nor from any record
// within 65,533 of it.
uint32_t EndlessCount(int64_t k) {
  return static_cast<uint32_t>(k % 65534 + 2);
}

// A chain of `records` records that match no sector d88cut asks for, from
// `at`; returns where it ends.
int64_t PutChain(SparseWriter& out, int64_t at, int64_t records,
                 uint32_t length, bool endless) {
  for (int64_t k = 0; k < records; ++k) {
    PutRecord(out, at, 0xFF, 0xFF, 0, 1, endless ? EndlessCount(k) : 65535,
              length);
    at += kRecordHeader + length;
  }
  return at;
}

// Every sector of tracks 10 to 26, with the contents the tests expect.
int64_t PutSectors(SparseWriter& out, int64_t at) {
  for (int32_t t = 10; t <= 26; ++t) {
    for (const d88test::SectorRecord& record :
         d88test::StandardTrack(t, 16, 256, false).records) {
      PutRecord(out, at, record.c, record.h, record.r, record.n, 65535, 256);
      out.Put(at + kRecordHeader, record.data.data(), record.data.size());
      at += kRecordHeader + 256;
    }
  }
  return at;
}

// A disk header at `base` of `size` bytes whose table has `entries`.
void PutDisk(SparseWriter& out, int64_t base, uint32_t size,
             const std::vector<uint32_t>& entries) {
  uint8_t header[kHeader] = {};
  std::memcpy(header, "SLOW", 4);
  PutLE(header + 0x1C, size, 4);
  for (size_t t = 0; t < entries.size() && t < 164; ++t) {
    PutLE(header + 0x20 + 4 * t, entries[t], 4);
  }
  out.Put(base, header, sizeof header);
}

// Tracks 10 to 26, track t at (t - 10) * `step` records of `stride` bytes
// after the disk header; every other track absent.
std::vector<uint32_t> RegionTracks(int64_t step, int64_t stride) {
  std::vector<uint32_t> entries(164, 0);
  for (int32_t t = 10; t <= 26; ++t) {
    entries[static_cast<size_t>(t)] =
        static_cast<uint32_t>(kHeader + (t - 10) * step * stride);
  }
  return entries;
}

int64_t Write(const std::string& kind, SparseWriter& out) {
  if (kind == "shared-chain" || kind == "entered-chain") {
    const int64_t stride = kRecordHeader + 65535;
    int64_t end = PutChain(out, kHeader, 32000, 65535, false);
    end = PutSectors(out, end);
    PutDisk(out, 0, static_cast<uint32_t>(end),
            RegionTracks(kind == "shared-chain" ? 0 : 1500, stride));
    return end;
  }
  if (kind == "endless-chain") {
    int64_t end = PutChain(out, kHeader, 16 << 20, 0, true);
    end = PutSectors(out, end);
    PutDisk(out, 0, static_cast<uint32_t>(end), RegionTracks(0, 0));
    return end;
  }
  if (kind == "all-tracks") {
    const int64_t end = PutChain(
        out, kHeader, (INT64_C(2) << 30) / kRecordHeader - 64, 0, true);
    PutDisk(out, 0, static_cast<uint32_t>(end),
            std::vector<uint32_t>(164, static_cast<uint32_t>(kHeader)));
    return end;
  }
  if (kind == "many-disks") {
    const int64_t diskSize = (INT64_C(32) << 20) - 4096;
    for (int64_t d = 0; d < 64; ++d) {
      const int64_t base = d * diskSize;
      std::vector<uint32_t> entries(164);
      for (size_t t = 0; t < entries.size(); ++t) {
        entries[t] = static_cast<uint32_t>(kHeader + t * 10000 * kRecordHeader);
      }
      PutDisk(out, base, static_cast<uint32_t>(diskSize), entries);
      PutChain(out, base + kHeader, (diskSize - kHeader) / kRecordHeader, 0,
               true);
    }
    return 64 * diskSize;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s KIND PATH\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[2], O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  int64_t size = 0;
  {
    SparseWriter out(fd);
    size = Write(argv[1], out);
  }
  if (size < 0) {
    std::fprintf(stderr, "%s: unknown kind %s\n", argv[0], argv[1]);
    close(fd);
    unlink(argv[2]);
    return 2;
  }
  // The holes at the end count towards the size too.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || close(fd) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
