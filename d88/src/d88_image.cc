#include "d88/d88_image.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "d88/src/header_cache.h"
#include "d88/src/image_stream.h"
#include "d88/src/storage.h"

namespace d88 {
namespace {

constexpr int64_t kMaxPosition = INT32_MAX;

// A record's data position fits in 48 bits (a walk starts below 2^31 and
// moves at most kMaxTrackRecords * (kSectorHeaderSize + 65535) bytes), and
// its length in 16, so the walk's memory of the records it met takes one
// word each.
uint64_t PackFound(int64_t data, int32_t length) {
  return static_cast<uint64_t>(data) << 16 | static_cast<uint32_t>(length);
}

// A record met on a walk: where its data begins and its stored length.
struct FoundSector {
  int64_t data;  // 0: none
  int32_t length;
};

FoundSector UnpackFound(uint64_t packed) {
  return FoundSector{static_cast<int64_t>(packed >> 16),
                     static_cast<int32_t>(packed & 0xFFFF)};
}

}  // namespace

struct D88Image::Reader {
  // Finds on the track whose first header is at `start` the first record
  // with c, h, r, n and copies at most `limit` bytes of its data into
  // `buffer`, as ReadSector does; `failure` receives why fewer arrived.
  int32_t ReadFromTrack(int64_t start, int32_t c, int32_t h, int32_t r,
                        int32_t n, unsigned char* buffer, int32_t limit,
                        ReadFailure* failure);

  // Walks the track whose first header is at `start` in stored order,
  // handing each header (decoded, its raw bytes, its file position) to
  // `take`, until `room` records were taken, a record's count says it is the
  // last, the next header is cut short by the end of the file or a read
  // fails, or kMaxTrackRecords were taken. The one definition of where a
  // listing stops, for GetSectorIds and GetSectorRecords alike.
  template <typename Take>
  ListingEnd ScanTrack(int64_t start, int32_t room, Take take);

  // Copies the header at `position`, the `walked`-th record of its walk
  // from 0, into `bytes`, from the header memory or else from the file.
  ReadFailure FetchHeader(int64_t position, int32_t walked,
                          unsigned char* bytes);

  // Walks on until a record with R = `r` is met or the walk ends; returns
  // that record, or one whose `data` is 0 with the walk's end in `failure`.
  FoundSector WalkTo(int32_t r, ReadFailure* failure);

  // What a read of `count` bytes that delivered `got` met: kNone when all
  // arrived, else kReadError or kEndOfFile.
  ReadFailure CheckRead(int32_t got, int32_t count) const {
    if (got >= count) return ReadFailure::kNone;
    return stream.GetError() != 0 ? ReadFailure::kReadError
                                  : ReadFailure::kEndOfFile;
  }

  ImageStream stream;
  HeaderCache headers;
  bool headersRefused = false;  // the system refused them; not asked again

