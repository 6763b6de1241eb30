#include "d88/d88_image.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "d88/src/header_cache.h"
#include "d88/src/image_stream.h"
#include "d88/src/storage.h"

namespace d88 {
namespace {

constexpr int64_t kMaxPosition = INT32_MAX;

std::atomic<int32_t> refusals{0};

// A record's data position fits in 48 bits (a walk starts below 2^31 and
// moves at most kMaxTrackRecords * (kSectorHeaderSize + 65535) bytes), and
// its length in 16, so the walk's memory of the records it met takes one
// word each.
uint64_t PackFound(int64_t data, int32_t length) {
  return static_cast<uint64_t>(data) << 16 | static_cast<uint32_t>(length);
}

}  // namespace

void* TakeStorage(size_t size, bool zeroed) {
  int32_t left = refusals.load(std::memory_order_relaxed);
  while (left > 0) {
    if (refusals.compare_exchange_weak(left, left - 1)) return nullptr;
  }
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}

void GiveBackStorage(void* storage) { std::free(storage); }

void RefuseStorage(int32_t count) { refusals.store(count); }

void D88Image::ReleaseStorage() {
  if (file != nullptr) {
    file->~ImageStream();
    GiveBackStorage(file);
    file = nullptr;
  }
  // Plain data in zeroed storage: nothing to destroy.
  GiveBackStorage(headers);
  headers = nullptr;
  headersRefused = false;
}

D88Image::ReadFailure D88Image::CheckRead(int32_t got, int32_t count) {
  if (got >= count) return ReadFailure::kNone;
  const int error = file->GetError();
  if (error == 0) return ReadFailure::kEndOfFile;
  readError = error;
  return ReadFailure::kReadError;
}

bool D88Image::Open(const char* path) {
  // What was remembered of the old file says nothing about the next.
  ReleaseStorage();
  walk.start = -1;
  readError = 0;
  diskCount = 0;
  currentDisk = -1;
  mediaType = -1;
  writeProtect = -1;
  if (path == nullptr) return true;

  // A new image must not inherit the track table of the old one.
  ResetCurrentDisk();
  // The window's bytes are only read once a refill has stored them.
  void* window = TakeStorage(sizeof(ImageStream), false);
  if (window == nullptr) return false;
  file = new (window) ImageStream;
  if (!file->Open(path)) {
    ReleaseStorage();
    return false;
  }

  DiskHeader header;
  int64_t scan = 0;
  while (diskCount < kMaxDisks) {
    diskOffsets[diskCount] = static_cast<int32_t>(scan);
    file->Seek(scan);
    const ReadFailure read =
        CheckRead(file->Read(header.bytes, kDiskHeaderSize), kDiskHeaderSize);
    // An error is no end of the file: the disks after it would go unseen,
    // and an image whose disks cannot all be found cannot be read.
    if (read == ReadFailure::kReadError) {
      ReleaseStorage();
      diskCount = 0;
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
  if (file == nullptr) return false;
  *identity = file->GetIdentity();
  return true;
}

bool D88Image::SelectDisk(int32_t index) {
  if (file == nullptr) return false;
  ResetCurrentDisk();
  if (index < 0 || index >= diskCount) return false;

  // Open read this header in full, but the file may have shrunk since; a
  // short read would leave part of the table from whatever was there before.
  DiskHeader header;
  file->Seek(diskOffsets[index]);
  if (CheckRead(file->Read(header.bytes, kDiskHeaderSize), kDiskHeaderSize) !=
      ReadFailure::kNone) {
    return false;
  }

  diskBase = diskOffsets[index];
  const unsigned char* entry = header.bytes + kTrackTableOffset;
  for (int32_t t = 0; t < kMaxTracks; ++t, entry += 4) {
    trackOffsets[t] = ReadLE32(entry);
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
  if (file == nullptr || GetTrackState(track) != TrackState::kPresent) {
    return -1;
  }
  return static_cast<int64_t>(diskBase) + trackOffsets[track];
}

D88Image::ReadFailure D88Image::FetchHeader(int64_t position, int32_t walked,
                                            unsigned char* bytes) {
  if (headers == nullptr && walked >= kShortWalkRecords) {
    // Past this point a walk may read thousands of headers, which other
    // walks over the same records would read again from the file.
    if (headersRefused) return ReadFailure::kNoMemory;
    const int32_t bits = HeaderCache::SlotBitsFor(file->GetSize());
    void* memory = TakeStorage(HeaderCache::StorageSize(bits), true);
    if (memory == nullptr) {
      headersRefused = true;
      return ReadFailure::kNoMemory;
    }
    headers = HeaderCache::MakeIn(memory, bits);
  }
  if (headers != nullptr && headers->Find(position, bytes)) {
    return ReadFailure::kNone;
  }
  file->Seek(position);
  const ReadFailure read =
      CheckRead(file->Read(bytes, kSectorHeaderSize), kSectorHeaderSize);
  if (read == ReadFailure::kNone && headers != nullptr) {
    headers->Store(position, bytes);
  }
  return read;
}

int32_t D88Image::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r,
                             int32_t n, unsigned char* buffer, int32_t limit) {
  ReadFailure ignored = ReadFailure::kNone;
  return FindAndRead(track, c, h, r, n, buffer, limit, &ignored);
}

D88Image::FoundSector D88Image::WalkTo(int32_t r, ReadFailure* failure) {
  const auto unpack = [](uint64_t packed) {
    return FoundSector{static_cast<int64_t>(packed >> 16),
                       static_cast<int32_t>(packed & 0xFFFF)};
  };
  // Only R values a header can hold are remembered; any other is never met,
  // and its lookup walks to the end.
  const bool storable = r >= 0 && r <= 255;
  if (storable && walk.found[r] != 0) return unpack(walk.found[r]);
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
    if (met && header.id.r == r) return unpack(first);
  }
  *failure = walk.end;
  return FoundSector{0, 0};
}

int32_t D88Image::FindAndRead(int32_t track, int32_t c, int32_t h, int32_t r,
                              int32_t n, unsigned char* buffer, int32_t limit,
                              ReadFailure* failure) {
  const int64_t start = TrackStart(track);
  if (start < 0) {
    *failure = ReadFailure::kTrackAbsent;
    return 0;
  }
  if (limit < 0) limit = 0;
  if (walk.start != start || walk.c != c || walk.h != h || walk.n != n) {
    walk = TrackWalk{};
    walk.start = start;
    walk.c = c;
    walk.h = h;
    walk.n = n;
    walk.next = start;
  }
  const FoundSector sector = WalkTo(r, failure);
  if (sector.data == 0) {
    // A walk that a failed read ended says nothing of the records after it:
    // the next lookup walks the track again.
    if (*failure == ReadFailure::kReadError) walk.start = -1;
    return 0;
  }
  const int32_t take = sector.length < limit ? sector.length : limit;
  file->Seek(sector.data);
  const int32_t got = file->Read(buffer, take);
  *failure = CheckRead(got, take);
  if (*failure == ReadFailure::kNone && take < limit) {
    *failure = ReadFailure::kShortData;
  }
  return got;
}

template <typename Take>
D88Image::ListingEnd D88Image::ScanTrack(int32_t track, int32_t room,
                                         Take take) {
  int64_t position = TrackStart(track);
  if (position < 0) return ListingEnd::kAbsent;

  const bool bounded = room > kMaxTrackRecords;
  if (bounded) room = kMaxTrackRecords;
  unsigned char bytes[kSectorHeaderSize];
  // A count of 0 does not end the listing: the listing shows what is stored,
  // and a later header's count may still end it.
  for (int32_t i = 0; i < room; ++i) {
    const ReadFailure fetched = FetchHeader(position, i, bytes);
    if (fetched == ReadFailure::kNoMemory) return ListingEnd::kNoMemory;
    if (fetched == ReadFailure::kReadError) return ListingEnd::kReadError;
    if (fetched != ReadFailure::kNone) return ListingEnd::kEndOfFile;
    const SectorHeader header = DecodeSectorHeader(bytes);
    take(header, bytes, position);
    if (i == header.sectorCount - 1) return ListingEnd::kLastByCount;
    position += kSectorHeaderSize + header.dataLength;
  }
  return bounded ? ListingEnd::kRecordLimit : ListingEnd::kNoRoom;
}

int32_t D88Image::GetSectorIds(int32_t track, unsigned char* buffer,
                               int32_t length) {
  int32_t stored = 0;
  ScanTrack(track, length > 0 ? length / 4 : 0,
            [&](const SectorHeader& header, const unsigned char*, int64_t) {
              buffer[stored] = header.id.c;
              buffer[stored + 1] = header.id.h;
              buffer[stored + 2] = header.id.r;
              buffer[stored + 3] = header.id.n;
              stored += 4;
            });
  return stored;
}

int32_t D88Image::GetSectorRecords(int32_t track, SectorRecord* records,
                                   int32_t capacity, ListingEnd* end) {
  int32_t stored = 0;
  const ListingEnd reason =
      ScanTrack(track, capacity,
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
                  record.dataAvailable = file->Available(
                      position + kSectorHeaderSize, header.dataLength);
                });
  if (end != nullptr) *end = reason;
  return stored;
}

namespace {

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

int32_t D88Image::ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r,
                              int32_t n, unsigned char* buffer, int32_t total,
                              RunStop* stop) {
  RunStop ignored;
  if (stop == nullptr) stop = &ignored;
  NoteStop(stop, track, c, h, r, n, ReadFailure::kNone, 0);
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
    if (got < chunk) {
      NoteStop(stop, track, c, h, r, n, failure, got);
      break;
    }
    done += chunk;
    // Only a sector that was found gets here, so track, c, h and r are all
    // small and none of the steps below can overflow.
    if (r == lastSector) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector;
    } else {
      ++r;
    }
  }
  return done;
}

}  // namespace d88
