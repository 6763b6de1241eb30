#include "d88/d88_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "d88/region.h"
#include "tests/image_builder.h"
#include "tests/reference_walk.h"
#include "tests/refused_storage.h"
#include "tests/tool_runner.h"

namespace d88 {
namespace {

using d88test::Bytes;
using d88test::Concat;
using d88test::Disk;
using d88test::SectorData;
using d88test::SectorRecord;
using d88test::StandardTrack;
using d88test::Track;

constexpr uint8_t kUntouched = 0xEE;

Disk NamedDisk(const std::string& name) {
  Disk disk;
  disk.name = name;
  return disk;
}

// Tracks 0 .. 2 * cylinders - 1 of 16 sectors of 256 bytes.
Disk Standard(int32_t cylinders, bool interleaved = false) {
  return d88test::StandardDisk(cylinders, interleaved);
}

Track* FindTrack(Disk& disk, int32_t number) {
  for (Track& track : disk.tracks) {
    if (track.number == number) return &track;
  }
  return nullptr;
}

class D88ImageTest : public testing::Test {
 protected:
  // Writes `bytes` as the image file and opens it.
  void Load(const Bytes& bytes) {
    d88test::WriteFile(path, bytes);
    ASSERT_TRUE(image->Open(path.c_str()));
  }
  void LoadAndSelect(const Bytes& bytes) {
    Load(bytes);
    ASSERT_TRUE(image->SelectDisk(0));
  }

