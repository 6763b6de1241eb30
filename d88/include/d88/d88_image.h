// D88Image: reads a D88 image file. It finds the disks of the image, makes
// one current, and reads that disk's sectors by their identification
// (C, H, R, N), wherever a sector is stored in its track.
//
// Calling order: Open(path); SelectDisk(n); optionally SetSectorRange; any
// number of sector reads; Open(nullptr) or destruction closes the file. The
// accessors may be called at any time. The object only reads the image and
// never prints; every failure shows in a result. One thread uses it at a
// time.
//
// The object itself is small (under 4 KiB), fit for any stack. While a file
// is open it also holds some 66 KiB taken at Open: a window on the file, so
// that the small reads of a lookup cost no system call, and how far the
// last lookup walked its track. A walk past 256 records, which no real
// disk has, also takes a memory of the headers it reads, when the system
// has it to spare, so that tracks sharing records share the work. Nothing
// is taken per request, and all of it is given back when the image closes.

#ifndef D88_D88_IMAGE_H_
#define D88_D88_IMAGE_H_

#include <cstdint>

#include "d88/d88_format.h"

namespace d88 {

// What tells a file apart from every other one on the system: its device
// and inode, or on Windows its volume serial number and file index.
struct FileIdentity {
  uint64_t device;
  uint64_t index;
  // For a block device, the device it stands for (st_rdev), which every node
  // of it shares; 0 for any other file and on Windows.
  uint64_t blockDevice = 0;
};

class D88Image {
 public:
  constexpr D88Image() = default;
  ~D88Image() { Open(nullptr); }
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path: opens the file for binary reading, closing any image open
  // before, and records where each of its disks begins (up to kMaxDisks).
  // False only when the file cannot be opened or read as a file, a read of
  // it fails (GetReadError tells why), or the system has no memory for its
  // window. The scan stops at a disk header cut short by the end of
  // the file, after a disk whose size field is smaller than a disk header,
  // and after a disk whose size would put the next one past 2,147,483,647.
  // Zero disks is a success. With nullptr: closes the image and returns
  // true. The disks are forgotten (count 0), no disk is current and the
  // media type and write-protect byte are -1; the last disk's base, size,
  // track table and name keep their values, but with no image open every
  // read fails. On Windows the path is UTF-8, of any length up to 16,000
  // characters; one that is not UTF-8 cannot be opened.
  bool Open(const char* path);

  // Makes disk `index` (from 0) current: loads its track table, media type,
  // size and name. A table whose smallest entry above 0 among the first
  // kOldMaxTracks is kOldDiskHeaderSize is the older one of 160 entries, and
  // tracks 160-163 are then absent. False when no image is open (then nothing
  // changes), when `index` is outside 0 .. GetDiskCount() - 1, or when its
  // header can no longer be read in full, the file having shrunk or a read of
  // it failed (GetReadError); after those the current disk is none, and every
  // sector read fails.
  bool SelectDisk(int32_t index);

  // Sets the sector numbers R at which every track starts and ends, as
  // ReadSectors counts them; no check is made. The defaults are 1 and 16.
  void SetSectorRange(int32_t first, int32_t last) {
    firstSector = first;
    lastSector = last;
  }
  // The sector numbers SetSectorRange set: 1 and 16 unless changed.
  int32_t GetFirstSector() const { return firstSector; }
  int32_t GetLastSector() const { return lastSector; }

  // Stores in `identity` what the open image file is, taken when it was
  // opened, so that a caller can refuse to write over it by any name or
  // link. False, with `identity` untouched, when no image is open.
  bool GetFileIdentity(FileIdentity* identity) const;

  // The system's error number (an errno value) of the last read of the image
  // that failed, which no operation takes for the end of the file; 0 when
  // none has failed since Open. A failed Open keeps the reason of its own.
  int GetReadError() const { return readError; }

  // The number of disks Open found, 0 to kMaxDisks; 0 while no image is
  // open.
  int32_t GetDiskCount() const { return diskCount; }
  // The bytes of the file past the end of the kMaxDisks-th disk, which no
  // read reaches, when Open stopped there; 0 when it stopped for any other
  // reason, or the file's size is not known.
  int64_t GetBytesPastDisks() const { return bytesPastDisks; }
  // Where disk `index` begins in the file; -1 outside 0 .. GetDiskCount() - 1.
  int32_t GetDiskOffset(int32_t index) const {
    return index >= 0 && index < diskCount ? diskOffsets[index] : -1;
  }
  // The index given to the last successful SelectDisk; -1 when none. For
  // callers that read several disks in turn.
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
  // `track` is outside 0-163 or past an older table, or no disk is current.
  int32_t GetTrackOffset(int32_t track) const {
    return currentDisk >= 0 && track >= 0 && track < kMaxTracks
               ? trackOffsets[track]
               : 0;
  }
  // How many entries the current disk's track table has: kMaxTracks, or
  // kOldMaxTracks for the older header; 0 when no disk is current.
  int32_t GetTrackCount() const { return currentDisk >= 0 ? trackCount : 0; }
  // Why a track is or is not read, in the order the reader checks.
  enum class TrackState : int32_t {
    kPresent,       // its records are read from its table entry on
    kAbsent,        // the entry is 0, or no disk is current
    kNegative,      // the entry is negative
    kPastDisk,      // the entry is greater than the disk's size
    kUnaddressable  // the record would start past byte 2,147,483,647
  };
  // Why `track` of the current disk is or is not read; kAbsent when it is
  // outside 0-163 or no disk is current.
  TrackState GetTrackState(int32_t track) const;

