#include "d88/src/image_stream.h"

#include <cerrno>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "d88/windows_path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace d88 {
namespace {

// The platform seam, the one place where the systems differ:
//   OpenForReading: a handle >= 0 for a file that can be read at positions,
//     or -1 with why, as an errno value, in `error`; `identity` receives what
//     tells the file apart from every other one, `size` its length (INT64_MAX
//     when unknown). `scratch` is the stream's window, kStreamBufferSize bytes,
//     free for use until the first read.
//   ReadAt: reads up to `count` bytes at `offset`; returns the number read,
//     fewer only at the end of the file. On an error returns -1 with the
//     system's reason, as an errno value, in `error`; the bytes that did
//     arrive are not counted, since the caller must not take a read that
//     failed for the end of the file.
//   CloseFile: closes a handle from OpenForReading.
// Everything below it is the same on every platform.

#if defined(_WIN32)

// The path as given and the path Windows opens take half the window each,
// which leaves room for paths of 16,000 characters and more; Windows takes
// up to 32,767.
constexpr int kHalfWindow =
    static_cast<int>(kStreamBufferSize / 2 / sizeof(wchar_t));

// Why CreateFileW refused `wide`, as an errno value: a directory, which
// opens only with FILE_FLAG_BACKUP_SEMANTICS, is refused as access denied.
int OpenErrorOf(const wchar_t* wide, DWORD refusal) {
  switch (refusal) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = GetFileAttributesW(wide);
      return attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? EISDIR
                 : EACCES;
    }
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

intptr_t OpenForReading(const char* path, unsigned char* scratch,
                        FileIdentity* identity, int64_t* size, int* error) {
  // The wide paths would take 64 KiB of a stack that a small thread may not
  // have; the window is as large and not yet in use.
  wchar_t* window = reinterpret_cast<wchar_t*>(scratch);
  const wchar_t* wide =
      WidenPath(path, window, window + kHalfWindow, kHalfWindow);
  // A name that is not UTF-8 names no file.
  if (wide == nullptr) {
    *error = ENOENT;
    return -1;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, so it
  // fails here as it does on other systems.
  const HANDLE file =
      CreateFileW(wide, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = OpenErrorOf(wide, GetLastError());
    return -1;
  }
  // Consoles, pipes and devices such as NUL have no positions.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    *error = ESPIPE;
    return -1;
  }
  if (!GetFileInformationByHandle(file, &info)) {
    CloseHandle(file);
    *error = EIO;
    return -1;
  }
  identity->device = info.dwVolumeSerialNumber;
  identity->index =
      static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity->blockDevice = 0;
  LARGE_INTEGER length;
  *size = GetFileSizeEx(file, &length) ? length.QuadPart : INT64_MAX;
  return reinterpret_cast<intptr_t>(file);
}

int32_t ReadAt(intptr_t handle, int64_t offset, unsigned char* destination,
               int32_t count, int* error) {
  int32_t done = 0;
  while (done < count) {
    const uint64_t at = static_cast<uint64_t>(offset + done);
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), destination + done,
                  static_cast<DWORD>(count - done), &got, &where)) {
      // A read that starts at or past the end fails with this rather than
      // delivering nothing; every other failure is an error.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      *error = EIO;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

void CloseFile(intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

#else

intptr_t OpenForReading(const char* path, unsigned char*,
                        FileIdentity* identity, int64_t* size, int* error) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the FIFO
  // is then refused below like any other file that has no positions.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = errno;
    close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : ESPIPE;
    close(fd);
    return -1;
  }
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->index = static_cast<uint64_t>(info.st_ino);
  identity->blockDevice =
      S_ISBLK(info.st_mode) ? static_cast<uint64_t>(info.st_rdev) : 0;
  // A block device reports no size of its own; its end is where seeking to
  // the end lands.
  *size = static_cast<int64_t>(info.st_size);
  if (S_ISBLK(info.st_mode)) {
    const off_t end = lseek(fd, 0, SEEK_END);
    *size = end > 0 ? static_cast<int64_t>(end) : INT64_MAX;
  }
  return fd;
}