  d88test::TempDir dir;
  const std::string path = dir.File("image.d88");
  std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
};

// --- Finding the disks -------------------------------------------------------

TEST_F(D88ImageTest, OpenFindsTheDisksLaidEndToEnd) {
  struct Case {
    const char* what;
    std::function<Bytes()> build;
    std::vector<std::string> names;  // of the disks found, by index
    int64_t past = 0;                // GetBytesPastDisks
  };
  const auto disks = [](int count) {
    std::vector<Disk> all;
    for (int i = 0; i < count; ++i)
      all.push_back(NamedDisk("D" + std::to_string(i)));
    return all;
  };
  const auto sized = [](std::vector<Disk> all, size_t which, int64_t size) {
    all[which].sizeField = size;
    return d88test::BuildImage(all);
  };
  std::vector<std::string> first64;
  for (int i = 0; i < 64; ++i) first64.push_back("D" + std::to_string(i));
  const int64_t oneDisk =
      static_cast<int64_t>(d88test::BuildImage(disks(1)).size());
  const Case cases[] = {
      {"empty file", [] { return Bytes(); }, {}},
      {"shorter than a header", [] { return Bytes(687, 0); }, {}},
      {"one disk", [&] { return d88test::BuildImage(disks(1)); }, {"D0"}},
      {"two disks",
       [&] { return d88test::BuildImage(disks(2)); },
       {"D0", "D1"}},
      {"a short tail is no disk",
       [&] {
         Bytes image = d88test::BuildImage(disks(2));
         image.resize(image.size() - 1);
         return image;
       },
       {"D0"}},
      // The next disk would begin inside this one's header.
      {"size 0 ends the scan", [&] { return sized(disks(2), 0, 0); }, {"D0"}},
      {"size below a header ends the scan",
       [&] { return sized(disks(3), 1, 687); },
       {"D0", "D1"}},
      {"at most 64 disks", [&] { return d88test::BuildImage(disks(65)); },
       first64, oneDisk},
      {"64 disks and a tail",
       [&] {
         Bytes image = d88test::BuildImage(disks(64));
         image.resize(image.size() + 5);
         return image;
       },
       first64, 5},
      {"64 disks exactly", [&] { return d88test::BuildImage(disks(64)); },
       first64},
      {"size past the file",
       [&] { return sized(disks(2), 0, INT32_MAX); },
       {"D0"}},
      {"next disk before the file start",
       [&] { return sized(disks(3), 1, -1000); },
       {"D0", "D1"}},
      {"next disk past 2,147,483,647",
       [&] { return sized(disks(3), 1, INT32_MAX); },
       {"D0", "D1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.build());
    ASSERT_EQ(image->GetDiskCount(), static_cast<int32_t>(c.names.size()));
    EXPECT_EQ(image->GetBytesPastDisks(), c.past);
    for (size_t i = 0; i < c.names.size(); ++i) {
      ASSERT_TRUE(image->SelectDisk(static_cast<int32_t>(i)));
      EXPECT_EQ(image->GetDiskName(), c.names[i]);
    }
    EXPECT_FALSE(image->SelectDisk(image->GetDiskCount()));
  }
}

TEST_F(D88ImageTest, ANewReaderHasNoImageAndNoDisk) {
  EXPECT_EQ(image->GetDiskCount(), 0);
  EXPECT_EQ(image->GetDiskOffset(0), -1);
  EXPECT_EQ(image->GetCurrentDisk(), -1);
  EXPECT_STREQ(image->GetDiskName(), "");
  EXPECT_EQ(image->GetMediaType(), -1);
  EXPECT_EQ(image->GetWriteProtect(), -1);
  EXPECT_EQ(image->GetDiskSize(), 0);
  EXPECT_EQ(image->GetTrackOffset(0), 0);
  EXPECT_EQ(image->GetTrackState(0), D88Image::TrackState::kAbsent);
  EXPECT_FALSE(image->SelectDisk(0));
  unsigned char buffer[256];
  EXPECT_EQ(image->ReadSectors(10, 5, 0, 1, 1, buffer, 256), 0);
  FileIdentity identity{1, 2};
  EXPECT_FALSE(image->GetFileIdentity(&identity));
  EXPECT_EQ(identity.index, 2u);
}

TEST_F(D88ImageTest, OpenFailsOnlyWhenTheFileCannotBeOpened) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.File("missing"), ENOENT},
      {dir.path(), EISDIR},
      {fifo, ESPIPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(image->Open(c.path.c_str()));
    EXPECT_EQ(image->GetOpenError(), c.error);
    EXPECT_EQ(image->GetReadError(), 0);
    EXPECT_EQ(image->GetDiskCount(), 0);
    EXPECT_FALSE(image->SelectDisk(0));
  }
  Load(Bytes());
  EXPECT_EQ(image->GetOpenError(), 0) << "a later Open forgets the reason";
  EXPECT_TRUE(image->Open(nullptr));
}

// --- Selecting a disk --------------------------------------------------------

TEST_F(D88ImageTest, SelectDiskLoadsNameAndMediaType) {
  Disk a = Standard(1);
  a.name = "0123456789ABCDEF";  // all 16 bytes used, no zero after them
  a.mediaType = 0x20;
  Disk b = NamedDisk("B");
  b.mediaType = 0xFF;
  EXPECT_EQ(image->GetMediaType(), -1);
  Bytes bytes = d88test::BuildImage({a, b});
  bytes[0x10] = 'X';  // the byte after a name that fills its 16
  Load(bytes);
  EXPECT_EQ(image->GetMediaType(), -1);
  EXPECT_EQ(image->GetCurrentDisk(), -1);

  ASSERT_TRUE(image->SelectDisk(1));
  EXPECT_STREQ(image->GetDiskName(), "B");
  EXPECT_EQ(image->GetMediaType(), 0xFF);
  EXPECT_EQ(image->GetCurrentDisk(), 1);

  ASSERT_TRUE(image->SelectDisk(0));
  EXPECT_STREQ(image->GetDiskName(), "0123456789ABCDEF");
  EXPECT_EQ(image->GetMediaType(), 0x20);
  EXPECT_EQ(image->GetCurrentDisk(), 0);

  // Another image starts with no disk of the first one.
  Load(d88test::BuildImage({NamedDisk("OTHER")}));
  EXPECT_STREQ(image->GetDiskName(), "");
  EXPECT_EQ(image->GetDiskSize(), 0);
  EXPECT_EQ(image->GetTrackOffset(0), 0);
}

TEST_F(D88ImageTest, FailedSelectionLeavesNoCurrentDisk) {
  LoadAndSelect(d88test::BuildImage({Standard(6)}));
  unsigned char buffer[256];
  ASSERT_EQ(image->ReadSector(10, 5, 0, 1, 1, buffer, 256), 256);
  for (int32_t index : {-1, 1}) {
    ASSERT_TRUE(image->SelectDisk(0));
    EXPECT_FALSE(image->SelectDisk(index));
    EXPECT_EQ(image->GetMediaType(), -1);
    EXPECT_EQ(image->GetWriteProtect(), -1);
    EXPECT_EQ(image->GetDiskSize(), 0);
    EXPECT_EQ(image->GetCurrentDisk(), -1);
    EXPECT_STREQ(image->GetDiskName(), "");
    EXPECT_EQ(image->ReadSector(10, 5, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(image->GetSectorIds(10, buffer, 64), 0);
  }
}

TEST_F(D88ImageTest, SelectDiskWithoutAnOpenImageChangesNothing) {
  Disk disk = NamedDisk("KEPT");
  disk.mediaType = 0x10;
  LoadAndSelect(d88test::BuildImage({disk}));
  const int32_t size = image->GetDiskSize();
  EXPECT_TRUE(image->Open(nullptr));
  EXPECT_EQ(image->GetDiskCount(), 0);
  EXPECT_EQ(image->GetMediaType(), -1);
  EXPECT_EQ(image->GetWriteProtect(), -1);
  EXPECT_EQ(image->GetCurrentDisk(), -1);
  EXPECT_FALSE(image->SelectDisk(0));
  // Closing keeps what the last disk's header gave, as SelectDisk without
  // an image keeps it.
  EXPECT_STREQ(image->GetDiskName(), "KEPT");
  EXPECT_EQ(image->GetDiskSize(), size);
  unsigned char buffer[4];
  EXPECT_EQ(image->GetSectorIds(0, buffer, 4), 0);
}

TEST_F(D88ImageTest, QueriesOutsideTheTablesFindNothing) {
  Disk disk = Standard(82);  // every one of the 164 tracks
  disk.mediaType = 0x20;     // stored right after the track table
  disk.writeProtect = 0x10;
  LoadAndSelect(d88test::BuildImage({disk}));
  EXPECT_EQ(image->GetDiskOffset(-1), -1);
  EXPECT_EQ(image->GetDiskOffset(1), -1);
  unsigned char buffer[256];
  for (int32_t track : {-1, 164}) {
    SCOPED_TRACE(track);
    EXPECT_EQ(image->GetTrackOffset(track), 0);
    EXPECT_EQ(image->GetTrackState(track), D88Image::TrackState::kAbsent);
    EXPECT_EQ(image->ReadSector(track, 82, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(image->GetSectorIds(track, buffer, 256), 0);
  }
  EXPECT_EQ(image->GetTrackState(163), D88Image::TrackState::kPresent);
}

TEST_F(D88ImageTest, TheLastDiskBeginsAtTheLastAddressableByte) {
  // Sparse: disk 1 begins at byte 2,147,483,647, and the disk after it
  // would begin past it, so it is not looked for even though a header is
  // there.
  const int64_t disk1 = INT32_MAX;
  Bytes header0 = d88test::BuildImage({NamedDisk("ZERO")});
  d88test::PutLE32(header0, 0x1C, static_cast<uint32_t>(disk1));
  const Bytes header1 = d88test::BuildImage({NamedDisk("ONE")});
  d88test::WriteSparseFile(
      path, {{0, header0}, {disk1, header1}, {disk1 + 688, header1}});
  ASSERT_TRUE(image->Open(path.c_str()));
  ASSERT_EQ(image->GetDiskCount(), 2);
  EXPECT_EQ(image->GetDiskOffset(1), INT32_MAX);
  ASSERT_TRUE(image->SelectDisk(1));
  EXPECT_STREQ(image->GetDiskName(), "ONE");
}

TEST_F(D88ImageTest, SelectDiskFailsWhenTheFileShrankUnderIt) {
  // Disk 0 is larger than the stream's buffer, so that selecting it moves
  // the buffer away from disk 1's header and the next selection must read
  // the file again.
  Load(d88test::BuildImage({Standard(10), NamedDisk("B")}));
  ASSERT_EQ(image->GetDiskCount(), 2);
  const off_t disk1 = 688 + 20 * 16 * (16 + 256);
  ASSERT_EQ(truncate(path.c_str(), disk1 + 100), 0);
  ASSERT_TRUE(image->SelectDisk(0));
  EXPECT_FALSE(image->SelectDisk(1));
  EXPECT_EQ(image->GetMediaType(), -1);
  EXPECT_STREQ(image->GetDiskName(), "");
}

// --- The track guard ---------------------------------------------------------

TEST_F(D88ImageTest, TrackTableEntriesOutsideTheDiskMeanAbsent) {
  const Bytes standard = d88test::BuildImage({Standard(6)});
  const uint32_t track10 = d88test::TrackEntry(standard, 0, 10);
  struct Case {
    const char* what;
    int32_t track;
    uint32_t entry;     // written into the track's table entry
    uint32_t diskSize;  // written into the size field
    bool present;
  };
  const uint32_t size = static_cast<uint32_t>(standard.size());
  const Case cases[] = {
      {"well formed", 10, track10, size, true},
      {"entry 0", 10, 0, size, false},
      {"entry negative", 10, 0x80000000u, size, false},
      {"entry -16", 10, 0xFFFFFFF0u, size, false},
      {"entry past the disk", 10, track10, track10 - 1, false},
      {"entry equal to the disk size", 10, track10, track10, true},
      {"size field negative", 10, track10, 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = standard;
    d88test::PutLE32(bytes, d88test::TrackEntryAt(0, c.track), c.entry);
    d88test::PutLE32(bytes, 0x1C, c.diskSize);
    LoadAndSelect(bytes);
    unsigned char buffer[256];
    EXPECT_EQ(image->ReadSector(c.track, 5, 0, 1, 1, buffer, 256),
              c.present ? 256 : 0);
    EXPECT_EQ(image->GetSectorIds(c.track, buffer, 4), c.present ? 4 : 0);
  }
  for (int32_t track : {-1, 164, INT32_MIN, INT32_MAX}) {
    unsigned char buffer[4];
    EXPECT_EQ(image->ReadSector(track, 0, 0, 1, 1, buffer, 4), 0) << track;
    EXPECT_EQ(image->GetSectorIds(track, buffer, 4), 0) << track;
  }
}

// Older tools wrote a 672-byte header with 160 entries, and the first track
// starts over what would be entries 160 to 163. Only an image whose first
// track starts at 672 is taken for one.
TEST_F(D88ImageTest, AHeaderOf160EntriesHasNoTracksPastThem) {
  Disk disk = Standard(3);
  disk.tracks.push_back(StandardTrack(163, 16, 256, false));
  const Bytes standard = d88test::BuildImage({disk});
  LoadAndSelect(d88test::WithOlderHeader(standard));
  EXPECT_EQ(image->GetTrackCount(), kOldMaxTracks);
  for (int32_t track = 160; track < kMaxTracks; ++track) {
    EXPECT_EQ(image->GetTrackState(track), D88Image::TrackState::kAbsent);
    EXPECT_EQ(image->GetTrackOffset(track), 0);
  }
  EXPECT_EQ(image->GetTrackOffset(0), 672);
  // However small the first record's bytes make entry 160, it is no entry.
  Bytes odd = d88test::WithOlderHeader(standard);
  d88test::PutLE32(odd, d88test::TrackEntryAt(0, 160), 1);
  LoadAndSelect(odd);
  EXPECT_EQ(image->GetTrackState(160), D88Image::TrackState::kAbsent);
  LoadAndSelect(d88test::WithOlderHeader(standard));
  Bytes run(6 * 4096);
  EXPECT_EQ(image->ReadSectors(0, 0, 0, 1, 1, run.data(), 6 * 4096), 6 * 4096);
  EXPECT_EQ(run, d88test::ExpectedRun(0, 6 * 4096));

  // The usual header keeps its last entries, and a table whose nearest
  // track is elsewhere keeps all 164.
  LoadAndSelect(standard);
  EXPECT_EQ(image->GetTrackCount(), kMaxTracks);
  EXPECT_EQ(image->GetTrackState(163), D88Image::TrackState::kPresent);
  EXPECT_FALSE(image->SelectDisk(1));
  EXPECT_EQ(image->GetTrackCount(), 0);
  LoadAndSelect(standard);
  Bytes moved = standard;
  d88test::PutLE32(moved, d88test::TrackEntryAt(0, 0), 700);
  LoadAndSelect(moved);
  EXPECT_EQ(image->GetTrackState(163), D88Image::TrackState::kPresent);
}

TEST_F(D88ImageTest, TracksPastTwoGibibytesAreAbsent) {
  // A sparse image: disk 0 is a header and a hole up to disk 1, which sits
  // just under 2 GiB. Its track 1 begins at the last addressable byte and
  // track 0 beyond it; both hold a well-formed record.
  const int64_t disk1 = 0x7FFFFF00;
  Bytes header0 = d88test::BuildImage({NamedDisk("HOLE")});
  d88test::PutLE32(header0, 0x1C, static_cast<uint32_t>(disk1));
  Bytes header1 = d88test::BuildImage({NamedDisk("FAR")});
  d88test::PutLE32(header1, 0x1C, 0x1000);
  d88test::PutLE32(header1, d88test::TrackEntryAt(0, 0), 0x300);
  d88test::PutLE32(header1, d88test::TrackEntryAt(0, 1), 0xFF);
  Track far = StandardTrack(1, 1, 256, false);
  far.records[0].h = 0;
  const Bytes record =
      d88test::BuildImage({Disk{"", 0, 0, std::nullopt, {far}}});
  const Bytes sector(record.begin() + 688, record.end());

  d88test::WriteSparseFile(path, {{0, header0},
                                  {disk1, header1},
                                  {disk1 + 0xFF, sector},
                                  {disk1 + 0x300, sector}});

  ASSERT_TRUE(image->Open(path.c_str()));
  ASSERT_EQ(image->GetDiskCount(), 2);
  ASSERT_TRUE(image->SelectDisk(1));
  EXPECT_STREQ(image->GetDiskName(), "FAR");
  unsigned char buffer[256];
  EXPECT_EQ(image->ReadSector(1, 0, 0, 1, 1, buffer, 256), 256);
  EXPECT_EQ(Bytes(buffer, buffer + 256), SectorData(1, 1, 256));
  EXPECT_EQ(image->ReadSector(0, 0, 0, 1, 1, buffer, 256), 0);
  EXPECT_EQ(image->GetSectorIds(0, buffer, 4), 0);
}

// --- Finding one sector ------------------------------------------------------

TEST_F(D88ImageTest, ReadSectorFindsSectorsByIdentification) {
  Disk disk = Standard(7, /*interleaved=*/true);
  // Track 12 (cylinder 6, side 0): R = 1 stored with 512 bytes, R = 2 with
  // 128, and a second R = 3 after the first.
  Track* track = FindTrack(disk, 12);
  track->records[0].data = SectorData(12, 1, 512);
  track->records[8].data = SectorData(12, 2, 128);
  SectorRecord twin = track->records[1];
  twin.data = SectorData(99, 3, 256);
  track->records.push_back(twin);
  // Track 13 (cylinder 6, side 1) begins with an R = 2 of cylinder 9, which
  // a lookup of R = 1 walks past and a lookup of R = 2 must not take.
  SectorRecord stranger = FindTrack(disk, 13)->records[0];
  stranger.c = 9;
  stranger.r = 2;
  stranger.data = SectorData(99, 2, 256);
  auto& track13 = FindTrack(disk, 13)->records;
  track13.insert(track13.begin(), stranger);
  LoadAndSelect(d88test::BuildImage({disk}));

  struct Case {
    const char* what;
    int32_t track, c, h, r, n, limit;
    Bytes expected;
  };
  const Case cases[] = {
      {"R 2, the ninth stored", 10, 5, 0, 2, 1, 256, SectorData(10, 2, 256)},
      {"R 16, the last stored", 11, 5, 1, 16, 1, 256, SectorData(11, 16, 256)},
      {"R 17 is not there", 10, 5, 0, 17, 1, 256, {}},
      {"another size code", 10, 5, 0, 2, 2, 256, {}},
      {"another cylinder", 10, 4, 0, 2, 1, 256, {}},
      {"another side", 10, 5, 1, 2, 1, 256, {}},
      {"negative identification", 10, -1, 0, 2, 1, 256, {}},
      {"limit below the data", 10, 5, 0, 3, 1, 100, SectorData(10, 3, 100)},
      {"limit 0", 10, 5, 0, 3, 1, 0, {}},
      {"negative limit", 10, 5, 0, 3, 1, -5, {}},
      {"stored data longer", 12, 6, 0, 1, 1, 600, SectorData(12, 1, 512)},
      {"stored data shorter", 12, 6, 0, 2, 1, 256, SectorData(12, 2, 128)},
      {"first of two twins", 12, 6, 0, 3, 1, 256, SectorData(12, 3, 256)},
      {"R 1 after a stranger", 13, 6, 1, 1, 1, 256, SectorData(13, 1, 256)},
      {"then R 2, not the stranger's", 13, 6, 1, 2, 1, 256,
       SectorData(13, 2, 256)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buffer(static_cast<size_t>(c.limit) + 8, kUntouched);
    const int32_t got =
        image->ReadSector(c.track, c.c, c.h, c.r, c.n, buffer.data(), c.limit);
    ASSERT_EQ(got, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + got), c.expected);
    for (size_t i = static_cast<size_t>(got); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kUntouched) << i;
    }
  }
}

TEST_F(D88ImageTest, ReadSectorFollowsTheCountOfEachHeader) {
  struct Case {
    const char* what;
    std::function<void(Disk&)> damage;
    int32_t r;
    int32_t c;
    int32_t h;
    Bytes expected;
  };
  const auto counts = [](std::vector<int32_t> byRecord) {
    return [byRecord](Disk& disk) {
      for (size_t i = 0; i < byRecord.size(); ++i) {
        FindTrack(disk, 10)->records[i].sectorCount = byRecord[i];
      }
    };
  };
  const std::vector<int32_t> seventeen(16, 17);
  const Case cases[] = {
      {"count 0 in the first header", counts({0}), 2, 5, 0, {}},
      {"count 1 ends the scan at once", counts({1}), 2, 5, 0, {}},
      {"count 0 after the sector", counts({16, 16, 0}), 2, 5, 0,
       SectorData(10, 2, 256)},
      {"a larger count runs into the next track", counts(seventeen), 1, 5, 1,
       SectorData(11, 1, 256)},
      {"the last header's count ends the scan", counts({99}), 1, 5, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk disk = Standard(6);
    c.damage(disk);
    LoadAndSelect(d88test::BuildImage({disk}));
    Bytes buffer(256, kUntouched);
    const int32_t got =
        image->ReadSector(10, c.c, c.h, c.r, 1, buffer.data(), 256);
    ASSERT_EQ(got, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + got), c.expected);
  }
}

TEST_F(D88ImageTest, EndOfFileInsideATrack) {
  Disk disk = NamedDisk("CUT");
  disk.tracks.push_back(StandardTrack(10, 16, 256, false));
  const Bytes whole = d88test::BuildImage({disk});
  const size_t track = 688;
  const size_t last = whole.size() - 256 - 16;

  // Cut inside the last sector's data: what arrived is delivered and
  // counted, the rest of the buffer keeps its content.
  Bytes cut(whole.begin(), whole.end() - 56);
  LoadAndSelect(cut);
  Bytes buffer(256, kUntouched);
  EXPECT_EQ(image->ReadSector(10, 5, 0, 16, 1, buffer.data(), 256), 200);
  Bytes expected = SectorData(10, 16, 200);
  expected.resize(256, kUntouched);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(image->GetSectorIds(10, buffer.data(), 256), 64);

  // Cut inside the last header: that sector is not found, the listing holds
  // the ones before it.
  LoadAndSelect(
      Bytes(whole.begin(), whole.begin() + static_cast<long>(last) + 15));
  EXPECT_EQ(image->ReadSector(10, 5, 0, 16, 1, buffer.data(), 256), 0);
  EXPECT_EQ(image->ReadSector(10, 5, 0, 15, 1, buffer.data(), 256), 256);
  EXPECT_EQ(image->GetSectorIds(10, buffer.data(), 256), 60);

  // Cut inside the first header.
  LoadAndSelect(
      Bytes(whole.begin(), whole.begin() + static_cast<long>(track) + 8));
  EXPECT_EQ(image->ReadSector(10, 5, 0, 1, 1, buffer.data(), 256), 0);
  EXPECT_EQ(image->GetSectorIds(10, buffer.data(), 256), 0);
}

// --- Listing identifications -------------------------------------------------

TEST_F(D88ImageTest, GetSectorIdsListsInStoredOrder) {
  Disk disk = Standard(7, /*interleaved=*/true);
  FindTrack(disk, 12)->records[0].sectorCount = 0;  // does not end a listing
  LoadAndSelect(d88test::BuildImage({disk}));
  Bytes stored;
  for (int32_t r : {1, 3, 5, 7, 9, 11, 13, 15, 2, 4, 6, 8, 10, 12, 14, 16}) {
    stored.insert(stored.end(), {5, 1, static_cast<uint8_t>(r), 1});
  }
  struct Case {
    int32_t track;
    int32_t length;
    int32_t result;
  };
  const Case cases[] = {
      {11, 64, 64}, {11, 100, 64}, {11, 8, 8},  {11, 10, 8},
      {11, 3, 0},   {11, 0, 0},    {11, -4, 0}, {12, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.track << " " << c.length);
    Bytes buffer(128, kUntouched);
    ASSERT_EQ(image->GetSectorIds(c.track, buffer.data(), c.length), c.result);
    if (c.track == 11) {
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.result,
                             stored.begin()));
    }
    EXPECT_EQ(buffer[static_cast<size_t>(c.result)], kUntouched);
  }
}

TEST_F(D88ImageTest, GetSectorRecordsTellsWhereAndWhyTheListingEnds) {
  Disk disk = Standard(7);
  SectorRecord& marked = FindTrack(disk, 11)->records[1];
  marked.density = 0x40;
  marked.deleted = 0x10;
  marked.status = 0xB0;
  Bytes bytes = d88test::BuildImage({disk});
  const size_t track13 = d88test::TrackEntry(bytes, 0, 13);
  bytes.resize(track13 + 2 * 272 + 16 + 100);  // inside record 3's data
  LoadAndSelect(bytes);

  using End = D88Image::ListingEnd;
  struct Case {
    int32_t track;
    int32_t capacity;
    int32_t result;
    End end;
  };
  const Case cases[] = {
      {11, 64, 16, End::kLastByCount}, {11, 4, 4, End::kNoRoom},
      {11, 0, 0, End::kNoRoom},        {13, 64, 3, End::kEndOfFile},
      {100, 64, 0, End::kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.track << " " << c.capacity);
    d88::SectorRecord records[64];
    End end = End::kAbsent;
    ASSERT_EQ(image->GetSectorRecords(c.track, records, c.capacity, &end),
              c.result);
    EXPECT_EQ(end, c.end);
  }

  d88::SectorRecord records[16];
  ASSERT_EQ(image->GetSectorRecords(11, records, 16, nullptr), 16);
  EXPECT_EQ(records[1].id.r, 2);
  EXPECT_EQ(records[1].sectorCount, 16);
  EXPECT_EQ(records[1].density, 0x40);
  EXPECT_EQ(records[1].deleted, 0x10);
  EXPECT_EQ(records[1].status, 0xB0);
  EXPECT_EQ(records[1].dataLength, 256);
  EXPECT_EQ(records[1].position,
            static_cast<int64_t>(d88test::TrackEntry(bytes, 0, 11)) + 272);
  EXPECT_EQ(records[1].dataAvailable, 256);
  ASSERT_EQ(image->GetSectorRecords(13, records, 16, nullptr), 3);
  EXPECT_EQ(records[2].dataAvailable, 100);
}

// --- Bounded and remembered walks ------------------------------------------

// A count for the k-th record of a track that never says it is the last.
int32_t EndlessCount(size_t k) { return static_cast<int32_t>(k % 65534 + 2); }

// Track 10: `junk` records that match nothing, then its 16 sectors, with
// counts that never end a walk.
Bytes ChainBeforeTrack10(size_t junk) {
  Track track = StandardTrack(10, 16, 256, false);
  SectorRecord nothing;
  nothing.c = 0xFF;
  track.records.insert(track.records.begin(), junk, nothing);
  for (size_t k = 0; k < track.records.size(); ++k) {
    track.records[k].sectorCount = EndlessCount(k);
  }
  Disk disk;
  disk.tracks.push_back(track);
  return d88test::BuildImage({disk});
}

TEST_F(D88ImageTest, NoWalkReadsMoreRecordsThanATrackCanHold) {
  struct Case {
    size_t junk;
    int32_t firstSector;   // what ReadSector gives for R 1
    int32_t secondSector;  // and for R 2
  };
  const Case cases[] = {
      {65533, 256, 256},  // R 2 is the 65,535th header, the last one read
      {65534, 256, 0},    // R 1 is
      {65535, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.junk);
    LoadAndSelect(ChainBeforeTrack10(c.junk));
    Bytes buffer(256, kUntouched);
    EXPECT_EQ(image->ReadSector(10, 5, 0, 1, 1, buffer.data(), 256),
              c.firstSector);
    EXPECT_EQ(image->ReadSector(10, 5, 0, 2, 1, buffer.data(), 256),
              c.secondSector);
  }

  // Listings end there too, and say so when they had room for more.
  LoadAndSelect(ChainBeforeTrack10(70000));
  Bytes ids(4 * 70000);
  EXPECT_EQ(
      image->GetSectorIds(10, ids.data(), static_cast<int32_t>(ids.size())),
      4 * kMaxTrackRecords);
  std::vector<d88::SectorRecord> records(70000);
  using End = D88Image::ListingEnd;
  struct Listing {
    int32_t capacity;
    int32_t result;
    End end;
  };
  for (const Listing& l :
       {Listing{70000, kMaxTrackRecords, End::kRecordLimit},
        Listing{kMaxTrackRecords, kMaxTrackRecords, End::kNoRoom}}) {
    End end = End::kAbsent;
    EXPECT_EQ(image->GetSectorRecords(10, records.data(), l.capacity, &end),
              l.result);
    EXPECT_EQ(end, l.end);
  }
}

// Tracks 10 to 17 enter one chain of damaged records at records of their
// own; every lookup, in an order that keeps switching tracks and
// identifications and goes back over earlier ones, must find what a walk
// from the track's first record with nothing remembered finds.
TEST_F(D88ImageTest, LookupsAnswerAsIfEachWalkedAlone) {
  Track chain;
  chain.number = 10;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int32_t k = 0; k < 400; ++k) {
    SectorRecord record;
    record.c = static_cast<uint8_t>(5 + next(2));
    record.h = static_cast<uint8_t>(next(2));
    record.r = static_cast<uint8_t>(next(20));
    record.n = static_cast<uint8_t>(1 + next(2) * next(2));
    record.sectorCount = next(40) == 0 ? 0 : static_cast<int32_t>(next(300));
    record.data = SectorData(k, record.r, static_cast<int32_t>(next(400)));
    chain.records.push_back(record);
  }
  Disk disk;
  disk.tracks.push_back(chain);
  Bytes bytes = d88test::BuildImage({disk});
  // Cut inside the last record, so that some walks meet the end of the file.
  bytes.resize(bytes.size() - 20);
  const size_t first = d88test::TrackEntry(bytes, 0, 10);
  std::vector<size_t> starts = {first};
  size_t at = first;
  for (int32_t k = 0; k < 399; ++k) {
    at += 16 + (bytes[at + 14] | bytes[at + 15] << 8);
    if (k % 50 == 7) starts.push_back(at);
  }
  for (size_t t = 1; t < starts.size(); ++t) {
    d88test::PutLE32(bytes,
                     d88test::TrackEntryAt(0, static_cast<int32_t>(10 + t)),
                     static_cast<uint32_t>(starts[t]));
  }
  LoadAndSelect(bytes);

  int32_t checked = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t r = -1; r <= 21; ++r) {
      for (size_t t = 0; t < starts.size(); ++t) {
        for (int32_t key = 0; key < 8; ++key) {
          const int32_t rr = pass == 0 ? r : 20 - r;
          const int32_t c = 5 + (key & 1);
          const int32_t h = key >> 1 & 1;
          const int32_t n = key < 4 ? 1 : 2;
          SCOPED_TRACE(testing::Message()
                       << "track " << 10 + t << " C " << c << " H " << h
                       << " R " << rr << " N " << n);
          const d88test::SectorAnswer want = d88test::LookUpSector(
              bytes.data(), bytes.size(), starts[t], c, h, rr, n, 256);
          const Bytes expected(want.data, want.data + want.delivered);
          Bytes buffer(256, kUntouched);
          const int32_t got = image->ReadSector(static_cast<int32_t>(10 + t), c,
                                                h, rr, n, buffer.data(), 256);
          ASSERT_EQ(got, want.delivered);
          ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + got), expected);
          checked += want.delivered > 0;
        }
      }
    }
  }
  EXPECT_GT(checked, 100) << "the chain should hold many of the sectors asked";
}

