// The CRC-32 of tool/common against the check value of the PKZIP/zlib CRC,
// and the same value however the bytes are split between calls, so that
// the sixteen-byte steps, their tail and their start at any alignment agree.

#include "tool/common/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

}  // namespace
