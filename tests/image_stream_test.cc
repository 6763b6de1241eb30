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

// A direct read goes to the file as it is now, past the window and the size
// taken at Open, and leaves the window as it was: bytes served from the
// window afterwards are still the old ones.
TEST_F(ImageStreamTest, ADirectReadReadsTheFileAsItIsAndKeepsTheWindow) {
  Bytes changed = contents;
  for (uint8_t& byte : changed) byte = static_cast<uint8_t>(~byte);
  changed.resize(kFileSize + 100, 0x5A);
  Bytes got(16);
  stream->Seek(1000);
  ASSERT_EQ(stream->Read(got.data(), 16), 16);
  d88test::WriteFile(path, changed);

  Bytes direct(300, 0xEE);
  ASSERT_EQ(stream->ReadDirect(kFileSize - 100, direct.data(), 300), 200)
      << "the file has grown by 100 bytes since";
  EXPECT_EQ(Bytes(direct.begin(), direct.begin() + 200),
            Bytes(changed.end() - 200, changed.end()));
  EXPECT_EQ(direct[200], 0xEE) << "written past what was read";
  EXPECT_EQ(stream->ReadDirect(kFileSize + 100, direct.data(), 10), 0);

  stream->Seek(1010);
  ASSERT_EQ(stream->Read(got.data(), 16), 16);
  EXPECT_EQ(got, Bytes(contents.begin() + 1010, contents.begin() + 1026));

  EXPECT_EQ(stream->ReadDirect(-1, direct.data(), 10), -1);
  stream->Close();
  EXPECT_EQ(stream->ReadDirect(0, direct.data(), 10), -1);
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