// --- The memory it takes
// ------------------------------------------------------

static_assert(sizeof(D88Image) <= 4096, "an image is light enough for a stack");

// Memory the system refuses, the window's or the memory of records read:
// the image cannot be opened, and says why; an image that could opens and
// reads as ever.
TEST_F(D88ImageTest, MemoryThatCannotBeHadFailsTheOpen) {
  const Bytes bytes = ChainBeforeTrack10(300);
  d88test::WriteFile(path, bytes);
  for (const int32_t granted : {0, 1}) {
    SCOPED_TRACE(granted == 0 ? "the window refused" : "the records refused");
    d88test::RefuseStorage(1, granted);
    EXPECT_FALSE(image->Open(path.c_str()));
    EXPECT_EQ(image->GetOpenError(), ENOMEM);
    EXPECT_EQ(image->GetDiskCount(), 0);
    EXPECT_FALSE(image->SelectDisk(0));
    EXPECT_EQ(d88test::RefusalsLeft(), 0);
  }
  d88test::TakeRequests();
  LoadAndSelect(bytes);
  Bytes buffer(4096, kUntouched);
  EXPECT_EQ(image->ReadSectors(10, 5, 0, 1, 1, buffer.data(), 4096), 4096);
  EXPECT_EQ(d88test::TakeRequests().size(), 2u) << "nothing is taken per read";
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256),
            SectorData(10, 1, 256));
}