  // How far lookups have walked one track for one C, H and N: the first
  // record met for each R, and where the walk goes on. Every lookup of a
  // track follows the same records in the same order and only stops at a
  // different one, so a lookup takes up the walk where the last one left it
  // rather than starting again.
  struct Walk {
    int64_t start = -1;  // the track's first header; -1: no walk
    int32_t c = 0;
    int32_t h = 0;
    int32_t n = 0;
    int64_t next = 0;   // the position of the next header to read
    int32_t index = 0;  // its place in the track, from 0
    ReadFailure end = ReadFailure::kNone;  // why the walk ended; kNone: on
    // The first record met with R = r, as PackFound packs it: 0 while none
    // was met.
    uint64_t found[256] = {};
  } walk;
};

D88Image::ReadFailure D88Image::Note(ReadFailure failure) {
  if (failure == ReadFailure::kReadError) readError = reader->stream.GetError();
  return failure;
}

D88Image::ReadFailure D88Image::ReadDiskHeader(int32_t offset,
                                               DiskHeader* header) {
  reader->stream.Seek(offset);
  return Note(reader->CheckRead(
      reader->stream.Read(header->bytes, kDiskHeaderSize), kDiskHeaderSize));
}

void D88Image::Close() {
  // What was remembered of the old file says nothing about the next.
  if (reader != nullptr) {
    reader->~Reader();
    GiveBackStorage(reader);
    reader = nullptr;
  }
  diskCount = 0;
  bytesPastDisks = 0;
  currentDisk = -1;
  mediaType = -1;
  writeProtect = -1;
}

bool D88Image::Open(const char* path) {
  Close();
  readError = 0;
  openError = 0;
  if (path == nullptr) return true;

  // A new image must not inherit the track table of the old one.
  ResetCurrentDisk();
  // Not zeroed: the window's bytes are only read once a refill has stored
  // them.
  void* storage = TakeStorage(sizeof(Reader), false);
  if (storage == nullptr) {
    openError = ENOMEM;
    return false;
  }
  reader = new (storage) Reader;
  if (!reader->stream.Open(path)) {
    openError = reader->stream.GetError();
    Close();
    return false;
  }

  DiskHeader header;
  int64_t scan = 0;
  while (diskCount < kMaxDisks) {
    diskOffsets[diskCount] = static_cast<int32_t>(scan);
    const ReadFailure read =
        ReadDiskHeader(static_cast<int32_t>(scan), &header);
    // An error is no end of the file: the disks after it would go unseen,
    // and an image whose disks cannot all be found cannot be read.
    if (read == ReadFailure::kReadError) {
      Close();
      return false;
    }
    if (read != ReadFailure::kNone) break;
    ++diskCount;
    // A disk smaller than its own header would put the next one inside it
    // (a size of 0 on itself, again and again), so it is the last one.
    const int32_t size = ReadLE32(header.bytes + kDiskSizeOffset);
    if (size < kDiskHeaderSize) break;
    // Offsets are signed 32-bit: a disk that would begin outside them cannot
    // be addressed, so the scan ends with the disk that points there.
    scan += size;
    if (scan > kMaxPosition) break;
  }
  // The disks past the last one kept are not dropped without a word.
  const int64_t fileSize = reader->stream.GetSize();
  if (diskCount == kMaxDisks && fileSize != INT64_MAX && scan < fileSize) {
    bytesPastDisks = fileSize - scan;
  }
  return true;
}

void D88Image::ResetCurrentDisk() {
  currentDisk = -1;
  mediaType = -1;
  writeProtect = -1;
  diskSize = 0;
  diskName[0] = '\0';
}

bool D88Image::GetFileIdentity(FileIdentity* identity) const {
  if (reader == nullptr) return false;
  *identity = reader->stream.GetIdentity();
  return true;
}

bool D88Image::SelectDisk(int32_t index) {
  if (reader == nullptr) return false;
  ResetCurrentDisk();
  if (index < 0 || index >= diskCount) return false;

  // Open read this header in full, but the file may have shrunk since; a
  // short read would leave part of the table from whatever was there before.
  DiskHeader header;
  if (ReadDiskHeader(diskOffsets[index], &header) != ReadFailure::kNone) {
    return false;
  }

  diskBase = diskOffsets[index];
  const unsigned char* entry = header.bytes + kTrackTableOffset;
  int32_t nearest = 0;  // the smallest entry above 0 of the older table
  for (int32_t t = 0; t < kMaxTracks; ++t, entry += 4) {
    trackOffsets[t] = ReadLE32(entry);
    if (t < kOldMaxTracks && trackOffsets[t] > 0 &&
        (nearest == 0 || trackOffsets[t] < nearest)) {
      nearest = trackOffsets[t];
    }
  }
  // Where the first track starts right after 160 entries, the last four
  // "entries" are that track's first bytes.
  trackCount = kMaxTracks;
  if (nearest == kOldDiskHeaderSize) {
    for (int32_t t = kOldMaxTracks; t < kMaxTracks; ++t) trackOffsets[t] = 0;
    trackCount = kOldMaxTracks;
  }
  mediaType = header.bytes[kMediaTypeOffset];
  writeProtect = header.bytes[kWriteProtectOffset];
  diskSize = ReadLE32(header.bytes + kDiskSizeOffset);
  int32_t length = 0;
  while (length < kDiskNameSize &&
         header.bytes[kDiskNameOffset + length] != 0) {
    diskName[length] =
        static_cast<char>(header.bytes[kDiskNameOffset + length]);
    ++length;
  }
  diskName[length] = '\0';
  currentDisk = index;
  return true;
}

D88Image::TrackState D88Image::GetTrackState(int32_t track) const {
  if (currentDisk < 0 || track < 0 || track >= kMaxTracks) {
    return TrackState::kAbsent;
  }
  const int32_t offset = trackOffsets[track];
  if (offset == 0) return TrackState::kAbsent;
  if (offset < 0) return TrackState::kNegative;
  // Equal to the size is allowed and simply reads from where the disk ends.
  if (offset > diskSize) return TrackState::kPastDisk;
  if (static_cast<int64_t>(diskBase) + offset > kMaxPosition) {
    return TrackState::kUnaddressable;
  }
  return TrackState::kPresent;
}

int64_t D88Image::TrackStart(int32_t track) const {
  if (reader == nullptr || GetTrackState(track) != TrackState::kPresent) {
    return -1;
  }
  return static_cast<int64_t>(diskBase) + trackOffsets[track];
}

D88Image::ReadFailure D88Image::Reader::FetchHeader(int64_t position,
                                                    int32_t walked,
                                                    unsigned char* bytes) {
  // Past this point a walk may read thousands of headers, which other walks
  // over the same records would read again from the file.
  if (walked >= kShortWalkRecords && !headers.IsTaken() && !headersRefused) {
    headersRefused = !headers.Take(stream.GetSize());
  }
  if (headers.Find(position, bytes)) return ReadFailure::kNone;
  stream.Seek(position);
  const ReadFailure read =
      CheckRead(stream.Read(bytes, kSectorHeaderSize), kSectorHeaderSize);
  if (read == ReadFailure::kNone) headers.Store(position, bytes);
  return read;
}

FoundSector D88Image::Reader::WalkTo(int32_t r, ReadFailure* failure) {
  // Only R values a header can hold are remembered; any other is never met,
  // and its lookup walks to the end.
  const bool storable = r >= 0 && r <= 255;
  if (storable && walk.found[r] != 0) return UnpackFound(walk.found[r]);
  unsigned char bytes[kSectorHeaderSize];
  while (walk.end == ReadFailure::kNone) {
    const int64_t position = walk.next;
    const ReadFailure fetched = FetchHeader(position, walk.index, bytes);
    if (fetched != ReadFailure::kNone) {
      walk.end = fetched;
      break;
    }
    const SectorHeader header = DecodeSectorHeader(bytes);
    // A count of 0 stops a lookup before its record is looked at.
    if (header.sectorCount == 0) {
      walk.end = ReadFailure::kNotFound;
      break;
    }
    const bool met =
        header.id.c == walk.c && header.id.h == walk.h && header.id.n == walk.n;
    uint64_t& first = walk.found[header.id.r];
    if (met && first == 0) {
      first = PackFound(position + kSectorHeaderSize, header.dataLength);
    }
    // The count is taken afresh from every header, so with damaged counts
    // the walk may run past the track; the end of the file and the most
    // records a track can hold still bound it.
    walk.next = position + kSectorHeaderSize + header.dataLength;
    if (walk.index == header.sectorCount - 1 ||
        walk.index == kMaxTrackRecords - 1) {
      walk.end = ReadFailure::kNotFound;
    }
    ++walk.index;
    if (met && header.id.r == r) return UnpackFound(first);
  }
  *failure = walk.end;
  return FoundSector{0, 0};
}

int32_t D88Image::Reader::ReadFromTrack(int64_t start, int32_t c, int32_t h,
                                        int32_t r, int32_t n,
                                        unsigned char* buffer, int32_t limit,
                                        ReadFailure* failure) {
  if (limit < 0) limit = 0;
  if (walk.start != start || walk.c != c || walk.h != h || walk.n != n) {
    walk = Walk{};
    walk.start = start;
    walk.c = c;
    walk.h = h;
    walk.n = n;
    walk.next = start;
  }
  // Whatever this lookup reads, the headers and the data alike, lies in the
  // track from its start on.
  stream.StayNear(start);
  const FoundSector sector = WalkTo(r, failure);
  if (sector.data == 0) {
    // A walk that a failed read ended says nothing of the records after it:
    // the next lookup walks the track again.
    if (*failure == ReadFailure::kReadError) walk.start = -1;
    return 0;
  }
  const int32_t take = sector.length < limit ? sector.length : limit;
  stream.Seek(sector.data);
  const int32_t got = stream.Read(buffer, take);
  *failure = CheckRead(got, take);
  if (*failure == ReadFailure::kNone && take < limit) {
    *failure = ReadFailure::kShortData;
  }
  return got;
}

template <typename Take>
D88Image::ListingEnd D88Image::Reader::ScanTrack(int64_t start, int32_t room,
                                                 Take take) {
  const bool bounded = room > kMaxTrackRecords;
  if (bounded) room = kMaxTrackRecords;
  stream.StayNear(start);
  int64_t position = start;
  unsigned char bytes[kSectorHeaderSize];
  // A count of 0 does not end the listing: the listing shows what is stored,
  // and a later header's count may still end it.
  for (int32_t i = 0; i < room; ++i) {
    const ReadFailure fetched = FetchHeader(position, i, bytes);
    if (fetched == ReadFailure::kReadError) return ListingEnd::kReadError;
    if (fetched != ReadFailure::kNone) return ListingEnd::kEndOfFile;
    const SectorHeader header = DecodeSectorHeader(bytes);
    take(header, bytes, position);
    if (i == header.sectorCount - 1) return ListingEnd::kLastByCount;
    position += kSectorHeaderSize + header.dataLength;
  }
  return bounded ? ListingEnd::kRecordLimit : ListingEnd::kNoRoom;
}

int32_t D88Image::FindAndRead(int32_t track, int32_t c, int32_t h, int32_t r,
                              int32_t n, unsigned char* buffer, int32_t limit,
                              ReadFailure* failure) {
  const int64_t start = TrackStart(track);
  if (start < 0) {
    *failure = ReadFailure::kTrackAbsent;
    return 0;
  }
  const int32_t got =
      reader->ReadFromTrack(start, c, h, r, n, buffer, limit, failure);
  Note(*failure);
  return got;
}

int32_t D88Image::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r,
                             int32_t n, unsigned char* buffer, int32_t limit) {
  ReadFailure ignored = ReadFailure::kNone;
  return FindAndRead(track, c, h, r, n, buffer, limit, &ignored);
}