  // Finds on `track` (0-163) of the current disk the first sector in stored
  // order whose identification is c, h, r, n, and copies at most `limit`
  // bytes of its data into `buffer`. Returns the number of bytes that
  // arrived: the stored data length lowered to `limit`, less when the file
  // ends inside the data or a read fails (GetReadError); 0 when the track is
  // absent or holds no such sector among its first kMaxTrackRecords records.
  // `buffer` must have room for `limit` bytes; bytes past the result keep
  // their earlier content. For callers that look up single sectors; runs use
  // ReadSectors.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                     unsigned char* buffer, int32_t limit);

  // Stores the identifications of `track`'s sectors in stored order, 4 bytes
  // each (C, H, R, N), into `buffer`, which has room for `length` bytes.
  // Stops at the record whose sector count says it is the last, when the next
  // identification would not fit, when the file ends or a read fails, after
  // kMaxTrackRecords records. Returns the number of bytes stored, a multiple
  // of 4; 0 when the track is absent. For callers that want only the
  // identifications; GetSectorRecords gives the whole records.
  int32_t GetSectorIds(int32_t track, unsigned char* buffer, int32_t length);

  // How a listing of records ended.
  enum class ListingEnd : int32_t {
    kLastByCount,  // a record's sector count said it was the last
    kNoRoom,       // `capacity` records were stored
    kEndOfFile,    // the next header was cut short by the end of the file
    kAbsent,       // the track is absent: nothing was listed
    kRecordLimit,  // kMaxTrackRecords records were read, more than room for
    kReadError     // a read of the file failed (GetReadError tells why)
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
    kEndOfFile,    // the file ended during the search or inside the data
    kReadError     // a read of the file failed (GetReadError tells why)
  };

  // Where and why a run of sectors stopped.
  struct RunStop {
    int32_t track;
    SectorId id;          // the sector that could not be read in full
    ReadFailure failure;  // kNone when the run read `total` bytes
    int32_t arrived;      // bytes of that sector that did arrive
  };

  // One sector a run read: its track and identification, and the bytes the
  // run took of it.
  struct RunSector {
    int32_t track;
    SectorId id;
    int32_t bytes;
  };

  // Where ReadSectors records the sectors it read, in order: the first
  // `room` into `sectors`; `count` receives how many were read, the one that
  // fell short included when any of its bytes arrived.
  struct RunTrail {
    RunSector* sectors;
    int32_t room;
    int32_t count;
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
  // why; when the run read `total` bytes, its failure is kNone. `c` and `h`
  // come apart from `track` for disks whose sectors are numbered otherwise.
  // `trail`, when not null, receives the sectors read.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      unsigned char* buffer, int32_t total,
                      RunStop* stop = nullptr, RunTrail* trail = nullptr);

 private:
  // Everything an open image reads with: the window on the file, the walk
  // along the last track looked up, the header memory. Taken at Open.
  struct Reader;

  // The file position of `track`'s first sector header; -1, with no read
  // done, when no image is open or the track is absent from the current disk.
  int64_t TrackStart(int32_t track) const;

  // ReadSector, telling why fewer than `limit` bytes arrived.
  int32_t FindAndRead(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      unsigned char* buffer, int32_t limit,
                      ReadFailure* failure);

  // Gives back the reader and forgets the disks; the last disk's base,
  // size, track table and name stay.
  void Close();

  void ResetCurrentDisk();

  // Reads the disk header at `offset` into `header`; kNone when it arrived
  // whole, else kEndOfFile or kReadError (its reason noted).
  ReadFailure ReadDiskHeader(int32_t offset, DiskHeader* header);

  // Notes the reason of a failed read, and returns `failure`.
  ReadFailure Note(ReadFailure failure);

  Reader* reader = nullptr;  // null while no image is open
  int32_t currentDisk = -1;
  int32_t diskCount = 0;
  int64_t bytesPastDisks = 0;
  int32_t trackCount = kMaxTracks;  // of the current disk's table
  int readError = 0;
  int32_t firstSector = 1;
  int32_t lastSector = 16;
  int32_t diskOffsets[kMaxDisks] = {};
  int32_t diskSize = 0;
  int32_t diskBase = 0;
  int32_t trackOffsets[kMaxTracks] = {};
  int32_t mediaType = -1;
  int32_t writeProtect = -1;
  char diskName[kDiskNameSize + 1] = {};
};

}  // namespace d88

#endif  // D88_D88_IMAGE_H_
