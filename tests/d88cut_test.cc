/*
 * These tests run the cutting functions against a D88 image built in memory and compare the return
 * value, the console output and the bytes of the file written. The fixture opens that image
 * through the process-wide image object and moves into an empty directory, so names given to
 * CutRegion land there and are read back from it. Both the open image and the working directory
 * belong to the whole process, so each test's teardown has to undo them before the next one
 * starts.
 */
#include "tool/d88cut/d88cut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "tests/image_builder.h"

namespace d88cut {
namespace {

using d88test::Bytes;

// Opens a standard image as the process-wide image and works inside a fresh
// directory, where the cut files land.
class CutRegionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    const std::string path = images.File("image.d88");
    d88test::WriteFile(path,
                       d88test::BuildImage({d88test::StandardDisk(40, true)}));
    ASSERT_TRUE(image.Open(path.c_str()));
    ASSERT_TRUE(image.SelectDisk(0));
    ASSERT_EQ(chdir(work.path().c_str()), 0);
  }
  void TearDown() override {
    // Opening null lets go of the test's file; the image object is not a member, so it would
    // otherwise outlive the fixture.
    image.Open(nullptr);
    // Members are destroyed after TearDown, so the process leaves the work directory before its
    // TempDir goes away.
    ASSERT_EQ(chdir(home), 0);
  }

  char home[PATH_MAX];
  d88test::TempDir images;
  d88test::TempDir work;
};

TEST_F(CutRegionTest, WritesTheBytesAfterTheOffset) {
  testing::internal::CaptureStdout();
  // Offset 256 plus size 512 makes a run of 768 bytes from track 10, of which the first 256 are
  // dropped.
  EXPECT_EQ(CutRegion("part", 10, 1, 1, 256, 512), 512);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cutting ... part\n");
  const Bytes run = d88test::ExpectedRun(10, 768);
  EXPECT_EQ(d88test::ReadFile(work.File("part")),
            Bytes(run.begin() + 256, run.end()));
}

// The warning counts the bytes written that came from the image; the
// leading bytes that are read but not written are not among them.
TEST_F(CutRegionTest, CountsOnlyTheBytesAfterTheOffset) {
  const std::string path = images.File("one-track.d88");
  d88test::Disk disk;
  disk.tracks = {d88test::StandardTrack(10, 16, 256, true)};
  d88test::WriteFile(path, d88test::BuildImage({disk}));
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  const Bytes track = d88test::ExpectedRun(10, 4096);
  // The image's one track holds 16 * 256 = 4096 bytes, so fromImage is the smaller of size and
  // 4096 - offset: 4096 - 256 = 3840 for the second case. The third ends exactly at the track's
  // end, 4000 + 96 = 4096, and so expects no warning.
  const struct {
    int32_t offset;
    int32_t size;
    int32_t fromImage;
  } cases[] = {{4096, 4096, 0}, {256, 4096, 3840}, {4000, 96, 96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CutRegion("part", 10, 1, 1, c.offset, c.size), c.size);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cutting ... part\n");
    const std::string warning =
        c.fromImage == c.size
            ? ""
            : "part: only " + std::to_string(c.fromImage) + " of " +
                  std::to_string(c.size) +
                  " bytes could be read; the rest is filled with zeros\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
    // Starts as zeros, so whatever the copy below leaves untouched is the fill expected after the
    // image's bytes.
    Bytes expected(static_cast<size_t>(c.size), 0);
    std::copy(track.begin() + c.offset, track.begin() + c.offset + c.fromImage,
              expected.begin());
    EXPECT_EQ(d88test::ReadFile(work.File("part")), expected);
  }
}

TEST_F(CutRegionTest, ReadsWithinTheTransferBufferOnly) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(CutRegion("x", 10, 1, 1, -1, 256), 0);
  EXPECT_EQ(CutRegion("x", 10, 1, 1, 0, -1), 0);
  // One byte too many: the limit applies to offset plus size, not to size alone.
  EXPECT_EQ(CutRegion("x", 10, 1, 1, 1, kTransferBufferSize), 0);
  // This sum does not fit in an int, so the limit must hold without relying on a wrapped result.
  EXPECT_EQ(CutRegion("x", 10, 1, 1, INT_MAX, INT_MAX), 0);
  // Nothing to read is nothing to write either.
  EXPECT_EQ(CutRegion("x", 100, 1, 1, 0, 256), 0);
  EXPECT_EQ(CutRegion("x", 10, 1, 1, 0, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(work.List().empty());

  // The whole buffer is allowed: tracks 0 to 79 hold exactly that much.
  testing::internal::CaptureStdout();
  // Offset and size add up to exactly kTransferBufferSize, the largest run accepted.
  EXPECT_EQ(CutRegion("all", 0, 1, 1, 256, kTransferBufferSize - 256),
            kTransferBufferSize - 256);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cutting ... all\n");
  const Bytes run = d88test::ExpectedRun(0, kTransferBufferSize);
  EXPECT_EQ(d88test::ReadFile(work.File("all")),
            Bytes(run.begin() + 256, run.end()));
}

TEST_F(CutRegionTest, AFileThatCannotBeWrittenIsMinusOne) {
  // A directory already holding the name makes the write fail with EISDIR. The "cutting" line is
  // still expected, as it comes before the write is tried, and -1 tells this failure from the 0 of
  // a run with nothing to write.
  ASSERT_EQ(mkdir(work.File("dir").c_str(), 0700), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(CutRegion("dir", 10, 1, 1, 0, 256), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cutting ... dir\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("dir: cannot write: ") + std::strerror(EISDIR) +
                "\ndir: the dir here was left as it was\n");
}

TEST_F(CutRegionTest, NamesAreNeverFormatted) {
  // Used as a printf format, this name would lose a percent sign at "%%" and make "%s" and "%n"
  // take arguments that were not passed. Output and file name must both keep it byte for byte.
  const d88::RegionEntry table[] = {
      {24, 1, 256, "100%s%n%%.bin"},
      {0, 0, 0, ""},
  };
  testing::internal::CaptureStdout();
  EXPECT_TRUE(CutRegions(table));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cutting ... 100%s%n%%.bin\n");
  EXPECT_EQ(d88test::ReadFile(work.File("100%s%n%%.bin")),
            d88test::SectorData(24, 1, 256));
}

}  // namespace
}  // namespace d88cut
