// Builds D88 images for tests, benchmarks and the demo from a description:
// disks, their tracks in stored order, and each track's sector records in
// stored order. Every field can be overridden to make damaged images; for
// damage the description cannot say (a table entry pointing anywhere, a cut
// file), patch the bytes with the helpers at the end.

#ifndef TESTS_IMAGE_BUILDER_H_
#define TESTS_IMAGE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace d88test {

using Bytes = std::vector<uint8_t>;

struct SectorRecord {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 1;
  uint8_t n = 1;
  int32_t sectorCount = -1;  // -1: the number of records in the track
  int32_t dataLength = -1;   // -1: data.size()
  uint8_t density = 0;
  uint8_t deleted = 0;
  uint8_t status = 0;
  Bytes data;
};

struct Track {
  int32_t number = 0;  // 0-163; its table entry points at the records
  std::vector<SectorRecord> records;
};

struct Disk {
  std::string name;  // up to 16 bytes are stored
  uint8_t mediaType = 0;
  uint8_t writeProtect = 0;
  std::optional<int64_t> sizeField;  // none: the disk's real size
  std::vector<Track> tracks;         // stored in this order
};

// Lays the disks end to end; absent tracks get table entry 0.
Bytes BuildImage(const std::vector<Disk>& disks);

// The parts one after another.
Bytes Concat(const std::vector<Bytes>& parts);

// The one-disk `image` as older tools wrote it: a 672-byte header whose track
// table has 160 entries (entries 160-163 of `image` are dropped), the tracks
// right after it.
Bytes WithOlderHeader(const Bytes& image);

// Sector contents that tell every (track, R) apart.
Bytes SectorData(int32_t track, int32_t r, int32_t length);

// A track of `sectors` records R = 1 .. sectors, C/H from the track number,
// size code 1 and SectorData contents. Interleaved stores them 1, 3, 5, ...,
// 2, 4, ...
Track StandardTrack(int32_t number, int32_t sectors, int32_t length,
                    bool interleaved);

// Every track of `cylinders` two-sided cylinders, 16 sectors of 256 bytes.
Disk StandardDisk(int32_t cylinders, bool interleaved);

// StandardDisk with each track's records in a fixed pseudo-random order of
// its own, seeded by the track number: neither sequential nor interleaved.
Disk ShuffledDisk(int32_t cylinders);

// What a run of whole tracks from (`track`, R = 1) holds in a StandardDisk.
Bytes ExpectedRun(int32_t track, int32_t bytes);

// The image of the slow benchmark: tracks 10 to 26 all point at one chain
// of `junk` records that match nothing (sector count 65,535, data length 0)
// followed by every sector of those tracks.
Bytes SlowImage(int32_t junk);

// Images whose tracks hold more records before the regions' sectors than a
// listing shows. RecordsBeforeProg: StandardDisk(40) stored in order, whose
// track 10 holds 5,000 records of cylinder 77 and no data before its own,
// and whose R 2 there carries status 0xB0. JunkBeforeEveryRegionTrack:
// tracks 10 to 26 of such a disk and no others, each holding 4,100 such
// records of cylinder 99 before its own.
Bytes RecordsBeforeProg();
Bytes JunkBeforeEveryRegionTrack();

// Byte patches.
void PutLE32(Bytes& image, size_t at, uint32_t value);
void PutLE16(Bytes& image, size_t at, uint16_t value);
// Where the table entry of `track` of the disk at `disk` is, and what it
// holds.
size_t TrackEntryAt(size_t disk, int32_t track);
uint32_t TrackEntry(const Bytes& image, size_t disk, int32_t track);

// Files.
void WriteFile(const std::string& path, const Bytes& bytes);
// Writes a sparse file: each piece at its offset, holes between them.
void WriteSparseFile(const std::string& path,
                     const std::vector<std::pair<int64_t, Bytes>>& pieces);
Bytes ReadFile(const std::string& path);  // empty when missing

// A fresh directory under TMPDIR, removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

}  // namespace d88test

#endif  // TESTS_IMAGE_BUILDER_H_
