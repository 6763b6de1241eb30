// Regions read into a caller's buffer: how each is judged, what counts as
// come from the image, where it stopped, and what the buffer holds after it.

#include "d88/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace d88 {
namespace {

using d88test::Bytes;

// Builds a small image on disk, opens it, and compares what ReadRegion and AccountRegion report,
// and what they leave in the buffer, with values worked out from the track and sector numbers. The
// fixture's SetUp has to open the image and then select its disk before a test reads from it; both
// fixture tests share that one image. The account test below uses no fixture, because each of its
// cases changes the tracks first and needs an image of its own.
class RegionTest : public testing::Test {
 protected:
  // A disk of tracks 10 to 13 whose sector R 3 of track 11 holds only 100
  // bytes of data.
  void SetUp() override {
    d88test::Disk disk;
    for (int32_t track = 10; track <= 13; ++track) {
      disk.tracks.push_back(d88test::StandardTrack(track, 16, 256, false));
    }
    // Index 1 is track 11, as the tracks start at 10, and index 2 is R 3, as the sectors are
    // stored in order. Only the data shrinks; the size code still says 256 bytes, which is what
    // makes the sector short.
    d88test::SectorRecord& shortSector = disk.tracks[1].records[2];
    shortSector.data.resize(100);
    d88test::WriteFile(path, d88test::BuildImage({disk}));
    // A fatal failure in SetUp keeps the test body from running, so no test reads from an image
    // that did not open.
    ASSERT_TRUE(image->Open(path.c_str()));
    ASSERT_TRUE(image->SelectDisk(0));
  }

  // The order of these members matters: path is made from dir, so dir must come first. Members are
  // destroyed in reverse, so the image goes before the directory that holds its file.
  d88test::TempDir dir;
  const std::string path = dir.File("image.d88");
  std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
};

TEST_F(RegionTest, JudgesTheRunAndKeepsOnlyWhatCameFromTheImage) {
  struct Run {
    int32_t track;
    int32_t sector;
    int32_t sizeCode;
    int32_t size;
  };
  // Where a run that fell short stopped; the track and the bytes that
  // arrived are checked only then.
  struct Stop {
    // With kNone the run did not fall short, and the other two fields are placeholders.
    D88Image::ReadFailure failure;
    int32_t track;
    int32_t arrived;
  };
  struct Case {
    const char* what;
    Run region;
    RegionStatus status;
    // Counts whole sectors and also the part of a short one that follows them. From R 15 of track
    // 10, four full sectors give 1024 bytes and the short one adds 100, hence 1124. A run whose
    // first sector is short keeps 0, though its stop still tells of the 100 that arrived.
    int32_t fromImage;
    Stop stop;
  };
  using Failure = D88Image::ReadFailure;
  const Case cases[] = {
      {"whole",
       {10, 1, 1, 4096},
       RegionStatus::kComplete,
       4096,
       {Failure::kNone, 0, 0}},
      {"across sides to the short sector",
       {10, 15, 1, 2048},
       RegionStatus::kPartial,
       1124,
       {Failure::kShortData, 11, 100}},
      // What arrived of the first sector is no file's, so it is not kept.
      {"starting at the short sector",
       {11, 3, 1, 512},
       RegionStatus::kAbsent,
       0,
       {Failure::kShortData, 11, 100}},
      {"past the last track",
       {13, 16, 1, 512},
       RegionStatus::kPartial,
       256,
       {Failure::kTrackAbsent, 14, 0}},
      {"another size code",
       {10, 1, 2, 512},
       RegionStatus::kAbsent,
       0,
       {Failure::kNotFound, 10, 0}},
      // No sector was read, so there is nothing to write.
      {"nothing asked for",
       {40, 1, 1, 0},
       RegionStatus::kAbsent,
       0,
       {Failure::kNone, 0, 0}},
  };
  // The data of all four tracks in sequence, against which each run is compared from its own
  // starting offset. The furthest case, R 16 of track 13, starts at 3 * 4096 + 15 * 256 = 16128
  // and uses the last 256 of the 16384 bytes.
  const Bytes run = d88test::ExpectedRun(10, 4 * 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier run's bytes must not show through.
    std::vector<unsigned char> buffer(static_cast<size_t>(c.region.size) + 1,
                                      0xEE);
    const RegionOutcome outcome =
        ReadRegion(*image, c.region.track, c.region.sector, c.region.sizeCode,
                   c.region.size, buffer.data());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.fromImage, c.fromImage);
    EXPECT_EQ(outcome.stop.failure, c.stop.failure);
    if (c.stop.failure != Failure::kNone) {
      EXPECT_EQ(outcome.stop.track, c.stop.track);
      EXPECT_EQ(outcome.stop.arrived, c.stop.arrived);
    }
    // For the empty run on track 40 this lies far beyond the expected bytes, but with size 0 the
    // loop below never uses it.
    const size_t start = static_cast<size_t>((c.region.track - 10) * 4096 +
                                             (c.region.sector - 1) * 256);
    for (size_t i = 0; i < static_cast<size_t>(c.region.size); ++i) {
      // What did not come from the image must read as zero, not as the 0xEE put there before. The
      // condition also keeps the index within the expected bytes when a run goes past the last
      // track.
      const int expected =
          static_cast<int32_t>(i) < c.fromImage ? run[start + i] : 0;
      ASSERT_EQ(buffer[i], expected) << "at byte " << i;
    }
    // The buffer is one byte longer than the region, and this extra byte must keep its filling.
    // For the empty run it is the only byte there is.
    EXPECT_EQ(buffer.back(), 0xEE) << "written past the region";
  }
}