int32_t D88Image::GetSectorIds(int32_t track, unsigned char* buffer,
                               int32_t length) {
  const int64_t start = TrackStart(track);
  if (start < 0) return 0;
  int32_t stored = 0;
  const ListingEnd end = reader->ScanTrack(
      start, length > 0 ? length / 4 : 0,
      [&](const SectorHeader& header, const unsigned char*, int64_t) {
        buffer[stored] = header.id.c;
        buffer[stored + 1] = header.id.h;
        buffer[stored + 2] = header.id.r;
        buffer[stored + 3] = header.id.n;
        stored += 4;
      });
  if (end == ListingEnd::kReadError) Note(ReadFailure::kReadError);
  return stored;
}

int32_t D88Image::GetSectorRecords(int32_t track, SectorRecord* records,
                                   int32_t capacity, ListingEnd* end) {
  ListingEnd reason = ListingEnd::kAbsent;
  int32_t stored = 0;
  const int64_t start = TrackStart(track);
  if (start >= 0) {
    const ImageStream& stream = reader->stream;
    reason = reader->ScanTrack(
        start, capacity,
        [&](const SectorHeader& header, const unsigned char* bytes,
            int64_t position) {
          SectorRecord& record = records[stored++];
          record.id = header.id;
          record.sectorCount = header.sectorCount;
          record.density = bytes[kDensityOffset];
          record.deleted = bytes[kDeletedOffset];
          record.status = bytes[kStatusOffset];
          record.dataLength = header.dataLength;
          record.position = position;
          record.dataAvailable =
              stream.Available(position + kSectorHeaderSize, header.dataLength);
        });
    if (reason == ListingEnd::kReadError) Note(ReadFailure::kReadError);
  }
  if (end != nullptr) *end = reason;
  return stored;
}