// The memory an open image holds: its window, and 24 bytes for each 2 KiB
// of the file to remember records by, from 24 KiB to 3 MiB.
TEST_F(D88ImageTest, TheMemoryOfRecordsGrowsWithTheFileUpToItsBound) {
  const struct {
    int64_t fileSize;
    size_t records;
  } cases[] = {
      {1000, 24 * 1024},
      {int64_t{2} << 20, 24 * 1024},
      {int64_t{64} << 20, 768 * 1024},
      {int64_t{256} << 20, 3 * 1024 * 1024},
      {int64_t{3} << 30, 3 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSize);
    d88test::WriteSparseFile(path, {{c.fileSize - 1, Bytes(1, 0)}});
    d88test::TakeRequests();
    ASSERT_TRUE(image->Open(path.c_str()));
    const std::vector<size_t> requests = d88test::TakeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_LT(requests[0], size_t{66} * 1024) << "the window";
    EXPECT_EQ(requests[1], c.records);
    image->Open(nullptr);
  }
}

// An image declared on a thread whose stack is 64 KiB opens and reads the
// whole of a region.
void* ReadProgOnThisStack(void* argument) {
  const std::string& path = *static_cast<const std::string*>(argument);
  static unsigned char run[d88::kMaxRegionSize];
  D88Image image;
  if (!image.Open(path.c_str()) || !image.SelectDisk(0)) return nullptr;
  const d88::RegionEntry& prog = d88::RegionTable[0];
  const d88::RegionOutcome read = d88::ReadRegion(
      image, prog.track, prog.sector, d88::kRegionSizeCode, prog.size, run);
  const Bytes want = d88test::ExpectedRun(prog.track, prog.size);
  const bool whole =
      read.fromImage == prog.size && std::equal(want.begin(), want.end(), run);
  return whole ? run : nullptr;
}