TEST_F(RegionTest, StopNamesTheSectorThatFellShort) {
  unsigned char buffer[2048];
  const RegionOutcome outcome = ReadRegion(*image, 10, 15, 1, 2048, buffer);
  EXPECT_EQ(outcome.stop.id.c, 5);
  EXPECT_EQ(outcome.stop.id.h, 1);
  EXPECT_EQ(outcome.stop.id.r, 3);
  EXPECT_EQ(outcome.stop.id.n, 1);
  // A negative size reads nothing and writes nothing.
  buffer[0] = 0xEE;
  const RegionOutcome none = ReadRegion(*image, 10, 1, 1, -1, buffer);
  EXPECT_EQ(none.status, RegionStatus::kAbsent);
  EXPECT_EQ(none.fromImage, 0);
  EXPECT_EQ(buffer[0], 0xEE);
  // No sector has a size code outside 0-23: such a run stops before any
  // track, and no track holds anything it passes over. Nothing of an
  // account given in use is left in it.
  auto account = std::make_unique<RegionAccount>();
  const struct {
    int32_t sizeCode;
    int32_t size;
  } cases[] = {{-1, 512}, {24, 512}, {INT32_MAX, 512}, {1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.sizeCode << ", " << c.size);
    std::memset(static_cast<void*>(account.get()), 0x5A, sizeof *account);
    ASSERT_TRUE(AccountRegion(*image, 10, 1, c.sizeCode, c.size, buffer,
                              account.get()));
    EXPECT_EQ(account->outcome.status, RegionStatus::kAbsent);
    EXPECT_EQ(account->outcome.fromImage, 0);
    EXPECT_EQ(account->outcome.stop.failure,
              c.size < 0 ? D88Image::ReadFailure::kNone
                         : D88Image::ReadFailure::kNotFound);
    EXPECT_EQ(account->sectorCount, 0);
    EXPECT_EQ(account->flagged, 0);
    EXPECT_EQ(account->damaged, 0);
    EXPECT_EQ(account->passedOverCount, 0);
  }
  // The largest size code is one a run looks for: track 10's records are
  // all of another size.
  ASSERT_TRUE(AccountRegion(*image, 10, 1, 23, 512, buffer, account.get()));
  EXPECT_EQ(account->outcome.status, RegionStatus::kAbsent);
  ASSERT_EQ(account->passedOverCount, 1);
  EXPECT_EQ(account->passedOver[0].otherSize, 16);
}

