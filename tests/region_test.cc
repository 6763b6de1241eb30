// Regions read into a caller's buffer: how each is judged, what counts as
// come from the image, where it stopped, and what the buffer holds after it.

#include "d88/region.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace d88 {
namespace {

using d88test::Bytes;

class RegionTest : public testing::Test {
 protected:
  // A disk of tracks 10 to 13 whose sector R 3 of track 11 holds only 100
  // bytes of data.
  void SetUp() override {
    d88test::Disk disk;
    for (int32_t track = 10; track <= 13; ++track) {
      disk.tracks.push_back(d88test::StandardTrack(track, 16, 256, false));
    }
    d88test::SectorRecord& shortSector = disk.tracks[1].records[2];
    shortSector.data.resize(100);
    d88test::WriteFile(path, d88test::BuildImage({disk}));
    ASSERT_TRUE(image->Open(path.c_str()));
    ASSERT_TRUE(image->SelectDisk(0));
  }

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
    D88Image::ReadFailure failure;
    int32_t track;
    int32_t arrived;
  };
  struct Case {
    const char* what;
    Run region;
    RegionStatus status;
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
    const size_t start = static_cast<size_t>((c.region.track - 10) * 4096 +
                                             (c.region.sector - 1) * 256);
    for (size_t i = 0; i < static_cast<size_t>(c.region.size); ++i) {
      const int expected =
          static_cast<int32_t>(i) < c.fromImage ? run[start + i] : 0;
      ASSERT_EQ(buffer[i], expected) << "at byte " << i;
    }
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
}

}  // namespace
}  // namespace d88
