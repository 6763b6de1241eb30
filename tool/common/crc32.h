// The CRC-32 that ZIP archives, zlib and the catalogues of disk images
// list: reflected polynomial 0xEDB88320, initial value and final xor
// 0xFFFFFFFF.

#ifndef TOOL_COMMON_CRC32_H_
#define TOOL_COMMON_CRC32_H_

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"

namespace cli {

// The CRC of the bytes whose CRC is `crc` followed by `length` bytes at
// `data`; UpdateCrc32(0, data, length) is the CRC of those bytes alone.
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t length);

// Reads the file `image` is open on from start to end in one pass, by the
// descriptor its verdicts are read by, and stores its CRC in `*crc`; false
// when a read failed (image.GetReadError()).
bool ComputeImageCrc32(d88::D88Image& image, uint32_t* crc);

// `crc` as 8 lower-case hex digits, zero-terminated, into `out`.
void FormatCrc32(uint32_t crc, char out[9]);

}  // namespace cli

#endif  // TOOL_COMMON_CRC32_H_
