// D88Image reads a D88 image file: it finds the image's disks, makes one
// current, and reads that disk's sectors by their identification (C, H, R,
// N), wherever each is stored in its track.
//
// Call Open, then SelectDisk, optionally SetSectorRange, then any number of
// reads; Open(nullptr) or the destructor closes the file. The accessors may
// be called at any time. The object only reads, never prints, and reports
// every failure in a result. Use it from one thread at a time.
//
// The object is under 4 KiB. An open image also holds what it takes at Open:
// a 64 KiB window on the file and a memory of the records read, one slot of
// 24 bytes for every 2 KiB of the file, from 24 KiB to 3 MiB. Nothing is
// taken per read; Open(nullptr) gives it back.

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

  // Opens `path` (UTF-8 on Windows) and finds its disks; false when it
  // cannot be opened or read (GetOpenError; GetReadError), or the system
  // refuses its memory (ENOMEM). Open(nullptr) closes the image, keeping the
  // last disk's size, table and name.
  bool Open(const char* path);

  // Makes disk `index` current, loading its header; a table of the older
  // 160-entry header leaves tracks 160-163 absent. False, with no disk
  // current, when `index` is out of range or its header cannot be read.
  bool SelectDisk(int32_t index);

  // Sets the R with which every track starts and ends for ReadSectors;
  // 1 and 16 unless set. Any values are taken.
  void SetSectorRange(int32_t first, int32_t last) {
    firstSector = first;
    lastSector = last;
  }
  // The sector numbers SetSectorRange set: 1 and 16 unless changed.
  int32_t GetFirstSector() const { return firstSector; }
  int32_t GetLastSector() const { return lastSector; }

  // Stores what the open file is, so that a caller can refuse to write over
  // it by any name. False, with `identity` untouched, when none is open.
  bool GetFileIdentity(FileIdentity* identity) const;

  // The errno value of the last read of the image that failed since Open,
  // the scan of disks included; 0 when none has. No operation takes a failed
  // read for the end of the file.
  int GetReadError() const { return readError; }

  // The errno value of why the last Open could not open its file (ENOMEM:
  // no memory for its window and its records); 0 when it opened, or failed
  // on a read.
  int GetOpenError() const { return openError; }

  // The number of disks Open found; 0 while no image is open.
  int32_t GetDiskCount() const { return diskCount; }
  // The bytes past the kMaxDisks-th disk, which nothing reads, when Open
  // stopped there; else 0.
  int64_t GetBytesPastDisks() const { return bytesPastDisks; }
  // Where disk `index` begins in the file; -1 when out of range.
  int32_t GetDiskOffset(int32_t index) const {
    return index >= 0 && index < diskCount ? diskOffsets[index] : -1;
  }
  // The index of the current disk; -1 when none.
  int32_t GetCurrentDisk() const { return currentDisk; }
  // The current disk's name, at most 16 bytes and zero-terminated; empty
  // before a selection and after a failed one. Lives as long as this object.
  const char* GetDiskName() const { return diskName; }
  // The current disk's media type byte; -1 when no disk is current.
  int32_t GetMediaType() const { return mediaType; }
  // The current disk's write-protect byte (0: writable); -1 when no disk is
  // current.
  int32_t GetWriteProtect() const { return writeProtect; }
  // The current disk's size field as stored; 0 before a selection and after
  // a failed one.
  int32_t GetDiskSize() const { return diskSize; }
  // The current disk's table entry for `track` as stored; 0 outside the
  // table or when no disk is current.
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
  // Why `track` of the current disk is or is not read; kAbsent outside the
  // table or when no disk is current.
  TrackState GetTrackState(int32_t track) const;

  // Copies up to `count` bytes of the open file from byte `at` on into
  // `buffer` (room for `count`), by the descriptor the image was read by,
  // whatever the name now leads to. Returns the bytes copied, fewer only
  // where the file ends; -1 when no image is open or the read failed
  // (GetReadError).
  int32_t ReadFileBytes(int64_t at, unsigned char* buffer, int32_t count);

  // How a walk along a track ended.
  enum class ListingEnd : int32_t {
    kLastByCount,  // a record's sector count said it was the last
    kNoRoom,       // a listing stored `capacity` records
    kEndOfFile,    // the next header was cut short by the end of the file
    kAbsent,       // the track is absent: nothing was read
    kRecordLimit,  // kMaxTrackRecords records were read
    kReadError     // a read of the file failed (GetReadError tells why)
  };

  // A walk along one track of the current disk in stored order, the one by
  // which every lookup, listing, report and account reads a track: start it
  // with StartWalk, then take each record with NextRecord.
  struct TrackWalk {
    int64_t next = -1;  // the file position of the next header
    int32_t index = 0;  // the records read so far
    bool ended = true;
    ListingEnd end = ListingEnd::kAbsent;  // why, once ended
  };

  // Starts `walk` at `track`'s first record. False, the walk ended as
  // kAbsent, when no image is open or the track is not present.
  bool StartWalk(int32_t track, TrackWalk* walk) const;

  // Reads the walk's next record into `record`. False, `record` untouched,
  // once the walk has ended, `walk->end` telling why: after the record whose
  // sector count says it is the last, or the kMaxTrackRecords-th; where the
  // next header is cut short by the end of the file; or on a failed read.
  bool NextRecord(TrackWalk* walk, SectorRecord* record);

  // Copies at most `limit` bytes of the first sector in stored order on
  // `track` whose identification is c, h, r, n into `buffer` (room for
  // `limit`). Returns the bytes that arrived; 0 when there is no such sector.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                     unsigned char* buffer, int32_t limit);

  // Stores the C, H, R, N of `track`'s records in stored order into the
  // `length` bytes of `buffer`, stopping where the walk ends or when full.
  // Returns the bytes stored, a multiple of 4.
  int32_t GetSectorIds(int32_t track, unsigned char* buffer, int32_t length);

  // Stores `track`'s records in stored order into `records`, at most
  // `capacity` of them. Returns how many; `end`, when not null, receives
  // why the listing ended: kNoRoom when it was full before the walk ended.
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

  // Where and why ReadSectors' run stopped.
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

  // A sector's place in a run: its track, and the C, H and R looked up there.
  struct RunPlace {
    int32_t track;
    int32_t c;
    int32_t h;
    int32_t r;
  };

  // The place a run reads after `place` (a place a run reaches, every field
  // below 65,536): the next R, or after the range's last, its first on the
  // other side, then on the next cylinder.
  RunPlace PlaceAfter(const RunPlace& place) const;

  // Reads `total` bytes of consecutive sectors of size code `n` from c, h, r
  // of `track` on through the range, the other side and the next cylinder
  // into `buffer` (room for `total`). Returns the bytes of whole sectors.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      unsigned char* buffer, int32_t total,
                      RunStop* stop = nullptr, RunTrail* trail = nullptr);

 private:
  // Everything an open image reads with: the window on the file and the
  // memory of the records read. Taken at Open.
  struct Reader;

  // The lookups of one C, H and N along one track's walk.
  class TrackLookup;

  // The file position of `track`'s first sector header; -1, with no read
  // done, when no image is open or the track is absent from the current disk.
  int64_t TrackStart(int32_t track) const;

  // Copies the header at `position`, which the window does not hold, into
  // `bytes` from the memory of records or the file; false when it did not
  // arrive whole, with kEndOfFile or kReadError in `end`.
  bool ReadHeaderAt(int64_t position, unsigned char* bytes, ListingEnd* end);

  // Looks up R `r` of `lookup`'s track and copies at most `limit` bytes of
  // it, as ReadSector does; `failure` receives why fewer arrived.
  int32_t FindAndRead(TrackLookup& lookup, int32_t r, unsigned char* buffer,
                      int32_t limit, ReadFailure* failure);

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
  int openError = 0;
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
