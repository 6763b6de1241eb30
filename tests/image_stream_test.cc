#include "d88/src/image_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "tests/image_builder.h"

namespace d88 {
namespace {

using d88test::Bytes;

constexpr size_t kFileSize = 200000;

Bytes Pattern() {
  Bytes bytes(kFileSize);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  }
  return bytes;
}

class ImageStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("image");
    d88test::WriteFile(path, contents);
    ASSERT_TRUE(stream->Open(path.c_str()));
  }

  const Bytes contents = Pattern();
  d88test::TempDir dir;
  std::string path;
  std::unique_ptr<ImageStream> stream = std::make_unique<ImageStream>();
};

TEST_F(ImageStreamTest, DeliversTheFileBytesWhereverReadsGo) {
  struct Case {
    int64_t position;
    int32_t count;
    int32_t delivered;
  };
  // In order: inside one buffer, back before it, across a buffer end, larger
  // than the buffer, up to the end, past it.
  const Case cases[] = {
      {0, 16, 16},
      {100, 700, 700},
      {50, 16, 16},
      {65530, 16, 16},
      {10, 16, 16},
      {131071, 70000, 68929},
      {1000, 140000, 140000},
      {199990, 100, 10},
      // A jump far from the bytes held reads a small window: reads across
      // its end, and the next jump, still deliver the file's bytes.
      {150000, 16, 16},
      {154090, 16, 16},
      {154100, 9000, 9000},
      {20000, 16, 16},
      {200000, 5, 0},
      {300000, 5, 0},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes got(static_cast<size_t>(c.count) + 8, 0xEE);
    stream->Seek(c.position);
    ASSERT_EQ(stream->Read(got.data(), c.count), c.delivered) << c.position;
    for (int32_t i = 0; i < c.delivered; ++i) {
      ASSERT_EQ(got[static_cast<size_t>(i)],
                contents[static_cast<size_t>(c.position + i)])
          << c.position << "+" << i;
    }
    for (size_t i = static_cast<size_t>(c.delivered); i < got.size(); ++i) {
      ASSERT_EQ(got[i], 0xEE) << "written past what was delivered";
    }
  }
}

// Which reads a window from a track's start serves is seen by changing the
// file under the stream: bytes served from the window are the old ones.
TEST_F(ImageStreamTest, AWindowFromTheTrackStartServesReadsBackAndForth) {
  constexpr int64_t kTrack = 90000;
  Bytes changed = contents;
  for (uint8_t& byte : changed) byte = static_cast<uint8_t>(~byte);
  const auto read16 = [&](int64_t at) {
    Bytes got(16);
    stream->Seek(at);
    EXPECT_EQ(stream->Read(got.data(), 16), 16) << at;
    return got;
  };
  const auto slice = [](const Bytes& bytes, int64_t at) {
    return Bytes(bytes.begin() + at, bytes.begin() + at + 16);
  };
  stream->StayNear(kTrack);
  EXPECT_EQ(read16(kTrack + 30000), slice(contents, kTrack + 30000));
  d88test::WriteFile(path, changed);
  for (const int64_t at :
       {kTrack, kTrack + 50000, kTrack + 10, kTrack + 65520}) {
    EXPECT_EQ(read16(at), slice(contents, at)) << "read again at " << at;
  }
  EXPECT_EQ(read16(kTrack + 65536), slice(changed, kTrack + 65536));

  // A file that has shrunk since it was opened may end before the read.
  ASSERT_EQ(truncate(path.c_str(), kTrack + 100), 0);
  stream->StayNear(kTrack);
  uint8_t byte = 0xEE;
  stream->Seek(kTrack + 20000);
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(byte, 0xEE);
}

TEST_F(ImageStreamTest, FailedSeekDeliversNothingUntilTheNextSeek) {
  uint8_t byte = 0xEE;
  stream->Seek(0);
  ASSERT_EQ(stream->Read(&byte, 1), 1);  // the buffer now holds offset 0 on
  byte = 0xEE;
  // Before the start, as past the end, there is nothing to read, and no
  // read of the file fails.
  for (const int64_t before : {int64_t{-1}, int64_t{-70000}, INT64_MIN}) {
    stream->Seek(before);
    EXPECT_EQ(stream->Read(&byte, 1), 0) << before;
    EXPECT_EQ(stream->GetError(), 0) << before;
    EXPECT_EQ(byte, 0xEE);
  }
  stream->Seek(5);
  ASSERT_EQ(stream->Read(&byte, 1), 1);
  EXPECT_EQ(byte, contents[5]);
}

TEST_F(ImageStreamTest, AvailableCountsTheBytesTheFileHolds) {
  struct Case {
    int64_t at;
    int32_t count;
    int32_t available;
  };
  const Case cases[] = {
      {0, 100, 100}, {199990, 100, 10}, {200000, 5, 0}, {300000, 5, 0},
      {-1, 5, 0},    {10, 0, 0},        {10, -3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream->Available(c.at, c.count), c.available) << c.at;
  }
  stream->Close();
  EXPECT_EQ(stream->Available(0, 100), 0);
}

// A program that closed its standard input opens the image as descriptor
// 0, which is a descriptor like any other.
TEST_F(ImageStreamTest, AFileOpenedAsDescriptorZeroIsReadInFull) {
  // Standard input may be closed already, as a test run can start.
  const int saved = fcntl(0, F_GETFD) != -1 ? dup(0) : -1;
  if (saved >= 0) {
    ASSERT_EQ(close(0), 0);
  }
  auto zero = std::make_unique<ImageStream>();
  const bool opened = zero->Open(path.c_str());
  struct stat info {};
  const bool isImage =
      fstat(0, &info) == 0 && info.st_size == static_cast<off_t>(kFileSize);
  uint8_t bytes[100] = {};
  zero->Seek(1000);
  const int32_t read = zero->Read(bytes, sizeof bytes);
  const int32_t available = zero->Available(1000, 100);
  zero->Close();
  // Standard input is as it was before anything can fail.
  if (saved >= 0) {
    ASSERT_EQ(dup2(saved, 0), 0);
    close(saved);
  } else {
    close(0);
  }
  ASSERT_TRUE(opened);
  ASSERT_TRUE(isImage) << "the image did not open as descriptor 0";
  EXPECT_EQ(read, 100);
  EXPECT_TRUE(std::equal(bytes, bytes + 100, contents.begin() + 1000));
  EXPECT_EQ(available, 100);
}

TEST_F(ImageStreamTest, ClosedStreamDeliversNothing) {
  uint8_t byte = 0;
  stream->Close();
  EXPECT_EQ(stream->GetSize(), 0);
  stream->Seek(0);
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  stream->Close();  // twice is harmless
}

TEST_F(ImageStreamTest, RefusesWhatCannotBeReadAsAFile) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& bad : {dir.File("missing"), dir.path(), fifo}) {
    EXPECT_FALSE(stream->Open(bad.c_str())) << bad;
    EXPECT_EQ(stream->GetSize(), 0) << bad;
  }
  EXPECT_TRUE(stream->Open(path.c_str()));
}

}  // namespace
}  // namespace d88
