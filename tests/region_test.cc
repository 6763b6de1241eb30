// Runs of sectors read into a caller's buffer: what counts as read, what the
// buffer holds after it, and how a region is judged.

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

TEST_F(RegionTest, KeepsWhatArrivedAndZerosTheRest) {
  struct Run {
    int32_t track;
    int32_t sector;
    int32_t sizeCode;
    int32_t size;
  };
  struct Case {
    const char* what;
    Run region;
    int32_t inFull;
    int32_t fromImage;
    D88Image::ReadFailure failure;
    RegionStatus status;
  };
  const Case cases[] = {
      {"whole",
       {10, 1, 1, 4096},
       4096,
       4096,
       D88Image::ReadFailure::kNone,
       RegionStatus::kComplete},
      {"across sides to the short sector",
       {10, 15, 1, 2048},
       1024,
       1124,
       D88Image::ReadFailure::kShortData,
       RegionStatus::kPartial},
      {"starting at the short sector",
       {11, 3, 1, 512},
       0,
       100,
       D88Image::ReadFailure::kShortData,
       RegionStatus::kAbsent},
      {"past the last track",
       {13, 16, 1, 512},
       256,
       256,
       D88Image::ReadFailure::kTrackAbsent,
       RegionStatus::kPartial},
      {"another size code",
       {10, 1, 2, 512},
       0,
       0,
       D88Image::ReadFailure::kNotFound,
       RegionStatus::kAbsent},
      {"nothing asked for",
       {40, 1, 1, 0},
       0,
       0,
       D88Image::ReadFailure::kNone,
       RegionStatus::kComplete},
  };
  const Bytes run = d88test::ExpectedRun(10, 4 * 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier run's bytes must not show through.
    std::vector<unsigned char> buffer(static_cast<size_t>(c.region.size) + 1,
                                      0xEE);
    const RunRead read =
        ReadRegion(*image, c.region.track, c.region.sector, c.region.sizeCode,
                   c.region.size, buffer.data());
    EXPECT_EQ(read.inFull, c.inFull);
    EXPECT_EQ(read.fromImage, c.fromImage);
    EXPECT_EQ(read.stop.failure, c.failure);
    EXPECT_EQ(JudgeRun(read, c.region.size), c.status);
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
  const RunRead read = ReadRegion(*image, 10, 15, 1, 2048, buffer);
  EXPECT_EQ(read.stop.track, 11);
  EXPECT_EQ(read.stop.id.c, 5);
  EXPECT_EQ(read.stop.id.h, 1);
  EXPECT_EQ(read.stop.id.r, 3);
  EXPECT_EQ(read.stop.id.n, 1);
  EXPECT_EQ(read.stop.arrived, 100);
  // A negative size reads nothing and writes nothing.
  buffer[0] = 0xEE;
  EXPECT_EQ(ReadRegion(*image, 10, 1, 1, -1, buffer).fromImage, 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

}  // namespace
}  // namespace d88
