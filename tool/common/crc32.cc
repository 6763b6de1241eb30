#include "tool/common/crc32.h"

#include <cstddef>

namespace cli {
namespace {

// Slicing by 16: table k gives the CRC of a byte followed by k zero bytes,
// so that sixteen bytes are folded in with sixteen lookups that do not
// wait on one another, and no loop over their bits. Sixteen rather than
// eight: the summary's pass over every file is mostly this loop, and it
// runs a third faster for 8 KiB more of tables.
constexpr int kSlices = 16;

struct Crc32Tables {
  uint32_t entries[kSlices][256];
};

constexpr Crc32Tables MakeTables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    tables.entries[0][i] = crc;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t previous = tables.entries[k - 1][i];
      tables.entries[k][i] =
          (previous >> 8) ^ tables.entries[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = MakeTables();

// Assembled from bytes rather than loaded as a word, so that a big-endian
// build folds them in the same order; compilers make one load of it where
// the machine is little-endian.
inline uint32_t LoadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One pass, one buffer for every file of a run: large enough that the
// system calls cost nothing beside the CRC, kept out of the stack.
unsigned char readBuffer[256 * 1024];

}  // namespace

uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = kTables.entries;
  crc = ~crc;
  for (; length >= kSlices; data += kSlices, length -= kSlices) {
    const uint32_t a = crc ^ LoadLittle32(data);
    const uint32_t b = LoadLittle32(data + 4);
    const uint32_t c = LoadLittle32(data + 8);
    const uint32_t d = LoadLittle32(data + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
          t[12][a >> 24] ^ t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^
          t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^
          t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
          t[0][d >> 24];
  }
  for (; length > 0; ++data, --length) {
    crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
  }
  return ~crc;
}

bool ComputeImageCrc32(d88::D88Image& image, uint32_t* crc) {
  *crc = 0;
  int64_t at = 0;
  for (;;) {
    const int32_t got = image.ReadFileBytes(
        at, readBuffer, static_cast<int32_t>(sizeof readBuffer));
    // A failed read is not the end of the file: the CRC of what came before
    // it is no CRC of the file.
    if (got < 0) return false;
    if (got == 0) return true;
    *crc = UpdateCrc32(*crc, readBuffer, static_cast<size_t>(got));
    at += got;
  }
}

void FormatCrc32(uint32_t crc, char out[9]) {
  for (int i = 7; i >= 0; --i) {
    out[i] = "0123456789abcdef"[crc & 0xF];
    crc >>= 4;
  }
  out[8] = '\0';
}

}  // namespace cli
