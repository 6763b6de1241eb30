/*
 * Turns descriptions of disks, tracks and sector records into the bytes of a D88 image, and puts
 * such bytes into files under a temporary directory. The sample makers fill in a Disk, often
 * starting from StandardDisk, and BuildImage lays it out; SlowImage and WithOlderHeader then patch
 * the finished bytes through TrackEntryAt and PutLE32. Sector contents come from SectorData alone,
 * so ExpectedRun can work out what a reader should return without looking at any image.
 */
#include "tests/image_builder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace d88test {
namespace {

// 0x20 bytes of fields and 164 track entries of 4 bytes: 32 + 656 = 688.
constexpr size_t kHeaderSize = 688;

void Append(Bytes& image, const Bytes& bytes) {
  image.insert(image.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Grows the image with zeros if the field reaches past its end, otherwise overwrites in place. The
// low byte goes first: 688 (0x2B0) becomes B0 02 00 00.
void PutLE32(Bytes& image, size_t at, uint32_t value) {
  if (image.size() < at + 4) image.resize(at + 4);
  for (int i = 0; i < 4; ++i) {
    image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void PutLE16(Bytes& image, size_t at, uint16_t value) {
  if (image.size() < at + 2) image.resize(at + 2);
  image[at] = static_cast<uint8_t>(value);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
}

// `disk` is the offset of the disk's header within the image. Nothing checks `track`: 163 is the
// last entry inside the header, and 164 would land on the first byte after it.
size_t TrackEntryAt(size_t disk, int32_t track) {
  return disk + 0x20 + 4 * static_cast<size_t>(track);
}

// The value counts from the start of the disk, not of the image. An entry past the end of the
// image throws, through at().
uint32_t TrackEntry(const Bytes& image, size_t disk, int32_t track) {
  const size_t at = TrackEntryAt(disk, track);
  return static_cast<uint32_t>(image.at(at)) |
         static_cast<uint32_t>(image.at(at + 1)) << 8 |
         static_cast<uint32_t>(image.at(at + 2)) << 16 |
         static_cast<uint32_t>(image.at(at + 3)) << 24;
}

Bytes BuildImage(const std::vector<Disk>& disks) {
  Bytes image;
  for (const Disk& disk : disks) {
    const size_t base = image.size();
    // The header starts as zeros, so a track that the disk does not list keeps an entry of 0.
    image.resize(base + kHeaderSize, 0);
    // A longer name is cut to 16 bytes; the byte after them stays zero and ends the name.
    for (size_t i = 0; i < disk.name.size() && i < 16; ++i) {
      image[base + i] = static_cast<uint8_t>(disk.name[i]);
    }
    image[base + 0x1A] = disk.writeProtect;
    image[base + 0x1B] = disk.mediaType;
    for (const Track& track : disk.tracks) {
      // Taken before the track's records are appended, so the entry points at the first of them;
      // the first track of any disk gets 688.
      PutLE32(image, TrackEntryAt(base, track.number),
              static_cast<uint32_t>(image.size() - base));
      for (const SectorRecord& record : track.records) {
        const size_t at = image.size();
        image.resize(at + 16, 0);
        image[at + 0] = record.c;
        image[at + 1] = record.h;
        image[at + 2] = record.r;
        image[at + 3] = record.n;
        // A negative count stands for the true number of records; any other value is written as
        // given, so that a record can claim more or fewer sectors than there are.
        const int32_t count = record.sectorCount >= 0
                                  ? record.sectorCount
                                  : static_cast<int32_t>(track.records.size());
        PutLE16(image, at + 4, static_cast<uint16_t>(count));
        image[at + 6] = record.density;
        image[at + 7] = record.deleted;
        image[at + 8] = record.status;
        // Only the length field can be overridden: the record's data is appended whole whatever
        // the field says.
        const int32_t length = record.dataLength >= 0
                                   ? record.dataLength
                                   : static_cast<int32_t>(record.data.size());
        PutLE16(image, at + 14, static_cast<uint16_t>(length));
        Append(image, record.data);
      }
    }
    // Known only once all tracks are in place, hence written last, unless the disk sets a size of
    // its own.
    const int64_t size =
        disk.sizeField.value_or(static_cast<int64_t>(image.size() - base));
    PutLE32(image, base + 0x1C, static_cast<uint32_t>(size));
  }
  return image;
}

// Drops the last four track entries, leaving 160, from an image of one disk that is at least 688
// bytes long. Everything behind the header moves down by 16 bytes, so an entry of 688 becomes 672,
// while 0 must stay 0 to keep meaning no track.
Bytes WithOlderHeader(const Bytes& image) {
  constexpr size_t kDropped = 688 - 672;
  Bytes older(image.begin(), image.begin() + 672);
  older.insert(older.end(), image.begin() + 688, image.end());
  for (int32_t track = 0; track < 160; ++track) {
    const uint32_t entry = TrackEntry(image, 0, track);
    if (entry != 0) PutLE32(older, TrackEntryAt(0, track), entry - kDropped);
  }
  PutLE32(older, 0x1C, static_cast<uint32_t>(older.size()));
  return older;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) Append(all, part);
  return all;
}

// Bytes depend on track, R and position, so a misplaced sector shows up. For track 10, R 1, byte 2
// is 14 + 310 + 13 = 337, stored as 81.
Bytes SectorData(int32_t track, int32_t r, int32_t length) {
  Bytes data(static_cast<size_t>(length));
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(track) * 31 +
                                   static_cast<size_t>(r) * 13);
  }
  // The first two bytes name the sector, for people reading a dump.
  if (length > 0) data[0] = static_cast<uint8_t>(track);
  if (length > 1) data[1] = static_cast<uint8_t>(r);
  return data;
}

// Interleaving changes only the order of the records: 1, 3, ... 15, then 2, 4, ... 16 for 16
// sectors. `n` keeps its default whatever `length` is.
Track StandardTrack(int32_t number, int32_t sectors, int32_t length,
                    bool interleaved) {
  Track track;
  track.number = number;
  std::vector<int32_t> order;
  for (int32_t r = 1; r <= sectors; r += interleaved ? 2 : 1)
    order.push_back(r);
  if (interleaved) {
    for (int32_t r = 2; r <= sectors; r += 2) order.push_back(r);
  }
  for (int32_t r : order) {
    SectorRecord record;
    record.c = static_cast<uint8_t>(number / 2);
    record.h = static_cast<uint8_t>(number % 2);
    record.r = static_cast<uint8_t>(r);
    record.data = SectorData(number, r, length);
    track.records.push_back(record);
  }
  return track;
}

Disk StandardDisk(int32_t cylinders, bool interleaved) {
  Disk disk;
  disk.name = "STANDARD";
  for (int32_t t = 0; t < 2 * cylinders; ++t) {
    disk.tracks.push_back(StandardTrack(t, 16, 256, interleaved));
  }
  return disk;
}

Disk ShuffledDisk(int32_t cylinders) {
  Disk disk = StandardDisk(cylinders, false);
  for (Track& track : disk.tracks) {
    // Our own generator rather than <random>'s distributions, whose results
    // differ between standard libraries: the sample must be the same image
    // wherever it is made.
    uint32_t state = static_cast<uint32_t>(track.number + 1) * 2654435761u;
    std::vector<SectorRecord>& records = track.records;
    // A Fisher-Yates shuffle: each step picks among the first i records and fixes the one at i -
    // 1. Data moves along with its record, so R still tells which bytes belong to it.
    for (size_t i = records.size(); i > 1; --i) {
      state = state * 1664525u + 1013904223u;
      // The high bits: an LCG's low bits repeat with short periods.
      std::swap(records[i - 1], records[(state >> 16) % i]);
    }
  }
  return disk;
}

// Sectors follow in order of R, however a disk stores them. 5000 bytes from track 10 are all 4096
// of that track and the first 904 of track 11.
Bytes ExpectedRun(int32_t track, int32_t bytes) {
  Bytes run;
  for (int32_t t = track; static_cast<int32_t>(run.size()) < bytes; ++t) {
    for (int32_t r = 1; r <= 16; ++r) Append(run, SectorData(t, r, 256));
  }
  run.resize(static_cast<size_t>(bytes));
  return run;
}

// One chain holds `junk` records and then the sectors of tracks 10 to 26, and every one of those
// tracks points at its start. A reader that follows the entry of track 26 has to pass all the junk
// and 16 other tracks first.
Bytes SlowImage(int32_t junk) {
  Track chain;
  chain.number = 10;
  SectorRecord nothing;
  nothing.r = 0;
  nothing.sectorCount = 65535;
  chain.records.assign(static_cast<size_t>(junk), nothing);
  for (int32_t t = 10; t <= 26; ++t) {
    for (SectorRecord record : StandardTrack(t, 16, 256, false).records) {
      record.sectorCount = 65535;
      chain.records.push_back(record);
    }
  }
  Disk disk;
  disk.name = "SLOW";
  disk.tracks.push_back(chain);
  Bytes image = BuildImage({disk});
  // Patched after building, because BuildImage would give each listed track a place of its own.
  for (int32_t t = 11; t <= 26; ++t) {
    PutLE32(image, TrackEntryAt(0, t), TrackEntry(image, 0, 10));
  }
  return image;
}

namespace {

// `count` records of cylinder `c` with no data put before `track`'s own.
void PutBefore(Track& track, size_t count, uint8_t c) {
  // Callers pass 77 or 99, cylinders that a disk of 40 does not have, so only `c` and not the side
  // sets the junk apart from the track.
  SectorRecord junk;
  junk.c = c;
  junk.h = static_cast<uint8_t>(track.number % 2);
  track.records.insert(track.records.begin(), count, junk);
}

}  // namespace

Bytes RecordsBeforeProg() {
  Disk disk = StandardDisk(40, false);
  Track& track = disk.tracks[10];
  // Index 1 is R 2 only until PutBefore shifts the records, so the status has to be set first.
  track.records[1].status = 0xB0;
  PutBefore(track, 5000, 77);
  return BuildImage({disk});
}

Bytes JunkBeforeEveryRegionTrack() {
  Disk disk = StandardDisk(40, false);
  // Tracks 10 to 26, copied out before the disk's own list is replaced; the other tracks end up
  // with entries of 0.
  std::vector<Track> kept(disk.tracks.begin() + 10, disk.tracks.begin() + 27);
  for (Track& track : kept) PutBefore(track, 4100, 99);
  disk.tracks = kept;
  return BuildImage({disk});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check covers them too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Gaps between the pieces read back as zeros without being written, which allows offsets far
// apart. Where pieces overlap, the later one wins.
void WriteSparseFile(const std::string& path,
                     const std::vector<std::pair<int64_t, Bytes>>& pieces) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  for (const auto& [at, bytes] : pieces) {
    // A short write counts as a failure and is not resumed.
    if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(bytes.size())) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
  }
  if (close(fd) != 0) throw std::runtime_error("cannot close " + path);
}

// A file that cannot be opened gives no bytes, just like an empty one.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
  const char* root = getenv("TMPDIR");
  std::string pattern =
      std::string(root != nullptr && *root ? root : "/tmp") + "/d88test-XXXXXX";
  // mkdtemp fills in the X's in place, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a directory from " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; give write back first.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Done while the iterator stands on the directory, since it descends into it only on the next
    // step.
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(),
                                   std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace d88test
