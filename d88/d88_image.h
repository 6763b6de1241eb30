// D88Image: reads a D88 image file. It finds the disks of the image, makes
// one current, and reads that disk's sectors by their identification
// (C, H, R, N), wherever a sector is stored in its track.
//
// Calling order: Open(path); SelectDisk(n); optionally SetSectorRange; any
// number of sector reads; Open(nullptr) or destruction closes the file. The
// accessors may be called at any time. The object only reads the image, never
// prints, and allocates nothing; every failure shows in a result.
//
// No walk along a track reads more than kMaxTrackRecords headers. Headers
// already read are remembered, and so is how far the last lookup walked its
// track, so a run of lookups reads each header of the image at most once in
// the common case; the object is large (some 1.6 MB) and best kept in static
// storage or on the heap.

#ifndef D88_D88_IMAGE_H_
#define D88_D88_IMAGE_H_

#include <cstdint>

#include "d88/d88_format.h"
#include "d88/header_cache.h"
#include "d88/image_stream.h"

namespace d88 {

class D88Image {
 public:
  constexpr D88Image() = default;
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path: opens the file for binary reading, closing any image open
  // before, and records where each of its disks begins (up to kMaxDisks).
  // False only when the file cannot be opened or read as a file. The scan
  // stops at a disk header cut short by the end of the file, and after a disk
  // whose size would put the next one before the start of the file or past
  // 2,147,483,647. Zero disks is a success.
  // With nullptr: closes the image and returns true. The disks are
  // forgotten (count 0), no disk is current and the media type and
  // write-protect byte are -1; the last disk's base, size, track table and
  // name keep their values, but with no image open every read fails.
  bool Open(const char* path);

  // Makes disk `index` (from 0) current: loads its track table, media type,
  // size and name. False when no image is open (then nothing changes), when
  // `index` is outside 0 .. GetDiskCount() - 1, or when its header can no
  // longer be read in full; after those two the current disk is none, and
  // every sector read fails.
  bool SelectDisk(int32_t index);

  // Sets the sector numbers R at which every track starts and ends, as
  // ReadSectors counts them; no check is made. The defaults are 1 and 16.
  void SetSectorRange(int32_t first, int32_t last) {
    firstSector = first;
    lastSector = last;
  }

  // True when `path` names the open image file, by whatever name or link, so
  // that a caller can refuse to write over it. False when no image is open.
  bool IsImageFile(const char* path) const { return file.IsSameFile(path); }

  int32_t GetDiskCount() const { return diskCount; }
  // Where disk `index` begins in the file; -1 outside 0 .. GetDiskCount() - 1.
  int32_t GetDiskOffset(int32_t index) const {
    return index >= 0 && index < diskCount ? diskOffsets[index] : -1;
  }
  // The index given to the last successful SelectDisk; -1 when none.
  int32_t GetCurrentDisk() const { return currentDisk; }
  // The current disk's name: at most 16 characters, always zero-terminated;
  // empty before a disk is selected and after a failed selection, the last
  // disk's after Open(nullptr). Lives as long as this object.
  const char* GetDiskName() const { return diskName; }
  // The current disk's media type byte, 0-255; -1 when no disk is current.
  int32_t GetMediaType() const { return mediaType; }
  // The current disk's write-protect byte, 0-255 (0: writable); -1 when no
  // disk is current.
  int32_t GetWriteProtect() const { return writeProtect; }
  // The current disk's size field as stored; 0 before a disk is selected and
  // after a failed selection, the last disk's after Open(nullptr).
  int32_t GetDiskSize() const { return diskSize; }
  // The current disk's track-table entry for `track` as stored; 0 when
  // `track` is outside 0-163 or no disk is current.
  int32_t GetTrackOffset(int32_t track) const {
    return currentDisk >= 0 && track >= 0 && track < kMaxTracks
               ? trackOffsets[track]
               : 0;
  }
  // Why a track is or is not read, in the order the reader checks.
  enum class TrackState : int32_t {
    kPresent,       // its records are read from its table entry on
    kAbsent,        // the entry is 0, or no disk is current
    kNegative,      // the entry is negative
    kPastDisk,      // the entry is greater than the disk's size
    kUnaddressable  // the record would start past byte 2,147,483,647
  };
  TrackState GetTrackState(int32_t track) const;

  // Finds on `track` (0-163) of the current disk the first sector in stored
  // order whose identification is c, h, r, n, and copies at most `limit`
  // bytes of its data into `buffer`. Returns the number of bytes that
  // arrived: the stored data length lowered to `limit`, less when the file
  // ends inside the data; 0 when the track is absent or holds no such sector
  // among its first kMaxTrackRecords records. `buffer` must have room for
  // `limit` bytes; bytes past the result keep their earlier content.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                     unsigned char* buffer, int32_t limit);

