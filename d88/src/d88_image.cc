#include "d88/d88_image.h"

#include <bitset>
#include <cerrno>
#include <cstdint>
#include <new>

#include "d88/src/image_stream.h"
#include "d88/src/record_memory.h"
#include "d88/src/storage.h"

namespace d88 {
namespace {

constexpr int64_t kMaxPosition = INT32_MAX;

}  // namespace

struct D88Image::Reader {
  // What a read of `count` bytes that delivered `got` met: kNone when all
  // arrived, else kReadError or kEndOfFile.
  ReadFailure CheckRead(int32_t got, int32_t count) const {
    if (got >= count) return ReadFailure::kNone;
    return stream.GetError() != 0 ? ReadFailure::kReadError
                                  : ReadFailure::kEndOfFile;
  }

  ImageStream stream;
  RecordMemory records;
};

// A record's data position fits in 48 bits (a walk starts below 2^31 and
// moves at most kMaxTrackRecords * (kSectorHeaderSize + 65535) bytes), and
// its length in 16, so the first record met for each R takes one word.
class D88Image::TrackLookup {
 public:
  TrackLookup(const D88Image& image, int32_t onTrack, int32_t cylinder,
              int32_t head, int32_t sizeCode)
      : track(onTrack), c(cylinder), h(head), n(sizeCode) {
    if (!image.StartWalk(track, &walk)) end = ReadFailure::kTrackAbsent;
  }

  int32_t GetTrack() const { return track; }

  // Walks on until the first record of R `r` is met, unless it was met
  // already; false, with why in `failure`, when the walk ends first. Every
  // lookup of a track follows the same records and only stops at a different
  // one, so the lookups of a run share one walk.
  bool Find(D88Image& image, int32_t r, int64_t* data, int32_t* length,
            ReadFailure* failure) {
    // Only R values a header can hold are noted; any other is never met,
    // and its lookup walks to the end.
    const bool storable = r >= 0 && r <= 255;
    if (storable && met[static_cast<size_t>(r)]) {
      return Unpack(found[r], data, length);
    }
    SectorRecord record;
    while (end == ReadFailure::kNone) {
      if (!image.NextRecord(&walk, &record)) {
        end = walk.end == ListingEnd::kEndOfFile   ? ReadFailure::kEndOfFile
              : walk.end == ListingEnd::kReadError ? ReadFailure::kReadError
                                                   : ReadFailure::kNotFound;
        break;
      }
      // A count of 0 stops a lookup before its record is looked at.
      if (record.sectorCount == 0) {
        end = ReadFailure::kNotFound;
        break;
      }
      if (record.id.c != c || record.id.h != h || record.id.n != n) continue;
      uint64_t& first = found[record.id.r];
      if (!met[record.id.r]) {
        met[record.id.r] = true;
        first = static_cast<uint64_t>(record.position + kSectorHeaderSize)
                    << 16 |
                static_cast<uint32_t>(record.dataLength);
      }
      if (record.id.r == r) return Unpack(first, data, length);
    }
    *failure = end;
    return false;
  }

 private:
  static bool Unpack(uint64_t packed, int64_t* data, int32_t* length) {
    *data = static_cast<int64_t>(packed >> 16);
    *length = static_cast<int32_t>(packed & 0xFFFF);
    return true;
  }