TEST_F(D88ImageTest, OpensAndReadsOnASmallStack) {
  d88test::WriteFile(path, d88test::BuildImage({Standard(40, true)}));
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  std::string argument = path;
  ASSERT_EQ(
      pthread_create(&thread, &attributes, ReadProgOnThisStack, &argument), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_NE(result, nullptr);
}

// --- Reading a run of sectors ------------------------------------------------

TEST_F(D88ImageTest, ReadSectorsCrossesSectorsSidesAndCylinders) {
  struct Case {
    const char* what;
    std::function<void(Disk&)> damage;
    int32_t first, last;  // sector range
    int32_t track, r, n, total;
    int32_t result;
    Bytes expected;  // the buffer's first bytes
  };
  const auto none = [](Disk&) {};
  const auto data = [](int32_t track, int32_t r, int32_t length) {
    return [=](Disk& disk) {
      for (SectorRecord& record : FindTrack(disk, track)->records) {
        if (record.r == r) record.data = SectorData(track, r, length);
      }
    };
  };
  const auto drop = [](int32_t track, int32_t r) {
    return [=](Disk& disk) {
      auto& records = FindTrack(disk, track)->records;
      for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->r == r) {
          records.erase(it);
          return;
        }
      }
    };
  };
  // Every sector numbered one less, as on disks that count from 0.
  const auto fromZero = [](Disk& disk) {
    for (Track& track : disk.tracks) {
      for (SectorRecord& record : track.records) --record.r;
    }
  };
  // Sectors `from` to `to` of `track`, as Standard stores them.
  const auto sectors = [](int32_t track, int32_t from, int32_t to) {
    Bytes bytes;
    for (int32_t r = from; r <= to; ++r) {
      bytes = Concat({bytes, SectorData(track, r, 256)});
    }
    return bytes;
  };
  const Case cases[] = {
      {"PROG's run", none, 1, 16, 10, 1, 1, 57344, 57344,
       d88test::ExpectedRun(10, 57344)},
      {"MUSMOD's run", none, 1, 16, 24, 1, 1, 12288, 12288,
       d88test::ExpectedRun(24, 12288)},
      {"from sector 16 to the other side", none, 1, 16, 10, 16, 1, 512, 512,
       Concat({SectorData(10, 16, 256), SectorData(11, 1, 256)})},
      {"from side 1 to the next cylinder", none, 1, 16, 11, 16, 1, 512, 512,
       Concat({SectorData(11, 16, 256), SectorData(12, 1, 256)})},
      {"a total that ends inside a sector", none, 1, 16, 10, 1, 1, 300, 300,
       Concat({SectorData(10, 1, 256), SectorData(10, 2, 44)})},
      {"total 0", none, 1, 16, 10, 1, 1, 0, 0, {}},
      {"total negative", none, 1, 16, 10, 1, 1, -5, 0, {}},
      {"size code negative", none, 1, 16, 10, 1, -1, 256, 0, {}},
      {"size code past 23", none, 1, 16, 10, 1, 24, 256, 0, {}},
      {"ninth sector missing", drop(10, 9), 1, 16, 10, 1, 1, 57344, 2048,
       d88test::ExpectedRun(10, 2048)},
      {"longer stored data gives its first chunk", data(10, 1, 512), 1, 16, 10,
       1, 1, 512, 512,
       Concat({SectorData(10, 1, 256), SectorData(10, 2, 256)})},
      {"shorter stored data ends the run", data(10, 2, 128), 1, 16, 10, 1, 1,
       1024, 256, Concat({SectorData(10, 1, 256), SectorData(10, 2, 128)})},
      {"a narrower sector range", none, 1, 8, 10, 1, 1, 9 * 256, 9 * 256,
       Concat({d88test::ExpectedRun(10, 8 * 256), SectorData(11, 1, 256)})},
      {"an absent track", none, 1, 16, 163, 1, 1, 256, 0, {}},
      {"sectors 0 to 15, from cylinder 5 into cylinder 7", fromZero, 0, 15, 10,
       0, 1, 4 * 4096 + 256, 4 * 4096 + 256,
       d88test::ExpectedRun(10, 4 * 4096 + 256)},
      {"sectors 0 to 15 on a disk that has no sector 0", none, 0, 15, 10, 1, 1,
       4096, 15 * 256, d88test::ExpectedRun(10, 15 * 256)},
      {"sectors 5 to 9, from side 1 on", none, 5, 9, 11, 8, 1, 13 * 256,
       13 * 256,
       Concat({sectors(11, 8, 9), sectors(12, 5, 9), sectors(13, 5, 9),
               sectors(14, 5, 5)})},
      // Sector 5 ends the side, and the other side counts up from 9 to the
      // first sector that is not there.
      {"a last sector below the first", none, 9, 5, 10, 3, 1, 40 * 256,
       11 * 256, Concat({sectors(10, 3, 5), sectors(11, 9, 16)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk disk = Standard(20);
    c.damage(disk);
    LoadAndSelect(d88test::BuildImage({disk}));
    image->SetSectorRange(c.first, c.last);
    Bytes buffer(64 * 1024, kUntouched);
    ASSERT_EQ(image->ReadSectors(c.track, c.track / 2, c.track % 2, c.r, c.n,
                                 buffer.data(), c.total),
              c.result);
    ASSERT_GE(buffer.size(), c.expected.size());
    EXPECT_TRUE(
        std::equal(c.expected.begin(), c.expected.end(), buffer.begin()));
    EXPECT_EQ(
        buffer[std::max(c.expected.size(), static_cast<size_t>(c.result))],
        kUntouched);
  }
}

TEST_F(D88ImageTest, ReadSectorsSaysWhereAndWhyARunStopped) {
  using Failure = D88Image::ReadFailure;
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    int32_t track, c, h, r;
    Failure failure;
    int32_t arrived;
  };
  const auto with = [](std::function<void(Disk&)> damage) {
    return [=] {
      Disk disk = Standard(20);
      damage(disk);
      return d88test::BuildImage({disk});
    };
  };
  const Case cases[] = {
      {"complete", with([](Disk&) {}), 10, 5, 0, 1, Failure::kNone, 0},
      {"a sector missing", with([](Disk& disk) {
         auto& records = FindTrack(disk, 10)->records;
         records.erase(records.begin() + 8);
       }),
       10, 5, 0, 9, Failure::kNotFound, 0},
      {"short data", with([](Disk& disk) {
         FindTrack(disk, 10)->records[1].data.resize(128);
       }),
       10, 5, 0, 2, Failure::kShortData, 128},
      {"the next track absent",
       with([](Disk& disk) { disk.tracks.erase(disk.tracks.begin() + 11); }),
       11, 5, 1, 1, Failure::kTrackAbsent, 0},
      {"the file ends inside a sector",
       [] {
         Bytes bytes = d88test::BuildImage({Standard(20)});
         bytes.resize(d88test::TrackEntry(bytes, 0, 10) + 15 * 272 + 16 + 56);
         return bytes;
       },
       10, 5, 0, 16, Failure::kEndOfFile, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadAndSelect(c.image());
    Bytes buffer(57344);
    D88Image::RunStop stop;
    std::vector<D88Image::RunSector> read(225);
    D88Image::RunTrail trail{read.data(), 224, -1};
    const int32_t inFull =
        image->ReadSectors(10, 5, 0, 1, 1, buffer.data(), 57344, &stop, &trail);
    // The trail holds the sectors read in full, then the one that fell short
    // when any of it arrived, and nothing past its room.
    ASSERT_EQ(trail.count, inFull / 256 + (c.arrived > 0 ? 1 : 0));
    for (int32_t i = 0; i < trail.count; ++i) {
      const D88Image::RunSector& sector = read[static_cast<size_t>(i)];
      EXPECT_EQ(sector.track, 10 + i / 16);
      EXPECT_EQ(sector.id.c, (10 + i / 16) / 2);
      EXPECT_EQ(sector.id.h, i / 16 % 2);
      EXPECT_EQ(sector.id.r, i % 16 + 1);
      EXPECT_EQ(sector.id.n, 1);
      EXPECT_EQ(sector.bytes, i < inFull / 256 ? 256 : c.arrived);
    }
    EXPECT_EQ(read[224].bytes, 0);
    D88Image::RunTrail small{read.data() + 224, 0, -1};
    image->ReadSectors(10, 5, 0, 1, 1, buffer.data(), 57344, nullptr, &small);
    EXPECT_EQ(small.count, trail.count);
    EXPECT_EQ(read[224].bytes, 0);
    EXPECT_EQ(stop.failure, c.failure);
    EXPECT_EQ(stop.track, c.track);
    EXPECT_EQ(stop.id.c, c.c);
    EXPECT_EQ(stop.id.h, c.h);
    EXPECT_EQ(stop.id.r, c.r);
    EXPECT_EQ(stop.id.n, 1);
    EXPECT_EQ(stop.arrived, c.arrived);
  }
}

// Every size code from 0 to 23 is read, and no other: N 0 sectors are 128
// bytes, and of an N 23 sector, which could never be stored in full, a run
// may still ask for a part.
TEST_F(D88ImageTest, ReadSectorsTakesEverySizeCodeAndNoOther) {
  Disk disk = NamedDisk("SIZES");
  Track small = StandardTrack(10, 2, 128, false);
  for (SectorRecord& record : small.records) record.n = 0;
  Track large = StandardTrack(12, 1, 256, false);
  large.records[0].n = 23;
  disk.tracks = {small, large};
  LoadAndSelect(d88test::BuildImage({disk}));
  Bytes buffer(256, kUntouched);
  D88Image::RunStop stop;
  EXPECT_EQ(image->ReadSectors(10, 5, 0, 1, 0, buffer.data(), 256, &stop), 256);
  EXPECT_EQ(stop.failure, D88Image::ReadFailure::kNone);
  EXPECT_EQ(Bytes(buffer.begin() + 128, buffer.end()), SectorData(10, 2, 128));
  // A run that asks for less than a sector reads only that much.
  EXPECT_EQ(image->ReadSectors(12, 6, 0, 1, 23, buffer.data(), 256, &stop),
            256);
  EXPECT_EQ(stop.failure, D88Image::ReadFailure::kNone);
  EXPECT_EQ(buffer, SectorData(12, 1, 256));
  for (int32_t n : {-1, 24}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(image->ReadSectors(10, 5, 0, 1, n, buffer.data(), 256, &stop), 0);
    EXPECT_EQ(stop.failure, D88Image::ReadFailure::kNotFound);
  }
}

TEST_F(D88ImageTest, ReadSectorsEndsWhereTheFileEnds) {
  // Track 10 of a one-track disk, cut 56 bytes into its sixteenth sector's
  // data: the sector that fell short is not counted.
  Disk disk = NamedDisk("CUT");
  disk.tracks.push_back(StandardTrack(10, 16, 256, false));
  Bytes bytes = d88test::BuildImage({disk});
  bytes.resize(bytes.size() - 200);
  LoadAndSelect(bytes);
  Bytes buffer(4096, kUntouched);
  EXPECT_EQ(image->ReadSectors(10, 5, 0, 1, 1, buffer.data(), 4096), 15 * 256);
  EXPECT_EQ(Bytes(buffer.begin() + 15 * 256, buffer.begin() + 15 * 256 + 56),
            SectorData(10, 16, 56));
  EXPECT_EQ(buffer[15 * 256 + 56], kUntouched);
}

// Source text without its // comments and without any white space, so that
// a quote is found however its lines are broken.
std::string Squeezed(const std::string& text) {
  std::string squeezed;
  bool comment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      comment = false;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      comment = true;
    }
    if (!comment && std::isspace(static_cast<unsigned char>(c)) == 0) {
      squeezed += c;
    }
  }
  return squeezed;
}

