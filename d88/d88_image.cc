#include "d88/d88_image.h"

#include <cstdint>

namespace d88 {
namespace {

constexpr int64_t kMaxPosition = INT32_MAX;

bool Matches(const SectorId& id, int32_t c, int32_t h, int32_t r, int32_t n) {
  return id.c == c && id.h == h && id.r == r && id.n == n;
}

}  // namespace

bool D88Image::Open(const char* path) {
  file.Close();
  diskCount = 0;
  currentDisk = -1;
  mediaType = -1;
  writeProtect = -1;
  if (path == nullptr) return true;

  // A new image must not inherit the track table of the old one.
  ResetCurrentDisk();
  if (!file.Open(path)) return false;

  DiskHeader header;
  int64_t scan = 0;
  while (diskCount < kMaxDisks) {
    diskOffsets[diskCount] = static_cast<int32_t>(scan);
    file.Seek(scan);
    if (file.Read(header.bytes, kDiskHeaderSize) < kDiskHeaderSize) break;
    ++diskCount;
    // Offsets are signed 32-bit: a disk that would begin outside them cannot
    // be addressed, so the scan ends with the disk that points there.
    scan += ReadLE32(header.bytes + kDiskSizeOffset);
    if (scan < 0 || scan > kMaxPosition) break;
  }
  return true;
}

void D88Image::ResetCurrentDisk() {
  diskBase = -1;
  currentDisk = -1;
  mediaType = -1;
  writeProtect = -1;
  diskSize = 0;
  diskName[0] = '\0';
}

bool D88Image::SelectDisk(int32_t index) {
  if (!file.IsOpen()) return false;
  ResetCurrentDisk();
  if (index < 0 || index >= diskCount) return false;

  // Open read this header in full, but the file may have shrunk since; a
  // short read would leave part of the table from whatever was there before.
  DiskHeader header;
  file.Seek(diskOffsets[index]);
  if (file.Read(header.bytes, kDiskHeaderSize) < kDiskHeaderSize) return false;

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
  for (int32_t i = length; i < kDiskNameSize; ++i) diskName[i] = '\0';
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

bool D88Image::SeekTrack(int32_t track) {
  if (!file.IsOpen() || GetTrackState(track) != TrackState::kPresent) {
    return false;
  }
  file.Seek(static_cast<int64_t>(diskBase) + trackOffsets[track]);
  return true;
}

int32_t D88Image::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r,
                             int32_t n, unsigned char* buffer, int32_t limit) {
  ReadFailure ignored = ReadFailure::kNone;
  return FindAndRead(track, c, h, r, n, buffer, limit, &ignored);
}

int32_t D88Image::FindAndRead(int32_t track, int32_t c, int32_t h, int32_t r,
                              int32_t n, unsigned char* buffer, int32_t limit,
                              ReadFailure* failure) {
  if (!SeekTrack(track)) {
    *failure = ReadFailure::kTrackAbsent;
    return 0;
  }
  if (limit < 0) limit = 0;

  unsigned char bytes[kSectorHeaderSize];
  *failure = ReadFailure::kNotFound;
  // The count is taken afresh from every header, so with damaged counts the
  // scan may run past the track; the end of the file still bounds it.
  for (int64_t i = 0;; ++i) {
    if (file.Read(bytes, kSectorHeaderSize) < kSectorHeaderSize) {
      *failure = ReadFailure::kEndOfFile;
      return 0;
    }
    const SectorHeader header = DecodeSectorHeader(bytes);
    if (header.sectorCount == 0) return 0;
    if (Matches(header.id, c, h, r, n)) {
      const int32_t take =
          header.dataLength < limit ? header.dataLength : limit;
      const int32_t got = file.Read(buffer, take);
      *failure = got < take     ? ReadFailure::kEndOfFile
                 : take < limit ? ReadFailure::kShortData
                                : ReadFailure::kNone;
      return got;
    }
    file.Skip(header.dataLength);
    if (i == header.sectorCount - 1) return 0;
  }
}

template <typename Take>
D88Image::ListingEnd D88Image::ScanTrack(int32_t track, int32_t room,
                                         Take take) {
  if (!SeekTrack(track)) return ListingEnd::kAbsent;

  unsigned char bytes[kSectorHeaderSize];
  // A count of 0 does not end the listing: the listing shows what is stored,
  // and a later header's count may still end it.
  for (int64_t i = 0; i < room; ++i) {
    const int64_t position = file.Tell();
    if (file.Read(bytes, kSectorHeaderSize) < kSectorHeaderSize) {
      return ListingEnd::kEndOfFile;
    }
    const SectorHeader header = DecodeSectorHeader(bytes);
    take(header, bytes, position);
    file.Skip(header.dataLength);
    if (i == header.sectorCount - 1) return ListingEnd::kLastByCount;
  }
  return ListingEnd::kNoRoom;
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
                  // Asked before the data is skipped, while the stream stands
                  // at it.
                  record.dataAvailable = file.Available(header.dataLength);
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