  int32_t track;
  int32_t c;
  int32_t h;
  int32_t n;
  TrackWalk walk;
  ReadFailure end = ReadFailure::kNone;  // why the walk ended; kNone: on
  // The first record met for each R, as packed above, where `met` says one
  // was; only those are ever read, so a lookup clears only `met`.
  std::bitset<256> met;
  uint64_t found[256];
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
  if (!reader->records.Take(reader->stream.GetSize())) {
    openError = ENOMEM;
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

bool D88Image::StartWalk(int32_t track, TrackWalk* walk) const {
  *walk = TrackWalk{};
  const int64_t start = TrackStart(track);
  if (start < 0) return false;
  walk->next = start;
  walk->ended = false;
  return true;
}

bool D88Image::ReadHeaderAt(int64_t position, unsigned char* bytes,
                            ListingEnd* end) {
  // A header near the bytes held comes in one whole window with its
  // neighbours. Only one that a jump would read is looked for in the memory,
  // and remembered when it is not there, so that a walk along the tracks of
  // a real disk never touches the memory.
  const bool near = reader->stream.IsNear(position);
  if (!near && reader->records.Find(position, bytes)) return true;
  reader->stream.Seek(position);
  const ReadFailure read = Note(reader->CheckRead(
      reader->stream.Read(bytes, kSectorHeaderSize), kSectorHeaderSize));
  if (read != ReadFailure::kNone) {
    *end = read == ReadFailure::kReadError ? ListingEnd::kReadError
                                           : ListingEnd::kEndOfFile;
    return false;
  }
  if (!near) reader->records.Store(position, bytes);
  return true;
}

bool D88Image::NextRecord(TrackWalk* walk, SectorRecord* record) {
  if (walk->ended) return false;
  // A walk of an image closed since reads nothing.
  if (reader == nullptr) {
    walk->ended = true;
    walk->end = ListingEnd::kEndOfFile;
    return false;
  }
  const int64_t position = walk->next;
  // What the window holds is read where it lies, the walk's common case.
  const unsigned char* bytes = reader->stream.Peek(position, kSectorHeaderSize);
  unsigned char fetched[kSectorHeaderSize];
  if (bytes == nullptr) {
    if (!ReadHeaderAt(position, fetched, &walk->end)) {
      walk->ended = true;
      return false;
    }
    bytes = fetched;
  }
  const SectorHeader header = DecodeSectorHeader(bytes);
  record->id = header.id;
  record->sectorCount = header.sectorCount;
  record->density = bytes[kDensityOffset];
  record->deleted = bytes[kDeletedOffset];
  record->status = bytes[kStatusOffset];
  record->dataLength = header.dataLength;
  record->position = position;
  record->dataAvailable =
      reader->stream.Available(position + kSectorHeaderSize, header.dataLength);
  // The count is taken afresh from every header, so with damaged counts a
  // walk may run past its track; the end of the file and the most records a
  // track can hold still bound it.
  walk->next = position + kSectorHeaderSize + header.dataLength;
  if (walk->index == header.sectorCount - 1) {
    walk->ended = true;
    walk->end = ListingEnd::kLastByCount;
  } else if (walk->index == kMaxTrackRecords - 1) {
    walk->ended = true;
    walk->end = ListingEnd::kRecordLimit;
  }
  ++walk->index;
  return true;
}

int32_t D88Image::ReadFileBytes(int64_t at, unsigned char* buffer,
                                int32_t count) {
  if (reader == nullptr) return -1;
  const int32_t got = reader->stream.ReadDirect(at, buffer, count);
  if (got < 0) readError = reader->stream.GetError();
  return got;
}

int32_t D88Image::FindAndRead(TrackLookup& lookup, int32_t r,
                              unsigned char* buffer, int32_t limit,
                              ReadFailure* failure) {
  if (limit < 0) limit = 0;
  int64_t data = 0;
  int32_t length = 0;
  if (!lookup.Find(*this, r, &data, &length, failure)) return 0;
  const int32_t take = length < limit ? length : limit;
  reader->stream.Seek(data);
  const int32_t got = reader->stream.Read(buffer, take);
  *failure = Note(reader->CheckRead(got, take));
  if (*failure == ReadFailure::kNone && take < limit) {
    *failure = ReadFailure::kShortData;
  }
  return got;
}

int32_t D88Image::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r,
                             int32_t n, unsigned char* buffer, int32_t limit) {
  TrackLookup lookup(*this, track, c, h, n);
  ReadFailure ignored = ReadFailure::kNone;
  return FindAndRead(lookup, r, buffer, limit, &ignored);
}

int32_t D88Image::GetSectorIds(int32_t track, unsigned char* buffer,
                               int32_t length) {
  TrackWalk walk;
  if (!StartWalk(track, &walk)) return 0;
  int32_t stored = 0;
  SectorRecord record;
  while (length - stored >= 4 && NextRecord(&walk, &record)) {
    buffer[stored] = record.id.c;
    buffer[stored + 1] = record.id.h;
    buffer[stored + 2] = record.id.r;
    buffer[stored + 3] = record.id.n;
    stored += 4;
  }
  return stored;
}

int32_t D88Image::GetSectorRecords(int32_t track, SectorRecord* records,
                                   int32_t capacity, ListingEnd* end) {
  TrackWalk walk;
  int32_t stored = 0;
  if (StartWalk(track, &walk)) {
    while (stored < capacity && NextRecord(&walk, &records[stored])) ++stored;
  }
  if (end != nullptr) {
    // A walk that ended on the very record that filled the listing ended it
    // by its count; any other full listing may have records after it.
    const bool full =
        walk.end == ListingEnd::kRecordLimit ? stored >= capacity : !walk.ended;
    *end = full ? ListingEnd::kNoRoom : walk.end;
  }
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
  TrackLookup lookup(*this, track, c, h, n);
  while (done < total) {
    if (total - done < chunk) chunk = total - done;
    // A run leaves a track only for the next, C and H moving with it.
    if (lookup.GetTrack() != track) lookup = TrackLookup(*this, track, c, h, n);
    ReadFailure failure = ReadFailure::kNone;
    const int32_t got = FindAndRead(lookup, r, buffer + done, chunk, &failure);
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
