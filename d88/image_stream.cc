#include "d88/image_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace d88 {
namespace {

// The platform seam: opening a path for positioned reads, reading at an
// offset, closing. Everything above it is the same on every platform.

intptr_t OpenForReading(const char* path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the FIFO
  // is then refused below like any other file that has no positions.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 ||
      !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to `count` bytes at `offset`; returns the number read, 0 at the
// end of the file or on an error, and then `destination` is untouched.
int32_t ReadAt(intptr_t handle, int64_t offset, unsigned char* destination,
               int32_t count) {
  if (offset > static_cast<int64_t>(INT64_MAX >> 1)) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = pread(static_cast<int>(handle), destination + done,
                              static_cast<size_t>(count - done),
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

void CloseHandle(intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace

bool ImageStream::Open(const char* path) {
  Close();
  handle = OpenForReading(path);
  return handle >= 0;
}

void ImageStream::Close() {
  if (handle >= 0) CloseHandle(handle);
  handle = -1;
  position = 0;
  bufferStart = 0;
  bufferLength = 0;
}

bool ImageStream::Refill() {
  if (handle < 0 || position < 0) return false;
  const int32_t got = ReadAt(handle, position, buffer, kStreamBufferSize);
  // A read that delivered nothing (the end of the file, an error) left the
  // buffer as it was, so it keeps serving the bytes it holds.
  if (got == 0) return false;
  bufferStart = position;
  bufferLength = got;
  return true;
}

int32_t ImageStream::ReadThroughMisses(unsigned char* destination,
                                       int32_t count) {
  int32_t done = 0;
  while (done < count) {
    if (position < bufferStart || position >= bufferStart + bufferLength) {
      if (!Refill()) break;
    }
    const int64_t available = bufferStart + bufferLength - position;
    const int32_t take = available < count - done
                             ? static_cast<int32_t>(available)
                             : count - done;
    std::memcpy(destination + done, buffer + (position - bufferStart),
                static_cast<size_t>(take));
    done += take;
    position += take;
  }
  return done;
}

}  // namespace d88