namespace {

void NoteSector(D88Image::RunTrail* trail, int32_t track, int32_t c, int32_t h,
                int32_t r, int32_t n, int32_t bytes) {
  if (trail->count < trail->room) {
    trail->sectors[trail->count] = D88Image::RunSector{
        track,
        SectorId{static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                 static_cast<uint8_t>(r), static_cast<uint8_t>(n)},
        bytes};
  }
  ++trail->count;
}

void NoteStop(D88Image::RunStop* stop, int32_t track, int32_t c, int32_t h,
              int32_t r, int32_t n, D88Image::ReadFailure failure,
              int32_t arrived) {
  stop->track = track;
  stop->id = SectorId{static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                      static_cast<uint8_t>(r), static_cast<uint8_t>(n)};
  stop->failure = failure;
  stop->arrived = arrived;
}

}  // namespace

D88Image::RunPlace D88Image::PlaceAfter(const RunPlace& place) const {
  if (place.r != lastSector) {
    return RunPlace{place.track, place.c, place.h, place.r + 1};
  }
  if (place.h == 0) return RunPlace{place.track + 1, place.c, 1, firstSector};
  return RunPlace{place.track + 1, place.c + 1, 0, firstSector};
}

int32_t D88Image::ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r,
                              int32_t n, unsigned char* buffer, int32_t total,
                              RunStop* stop, RunTrail* trail) {
  RunStop ignored;
  if (stop == nullptr) stop = &ignored;
  NoteStop(stop, track, c, h, r, n, ReadFailure::kNone, 0);
  if (trail != nullptr) trail->count = 0;
  if (n < 0 || n > kMaxSizeCode) {
    // No sector can have such a size code, so any run of them stops at once.
    if (total > 0) stop->failure = ReadFailure::kNotFound;
    return 0;
  }
  int32_t chunk = 128 << n;
  int32_t done = 0;
  while (done < total) {
    if (total - done < chunk) chunk = total - done;
    ReadFailure failure = ReadFailure::kNone;
    const int32_t got =
        FindAndRead(track, c, h, r, n, buffer + done, chunk, &failure);
    if (trail != nullptr && got > 0) NoteSector(trail, track, c, h, r, n, got);
    if (got < chunk) {
      NoteStop(stop, track, c, h, r, n, failure, got);
      break;
    }
    done += chunk;
    // Only a sector that was found gets here, so track, c, h and r are all
    // small and none of the steps can overflow.
    const RunPlace next = PlaceAfter(RunPlace{track, c, h, r});
    track = next.track;
    c = next.c;
    h = next.h;
    r = next.r;
  }
  return done;
}

}  // namespace d88
