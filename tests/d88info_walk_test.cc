// d88info's walk in the one case an image cannot show from outside: a disk
// whose header was found when the image was opened but can no longer be
// read when its turn comes, because the file shrank in between.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/image_builder.h"
#include "tests/json_check.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

TEST(D88InfoWalkTest, ADiskWhoseHeaderIsGoneIsToldInTheListingOnly) {
  d88test::TempDir dir;
  const std::string path = dir.File("image.d88");
  // Disk 0 is larger than the stream's buffer, so that reading it moves the
  // buffer away from disk 1's header.
  d88test::Disk first = d88test::StandardDisk(10, false);
  first.name = "FIRST";
  d88test::Disk second;
  second.name = "SECOND";
  const d88test::Bytes image = d88test::BuildImage({first, second});
  d88test::WriteFile(path, image);
  auto reader = std::make_unique<d88::D88Image>();
  ASSERT_TRUE(reader->Open(path.c_str()));
  ASSERT_EQ(reader->GetDiskCount(), 2);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(image.size() - 1)), 0);

  ImageStart start;
  start.path = "image.d88";
  testing::internal::CaptureStdout();
  WalkImage(*reader, start, kListingRenderer);
  standardOutput.Finish();
  const std::string listing = testing::internal::GetCapturedStdout();
  const std::string last = "\ndisk 1: its header can no longer be read\n";
  EXPECT_EQ(
      listing.substr(listing.size() - std::min(listing.size(), last.size())),
      last)
      << listing;

  testing::internal::CaptureStdout();
  WalkImage(*reader, start, kJsonRenderer);
  standardOutput.Finish();
  const std::string document = testing::internal::GetCapturedStdout();
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  const d88test::JsonCheck check =
      d88test::CheckJson(python, document, {"disks/#", "disks/0/name"});
  EXPECT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.values, (std::vector<std::string>{"1", "\"FIRST\""}));
}

}  // namespace
}  // namespace d88info