  // Stores the identifications of `track`'s sectors in stored order, 4 bytes
  // each (C, H, R, N), into `buffer`, which has room for `length` bytes.
  // Stops at the record whose sector count says it is the last, when the next
  // identification would not fit, when the file ends, or after
  // kMaxTrackRecords records. Returns the number of bytes stored, a multiple
  // of 4; 0 when the track is absent.
  int32_t GetSectorIds(int32_t track, unsigned char* buffer, int32_t length);

  // How a listing of records ended.
  enum class ListingEnd : int32_t {
    kLastByCount,  // a record's sector count said it was the last
    kNoRoom,       // `capacity` records were stored
    kEndOfFile,    // the next header was cut short by the end of the file
    kAbsent,       // the track is absent: nothing was listed
    kRecordLimit   // kMaxTrackRecords records were read, more than room for
  };

  // Stores `track`'s records in stored order into `records`, which has room
  // for `capacity`, and stops where GetSectorIds stops. Returns the number
  // stored; `end`, when not null, receives why the listing ended.
  int32_t GetSectorRecords(int32_t track, SectorRecord* records,
                           int32_t capacity, ListingEnd* end);

  // Why a sector read gave fewer bytes than were asked for.
  enum class ReadFailure : int32_t {
    kNone,         // every byte asked for arrived
    kTrackAbsent,  // the track is not present
    kNotFound,     // a sector count ended the search first
    kShortData,    // found, but its stored data is shorter
    kEndOfFile     // the file ended during the search or inside the data
  };

  // Where and why a run of sectors stopped.
  struct RunStop {
    int32_t track;
    SectorId id;          // the sector that could not be read in full
    ReadFailure failure;  // kNone when the run read `total` bytes
    int32_t arrived;      // bytes of that sector that did arrive
  };

  // Reads logically consecutive sectors of size code `n` (0-23) into
  // `buffer`, starting at sector c, h, r of `track`: sector after sector from
  // r to the last sector of the range, then sector `firstSector` of the other
  // side, then of the next cylinder, until `total` bytes have arrived or a
  // sector cannot be read in full (128 << n bytes, or what is left of
  // `total`). The caller passes c = track / 2 and h = track % 2. Returns the
  // bytes of the sectors read in full, 0 to `total`; the sector that fell
  // short may have left bytes past the result. `buffer` must hold `total`
  // bytes. `stop`, when not null, receives the sector the run ended at and
  // why; when the run read `total` bytes, its failure is kNone.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      unsigned char* buffer, int32_t total,
                      RunStop* stop = nullptr);

 private:
  // The file position of `track`'s first sector header; -1, with no read
  // done, when no image is open or the track is absent from the current disk.
  int64_t TrackStart(int32_t track) const;

  // Copies the header at `position` into `bytes` from the memory of headers
  // or else from the file; false when the file ends before all of it.
  bool FetchHeader(int64_t position, unsigned char* bytes);

  // Walks `track`'s records in stored order, handing each header (decoded,
  // its raw bytes, its file position) to `take`, until `room` records were
  // taken, a record's count says it is the last, the next header is cut
  // short by the end of the file, or kMaxTrackRecords were taken. The one
  // definition of where a listing stops, for GetSectorIds and
  // GetSectorRecords alike.
  template <typename Take>
  ListingEnd ScanTrack(int32_t track, int32_t room, Take take);

  // How far lookups have walked one track for one C, H and N: the first
  // record met for each R, and where the walk goes on. Every lookup of a
  // track follows the same records in the same order and only stops at a
  // different one, so a lookup takes up the walk where the last one left it
  // rather than starting again.
  struct TrackWalk {
    int64_t start = -1;  // the track's first header; -1: no walk
    int32_t c = 0;
    int32_t h = 0;
    int32_t n = 0;
    int64_t next = 0;   // the position of the next header to read
    int32_t index = 0;  // its place in the track, from 0
    ReadFailure end = ReadFailure::kNone;  // why the walk ended; kNone: on
    // The first record met with R = r: where its data begins (0 while none
    // was met) and its stored data length.
    struct Found {
      int64_t data;
      int32_t length;
    } found[256] = {};
  };

  // Walks on until a record with R = `r` is met or the walk ends; returns
  // that record, or one whose `data` is 0 with the walk's end in `failure`.
  TrackWalk::Found WalkTo(int32_t r, ReadFailure* failure);

  // ReadSector, telling why fewer than `limit` bytes arrived.
  int32_t FindAndRead(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      unsigned char* buffer, int32_t limit,
                      ReadFailure* failure);

  void ResetCurrentDisk();

  ImageStream file;
  int32_t currentDisk = -1;
  int32_t diskCount = 0;
  int32_t firstSector = 1;
  int32_t lastSector = 16;
  int32_t diskOffsets[kMaxDisks] = {};
  int32_t diskSize = 0;
  int32_t diskBase = 0;
  int32_t trackOffsets[kMaxTracks] = {};
  int32_t mediaType = -1;
  int32_t writeProtect = -1;
  char diskName[kDiskNameSize + 1] = {};
  HeaderCache headers;
  TrackWalk walk;
};

}  // namespace d88

#endif  // D88_D88_IMAGE_H_