int32_t ReadAt(intptr_t handle, int64_t offset, unsigned char* destination,
               int32_t count, int* error) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = pread(static_cast<int>(handle), destination + done,
                              static_cast<size_t>(count - done),
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

void CloseFile(intptr_t handle) { close(static_cast<int>(handle)); }

#endif

}  // namespace

#if defined(_WIN32)
// Paths arrive as UTF-8, so that every name Windows can hold reaches the
// file; a path that is not UTF-8 names no file.
const wchar_t* WidenPath(const char* path, wchar_t* given, wchar_t* wide,
                         int size) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, given,
                          size) == 0) {
    return nullptr;
  }
  // Far enough in for the prefix to be written before it: "\\?\" before a
  // drive ("C:\..."), "\\?\UNC" over the first backslash of a share
  // ("\\server\...").
  constexpr int kRoom = 6;
  if (size <= kRoom) return nullptr;
  wchar_t* full = wide + kRoom;
  const DWORD length =
      GetFullPathNameW(given, static_cast<DWORD>(size - kRoom), full, nullptr);
  if (length == 0 || length >= static_cast<DWORD>(size - kRoom)) {
    return nullptr;
  }
  const wchar_t* prefix = L"\\\\?\\";
  wchar_t* start = full - 4;
  if (full[0] == L'\\' && full[1] == L'\\') {
    if (full[2] == L'?' || full[2] == L'.') return full;
    prefix = L"\\\\?\\UNC";
    start = full - 6;
  }
  for (int i = 0; prefix[i] != L'\0'; ++i) start[i] = prefix[i];
  return start;
}
#endif

bool ImageStream::Open(const char* path) {
  Close();
  handle = OpenForReading(path, buffer, &identity, &fileSize, &error);
  return handle >= 0;
}

void ImageStream::Close() {
  if (handle >= 0) CloseFile(handle);
  handle = -1;
  position = 0;
  bufferStart = 0;
  bufferLength = 0;
  fileSize = 0;
  error = 0;
  identity = FileIdentity{};
}

bool ImageStream::Refill() {
  // Far past any real file, but it keeps `position + count` from overflowing
  // in the reads below.
  if (handle < 0 || position < 0 || position > INT64_MAX / 2 ||
      position >= fileSize) {
    return false;
  }
  // A miss near the bytes held, a little before them or past their end by
  // no more than a sector's data, is a walk moving on along its tracks,
  // which steps back to read a sector it has walked past as often as it
  // steps forward: it reads a whole window from a little before the
  // position, so that a track walked and then read from its start is held
  // whole. Any other miss is a jump, and reads little, so that a walk along
  // records far apart reads little more than their headers. The first read
  // of a file gets a whole window: most images are small.
  int64_t from = position;
  int32_t size = kJumpWindowSize;
  if (IsNear(position)) {
    size = kStreamBufferSize;
    if (bufferLength != 0) {
      from = position > kReachBack ? position - kReachBack : 0;
    }
  }
  // Asking for no more than the file holds spares the call that would only
  // find its end, so that every call made is one whose failure counts.
  const int32_t wanted =
      fileSize - from < size ? static_cast<int32_t>(fileSize - from) : size;
  const int32_t got = ReadAt(handle, from, buffer, wanted, &error);
  if (got < 0) {
    // What arrived before the error may have overwritten the bytes held.
    bufferLength = 0;
    return false;
  }
  // Nothing at all (the file has shrunk) leaves the bytes held as they were.
  if (got == 0) return false;
  bufferStart = from;
  bufferLength = got;
  // A window from before the position ends before it when the file has
  // shrunk since it was opened.
  return position - from < got;
}

int32_t ImageStream::ReadDirect(int64_t at, unsigned char* destination,
                                int32_t count) {
  error = 0;
  if (handle < 0 || at < 0 || at > INT64_MAX / 2) {
    error = handle < 0 ? EBADF : EINVAL;
    return -1;
  }
  return count > 0 ? ReadAt(handle, at, destination, count, &error) : 0;
}

int32_t ImageStream::ReadThroughMisses(unsigned char* destination,
                                       int32_t count) {
  error = 0;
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
