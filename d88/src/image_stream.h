// A read-only byte stream over an image file: a bounded window of the file's
// bytes over positioned reads.
//
// A walk along a track seeks from one 16-byte header to the next and reads
// it. A read that stays inside the window costs no system call; only a miss
// reads the file. A miss near the bytes held (from kReachBack before them to
// kReachAhead past their end) reads a whole window of kStreamBufferSize from
// kReachBack before it; a miss that jumps further reads only
// kJumpWindowSize, so that a walk along records far apart reads little more
// than their headers. The stream allocates nothing
// itself: an image takes the memory for one when it opens a file.
//
// Positions are 64-bit so that no sequence of moves can overflow. A position
// that is negative is a failed seek: reads there deliver nothing until the
// next Seek puts the stream back on the file.

#ifndef D88_SRC_IMAGE_STREAM_H_
#define D88_SRC_IMAGE_STREAM_H_

#include <cstdint>
#include <cstring>

#include "d88/d88_image.h"

namespace d88 {

constexpr int32_t kStreamBufferSize = 64 * 1024;
constexpr int32_t kJumpWindowSize = 4 * 1024;
// More than a track of the largest sectors real disks hold (8 of 1,024
// bytes) takes, and more than the data of one of them.
constexpr int32_t kReachBack = 8 * 1024 + 512;
constexpr int32_t kReachAhead = 2 * 1024;

class ImageStream {
 public:
  ImageStream() = default;
  ~ImageStream() { Close(); }
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // Opens `path`, closing any stream open before, and takes its size; false,
  // with why in GetError, when it cannot be opened or read at positions (a
  // directory, a pipe).
  bool Open(const char* path);

  // Closes the file if one is open; safe to call at any time.
  void Close();

  // The file's size when it was opened; INT64_MAX when the platform cannot
  // tell, 0 when no file is open.
  int64_t GetSize() const { return fileSize; }

  // What the open file is, taken when it was opened; all zero when no file
  // is open.
  const FileIdentity& GetIdentity() const { return identity; }

  // Moves to `target` bytes from the start of the file; no I/O. A position
  // past the end is allowed and reads there deliver nothing.
  void Seek(int64_t target) { position = target; }

  // The `count` bytes from `at` where the window holds them, valid until
  // the next read; null when it does not. No I/O.
  const unsigned char* Peek(int64_t at, int32_t count) const {
    return at >= bufferStart && at - bufferStart <= bufferLength - count
               ? buffer + (at - bufferStart)
               : nullptr;
  }

  // Whether a miss at `at` would read a whole window rather than jump: it
  // lies near the bytes held, or none are held yet. No I/O.
  bool IsNear(int64_t at) const {
    return bufferLength == 0 || (at >= bufferStart - kReachBack &&
                                 at < bufferStart + bufferLength + kReachAhead);
  }

  // How many of the `count` bytes from `at` the file held when it was opened;
  // 0 when `at` is negative or no file is open (its size is then 0). No I/O.
  int32_t Available(int64_t at, int32_t count) const {
    if (at < 0 || count <= 0 || at >= fileSize) return 0;
    return fileSize - at < count ? static_cast<int32_t>(fileSize - at) : count;
  }

  // Copies up to `count` bytes from the current position into `destination`
  // and moves past them. Returns the number delivered: fewer only at the
  // end, on a read error (GetError) or after a failed seek.
  int32_t Read(void* destination, int32_t count) {
    if (count <= 0) return 0;
    if (position >= bufferStart &&
        position - bufferStart <= bufferLength - count) {
      std::memcpy(destination, buffer + (position - bufferStart),
                  static_cast<size_t>(count));
      position += count;
      return count;
    }
    return ReadThroughMisses(static_cast<unsigned char*>(destination), count);
  }

  // Reads up to `count` bytes at `at` into `destination` straight from the
  // file, past the window and the size taken at Open alike, and leaves the
  // window as it was. Returns the bytes read, fewer only where the file
  // ends; -1 when the read failed (GetError) or no file is open.
  int32_t ReadDirect(int64_t at, unsigned char* destination, int32_t count);

  // After a Read that delivered fewer bytes than asked, or a ReadDirect that
  // failed: the errno value of the read that failed, 0 when the file simply
  // ended there. After a failed Open: why it failed.
  int GetError() const { return error; }

 private:
  int32_t ReadThroughMisses(unsigned char* destination, int32_t count);

  // Refills the buffer from the current position; false when nothing came.
  bool Refill();

  intptr_t handle = -1;
  // The file's size when it was opened; reads from there on deliver nothing
  // without asking the system. INT64_MAX when the platform cannot tell.
  int64_t fileSize = 0;
  int error = 0;  // of the last Read that missed, or of a failed Open
  FileIdentity identity = {};
  int64_t position = 0;
  int64_t bufferStart = 0;
  int32_t bufferLength = 0;
  // Only the bytes a refill stored are ever read. Aligned for the wide path
  // that Windows opens a file by.
  alignas(8) unsigned char buffer[kStreamBufferSize];
};

}  // namespace d88

#endif  // D88_SRC_IMAGE_STREAM_H_
