/*
 * Checks integer and sector header decoding against hand-written bytes, so the expected values
 * don't depend on the host's byte order.
 */
#include "d88/d88_format.h"

#include <gtest/gtest.h>

namespace d88 {
namespace {

TEST(ReadLE, ReadsLittleEndianWhateverTheHost) {
  struct Case {
    unsigned char bytes[4];
    int32_t le32;
    // From the first two bytes alone and unsigned: FF FF gives 65535, where four FF bytes give -1
    // in le32.
    int32_t le16;
  };
  const Case cases[] = {
      {{0xB0, 0x02, 0x00, 0x00}, 688, 688},
      {{0x00, 0xE0, 0x00, 0x00}, 57344, 57344},
      {{0x01, 0x02, 0x03, 0x04}, 0x04030201, 0x0201},
      {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX, 65535},
      {{0x00, 0x00, 0x00, 0x80}, INT32_MIN, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLE32(c.bytes), c.le32) << c.le32;
    // Labelled with le32 because le16 repeats between cases.
    EXPECT_EQ(ReadLE16(c.bytes), c.le16) << c.le32;
  }
}

TEST(DecodeSectorHeader, TakesEachFieldFromItsPlace) {
  const unsigned char bytes[kSectorHeaderSize] = {
      0x05, 0x01, 0x10, 0x02,                          // C H R N
      0x10, 0x00,                                      // sector count
      0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22,  // not read
      0x00, 0x02,                                      // data length
  };
  const SectorHeader header = DecodeSectorHeader(bytes);
  EXPECT_EQ(header.id.c, 5);
  EXPECT_EQ(header.id.h, 1);
  EXPECT_EQ(header.id.r, 16);
  EXPECT_EQ(header.id.n, 2);
  EXPECT_EQ(header.sectorCount, 16);
  // Bytes 14 and 15, 00 02, are 0x0200; swapped they would give 2.
  EXPECT_EQ(header.dataLength, 512);
}

}  // namespace
}  // namespace d88
