// The CRC-32 of tool/common against the check value of the PKZIP/zlib CRC,
// and the same value however the bytes are split between calls, so that
// the sixteen-byte steps, their tail and their start at any alignment agree;
// and the CRC of an open image is of the file it has open.

#include "tool/common/crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "tests/image_builder.h"

namespace {

TEST(Crc32Test, GivesTheCheckValuesOfTheZipCrc) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::UpdateCrc32(0, reinterpret_cast<const uint8_t*>(c.text),
                               std::strlen(c.text)),
              c.crc);
  }
  char text[9];
  cli::FormatCrc32(0x0BF43926u, text);
  EXPECT_STREQ(text, "0bf43926");
}

TEST(Crc32Test, GivesOneValueHoweverTheBytesAreSplit) {
  std::vector<uint8_t> bytes(67);
  uint32_t seed = 12345;
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  // Bit by bit, the plainest way the CRC is defined.
  uint32_t expected = 0xFFFFFFFFu;
  for (const uint8_t byte : bytes) {
    expected ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      expected = (expected >> 1) ^ (0xEDB88320u & (0u - (expected & 1)));
    }
  }
  expected = ~expected;
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); second += 5) {
      uint32_t crc = cli::UpdateCrc32(0, bytes.data(), first);
      crc = cli::UpdateCrc32(crc, bytes.data() + first, second - first);
      crc = cli::UpdateCrc32(crc, bytes.data() + second, bytes.size() - second);
      ASSERT_EQ(crc, expected) << "split at " << first << " and " << second;
    }
  }
}

// d88info's CRC is of the file its verdicts are read from: read by the
// image's own descriptor, it is the CRC of the file opened, whatever has
// been put in its name since.
TEST(Crc32Test, IsOfTheFileTheImageHasOpen) {
  d88test::TempDir dir;
  const std::string path = dir.File("image.d88");
  // Larger than one read of the CRC's pass.
  const d88test::Bytes judged =
      d88test::BuildImage({d88test::StandardDisk(40, false)});
  d88test::WriteFile(path, judged);
  d88::D88Image image;
  ASSERT_TRUE(image.Open(path.c_str()));
  const std::string other = dir.File("other.d88");
  d88test::WriteFile(other, d88test::Bytes(1000, 0x5A));
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

  uint32_t crc = 0;
  ASSERT_TRUE(cli::ComputeImageCrc32(image, &crc));
  EXPECT_EQ(crc, cli::UpdateCrc32(0, judged.data(), judged.size()));
  image.Open(nullptr);
  EXPECT_FALSE(cli::ComputeImageCrc32(image, &crc)) << "no image is open";
}

}  // namespace