// Images of tracks 10 to 23 of 16 sectors of 256 bytes, each changed one
// way, and the account of PROG's run over them.
TEST(RegionAccountTest, TellsWhatWasReadFlaggedAndPassedOver) {
  using Tracks = std::vector<d88test::Track>;
  // A flagged sector: its place in the run, its track, its index in stored
  // order, and its flags.
  struct Flagged {
    int32_t at;
    int32_t track;
    int32_t record;
    uint32_t flags;
  };
  struct Case {
    const char* what;
    void (*change)(Tracks& tracks);
    RegionStatus status;
    int32_t sectorCount;
    std::vector<Flagged> flagged;
    int32_t damaged;
    std::vector<PassedOver> passedOver;
    RegionSector last;  // its record and flags are not compared
  };
  const Case cases[] = {
      {"sound",
       [](Tracks&) {},
       RegionStatus::kComplete,
       224,
       {},
       0,
       {},
       {23, 0, {11, 1, 16, 1}, 256, 0}},
      {"a deleted first copy of R 1 and an error status on R 3",
       [](Tracks& tracks) {
         std::vector<d88test::SectorRecord>& records = tracks[0].records;
         d88test::SectorRecord deleted = records[0];
         deleted.deleted = 0x10;
         deleted.data.assign(256, 0xE5);
         records.insert(records.begin(), deleted);
         records[3].status = 0xA0;
       },
       RegionStatus::kComplete,
       224,
       {{0, 10, 0, kFlagDeleted | kFlagDuplicate}, {2, 10, 3, kFlagStatus}},
       2,
       {},
       {23, 0, {11, 1, 16, 1}, 256, 0}},
      {"longer data, then a sector cut short",
       [](Tracks& tracks) {
         tracks[1].records[4].data.resize(300);
         tracks[1].records[6].data.resize(100);
       },
       RegionStatus::kPartial,
       23,
       {{20, 11, 4, kFlagLonger}},
       0,
       {},
       {11, 0, {5, 1, 7, 1}, 100, 0}},
      {"26 sectors a track",
       [](Tracks& tracks) {
         for (d88test::Track& track : tracks) {
           track = d88test::StandardTrack(track.number, 26, 256, false);
         }
       },
       RegionStatus::kComplete,
       224,
       {},
       0,
       {{10, 10, 0, 0},
        {11, 10, 0, 0},
        {12, 10, 0, 0},
        {13, 10, 0, 0},
        {14, 10, 0, 0},
        {15, 10, 0, 0},
        {16, 10, 0, 0},
        {17, 10, 0, 0},
        {18, 10, 0, 0},
        {19, 10, 0, 0},
        {20, 10, 0, 0},
        {21, 10, 0, 0},
        {22, 10, 0, 0},
        {23, 10, 0, 0}},
       {23, 0, {11, 1, 16, 1}, 256, 0}},
      {"8 sectors of 1024 bytes",
       [](Tracks& tracks) {
         for (d88test::Track& track : tracks) {
           track = d88test::StandardTrack(track.number, 8, 1024, false);
           for (d88test::SectorRecord& record : track.records) record.n = 3;
         }
       },
       RegionStatus::kAbsent,
       0,
       {},
       0,
       {{10, 0, 8, 0}},
       {}},
      {"16 sectors of cylinder 99 on track 10",
       [](Tracks& tracks) {
         std::vector<d88test::SectorRecord>& records = tracks[0].records;
         const std::vector<d88test::SectorRecord> own = records;
         for (d88test::SectorRecord record : own) {
           record.c = 99;
           records.insert(records.begin(), record);
         }
       },
       RegionStatus::kComplete,
       224,
       {},
       0,
       {{10, 0, 0, 16}},
       {23, 0, {11, 1, 16, 1}, 256, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d88test::Disk disk;
    for (int32_t track = 10; track <= 23; ++track) {
      disk.tracks.push_back(d88test::StandardTrack(track, 16, 256, false));
    }
    c.change(disk.tracks);
    for (d88test::Track& track : disk.tracks) {
      for (d88test::SectorRecord& record : track.records) {
        record.sectorCount = static_cast<int32_t>(track.records.size());
      }
    }
    d88test::TempDir dir;
    const std::string path = dir.File("image.d88");
    d88test::WriteFile(path, d88test::BuildImage({disk}));
    auto image = std::make_unique<D88Image>();
    ASSERT_TRUE(image->Open(path.c_str()));
    ASSERT_TRUE(image->SelectDisk(0));
    auto account = std::make_unique<RegionAccount>();
    std::vector<unsigned char> buffer(kMaxRegionSize);
    AccountRegion(*image, 10, 1, 1, kMaxRegionSize, buffer.data(),
                  account.get());
    EXPECT_EQ(account->outcome.status, c.status);
    ASSERT_EQ(account->sectorCount, c.sectorCount);
    // Every sector read in order, each from the record of its R, and the
    // flags on exactly those expected.
    size_t next = 0;
    int32_t track = 10;
    int32_t r = 1;
    for (int32_t i = 0; i < account->sectorCount; ++i) {
      const RegionSector& sector = account->sectors[i];
      EXPECT_EQ(sector.track, track) << "sector " << i;
      EXPECT_EQ(sector.id.r, r) << "sector " << i;
      uint32_t flags = 0;
      if (next < c.flagged.size() && c.flagged[next].at == i) {
        EXPECT_EQ(sector.track, c.flagged[next].track);
        EXPECT_EQ(sector.record, c.flagged[next].record);
        flags = c.flagged[next++].flags;
      }
      EXPECT_EQ(sector.flags, flags) << "sector " << i;
      if (++r > 16) {
        r = 1;
        ++track;
      }
    }
    EXPECT_EQ(account->flagged, static_cast<int32_t>(c.flagged.size()));
    EXPECT_EQ(account->damaged, c.damaged);
    if (c.sectorCount > 0) {
      const RegionSector& last = account->sectors[c.sectorCount - 1];
      EXPECT_EQ(last.track, c.last.track);
      EXPECT_TRUE(last.id.c == c.last.id.c && last.id.h == c.last.id.h &&
                  last.id.r == c.last.id.r && last.id.n == c.last.id.n);
      EXPECT_EQ(last.bytes, c.last.bytes);
    }
    ASSERT_EQ(account->passedOverCount,
              static_cast<int32_t>(c.passedOver.size()));
    for (size_t i = 0; i < c.passedOver.size(); ++i) {
      const PassedOver& got = account->passedOver[i];
      const PassedOver& want = c.passedOver[i];
      EXPECT_EQ(got.track, want.track);
      EXPECT_EQ(got.outsideRange, want.outsideRange) << "track " << got.track;
      EXPECT_EQ(got.otherSize, want.otherSize) << "track " << got.track;
      EXPECT_EQ(got.otherTrack, want.otherTrack) << "track " << got.track;
    }
  }
}

}  // namespace
}  // namespace d88
