// The D88 floppy-disk image layout, as this library reads it.
//
// An image holds disks laid end to end; the first starts at file offset 0.
// Each disk begins with a DiskHeader whose size field is the distance from
// the first byte of that header to the first byte of the next disk's header.
// The header's track table gives, for each track, the offset of the track's
// first sector record from the start of the disk header; 0 means absent.
// A track is a sequence of sector records in stored order, each a
// SectorHeader followed at once by the sector's data.
//
// Track t is cylinder t / 2, side t % 2. Every offset, size and count taken
// from an image is held as a signed 32-bit integer.

#ifndef D88_D88_FORMAT_H_
#define D88_D88_FORMAT_H_

#include <cstdint>

namespace d88 {

// Disk header: 16-byte name, 11 bytes not read, media type, size, track table.
constexpr int32_t kDiskHeaderSize = 688;
constexpr int32_t kDiskNameSize = 16;
constexpr int32_t kDiskNameOffset = 0x00;
constexpr int32_t kWriteProtectOffset = 0x1A;  // non-zero: protected
constexpr int32_t kMediaTypeOffset = 0x1B;
constexpr int32_t kDiskSizeOffset = 0x1C;
constexpr int32_t kTrackTableOffset = 0x20;
constexpr int32_t kMaxTracks = 164;
// Older tools wrote a 672-byte header whose table has 160 entries; such a
// disk's first track starts at 672, over what would be entries 160-163.
constexpr int32_t kOldDiskHeaderSize = 672;
constexpr int32_t kOldMaxTracks = 160;

// Most disks an image reader records.
constexpr int32_t kMaxDisks = 64;

// Sector header: C, H, R, N, the track's sector count, the density, the
// deleted-data mark, the controller's status, 5 bytes not read, and the
// length of the data that follows. Lookups read no marks.
constexpr int32_t kSectorHeaderSize = 16;
constexpr int32_t kSectorCountOffset = 4;
constexpr int32_t kDensityOffset = 6;
constexpr int32_t kDeletedOffset = 7;
constexpr int32_t kStatusOffset = 8;
constexpr int32_t kDataLengthOffset = 14;

// Size codes whose nominal length, 128 << n, is a positive int32_t.
constexpr int32_t kMaxSizeCode = 23;

// The most records a track can hold: the largest sector count a header can
// carry. Every walk along a track ends after this many headers, whatever the
// counts say.
constexpr int32_t kMaxTrackRecords = 65535;

static_assert(kTrackTableOffset + 4 * kMaxTracks == kDiskHeaderSize,
              "the track table ends the disk header");
static_assert(kTrackTableOffset + 4 * kOldMaxTracks == kOldDiskHeaderSize,
              "the older table ends the older header");

// One stored disk header, byte for byte.
struct DiskHeader {
  unsigned char bytes[kDiskHeaderSize];
};

// A sector's identification: cylinder, head, sector number, size code.
// Four bytes in this order wherever it is stored or listed.
struct SectorId {
  uint8_t c;
  uint8_t h;
  uint8_t r;
  uint8_t n;
};

// The fields of a sector header that the reader uses.
struct SectorHeader {
  SectorId id;
  int32_t sectorCount;  // 0 to 65,535
  int32_t dataLength;   // 0 to 65,535
};

// Everything a sector record holds besides its data, and where it is.
struct SectorRecord {
  SectorId id;
  int32_t sectorCount;    // 0 to 65,535
  uint8_t density;        // 0x00 double density, 0x40 single
  uint8_t deleted;        // 0x10: the sector holds deleted data
  uint8_t status;         // 0 when the controller read it without error
  int32_t dataLength;     // 0 to 65,535, as stored in the header
  int64_t position;       // file offset of the record's header
  int32_t dataAvailable;  // data bytes present before the end of the file
};

// Little-endian readers, the same on any host. `bytes` must hold 4 (or 2)
// readable bytes; there is no bounds check here, the caller checks once per
// record.
inline int32_t ReadLE32(const unsigned char* bytes) {
  const uint32_t value = static_cast<uint32_t>(bytes[0]) |
                         static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 24;
  // Two's complement reinterpretation, well defined by way of int64_t.
  return static_cast<int32_t>(static_cast<int64_t>(value) -
                              (value > 0x7FFFFFFFu ? INT64_C(0x100000000) : 0));
}

inline int32_t ReadLE16(const unsigned char* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) |
                              static_cast<uint32_t>(bytes[1]) << 8);
}

// Decodes a sector header; `bytes` must hold kSectorHeaderSize bytes.
inline SectorHeader DecodeSectorHeader(const unsigned char* bytes) {
  SectorHeader header;
  header.id = SectorId{bytes[0], bytes[1], bytes[2], bytes[3]};
  header.sectorCount = ReadLE16(bytes + kSectorCountOffset);
  header.dataLength = ReadLE16(bytes + kDataLengthOffset);
  return header;
}

}  // namespace d88

#endif  // D88_D88_FORMAT_H_