// Every C++ block of the manual quotes the public headers or the examples:
// each declaration or statement in it is in one of them, ended there by ';'
// or, where the header defines it inline, by '{'. "// …" marks lines left
// out.
TEST(ManualTest, QuotesTheHeadersAndExamples) {
  std::string sources;
  for (const char* name :
       {"d88/include/d88/d88_format.h", "d88/include/d88/d88_image.h",
        "d88/include/d88/region.h", "d88/include/d88/disk_report.h",
        "d88/include/d88/record_facts.h", "examples/dump_sectors.cc",
        "examples/read_prog.cc"}) {
    const std::optional<std::string> text = d88test::ReadSourceFile(name);
    // A line break keeps a quote from running on into the next file.
    if (text) sources += Squeezed(*text) + "\n";
  }
  const std::string opening = "```cpp\n";
  int blocks = 0;
  for (const std::string& page : d88test::ManualPages()) {
    const std::optional<std::string> text = d88test::ReadSourceFile(page);
    if (!text) continue;
    for (size_t start = text->find(opening); start != std::string::npos;
         start = text->find(opening, start + 1)) {
      ++blocks;
      const size_t from = start + opening.size();
      const std::string block =
          Squeezed(text->substr(from, text->find("```", from) - from));
      for (size_t at = 0; at < block.size();) {
        const size_t end = block.find(';', at);
        const std::string piece = block.substr(at, end - at);
        SCOPED_TRACE(page + ": " + piece);
        if (end == std::string::npos) {
          EXPECT_NE(sources.find(piece), std::string::npos);
          break;
        }
        EXPECT_TRUE(sources.find(piece + ";") != std::string::npos ||
                    sources.find(piece + "{") != std::string::npos);
        at = end + 1;
      }
    }
  }
  EXPECT_GT(blocks, 0);
}

}  // namespace
}  // namespace d88
