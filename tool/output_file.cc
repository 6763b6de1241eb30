#include "tool/output_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#endif

#include "d88/wide_path.h"

namespace d88cut {
namespace {

// Room for any path the system resolves a link to, and for a temporary name
// made from it.
constexpr size_t kTargetSize = 4096;
constexpr size_t kTemporarySize = kTargetSize + 64;

// How a name is written.
enum class OutputKind {
  kNew,      // nothing of that name: a new file is renamed into place
  kReplace,  // a regular file, by its name or a link: replaced as a whole
  kInPlace,  // anything else: opened and written where it is
};

bool CopyPath(const char* path, char* target) {
  const size_t length = std::strlen(path);
  if (length >= kTargetSize) return false;
  std::memcpy(target, path, length + 1);
  return true;
}

// The platform seam, the one place where the systems differ:
//   InspectOutput: how `name` is written; for kNew and kReplace, `target`
//     (kTargetSize bytes) receives the path of the file to replace: `name`
//     itself, or the file a link leads to. A name that cannot be looked up
//     is written in place, whose open then says why.
//   CreateExclusive: creates `path` for writing, refusing any name that
//     exists (EEXIST), so that no file of the user's is ever taken.
//   OpenInPlace: opens `path` for writing, created or emptied.
//   WriteAll, FlushToDisk, CloseOutput, ReplaceFile (renames `from` over
//     `to`): 0 or the error number, as errno values on every system.
//   RemoveFile: removes `path`, quietly.
//   ReadClock: a number that changes fast, for temporary names.
//   IsSeparator: whether `c` ends a directory in a path.
// Everything below it is the same on every platform.

#if defined(_WIN32)

using d88::kWidePathSize;
using d88::WidenPath;

// The errno value the C runtime gives for the same failure, so that the
// messages read as they do elsewhere.
int ErrorFromSystem(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

int LastError() { return ErrorFromSystem(GetLastError()); }

// Links are followed by opening the file and asking where it is: Wine shows
// a POSIX link as the file it leads to, and this finds that file too.
OutputKind InspectOutput(const char* name, char* target) {
  wchar_t wide[kWidePathSize];
  if (!WidenPath(name, wide)) return OutputKind::kInPlace;
  const HANDLE file = CreateFileW(
      wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A link that leads nowhere still has attributes of its own.
    const bool absent = GetLastError() == ERROR_FILE_NOT_FOUND &&
                        GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES;
    return absent && CopyPath(name, target) ? OutputKind::kNew
                                            : OutputKind::kInPlace;
  }
  BY_HANDLE_FILE_INFORMATION info;
  wchar_t finalPath[kWidePathSize];
  bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(file, &info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (regular) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, finalPath, kWidePathSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    regular = length > 0 && length < static_cast<DWORD>(kWidePathSize) &&
              WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, finalPath, -1,
                                  target, static_cast<int>(kTargetSize),
                                  nullptr, nullptr) > 0;
  }
  CloseHandle(file);
  return regular ? OutputKind::kReplace : OutputKind::kInPlace;
}

int OpenForWriting(const char* path, DWORD disposition, intptr_t* handle) {
  wchar_t wide[kWidePathSize];
  if (!WidenPath(path, wide)) return ENOENT;
  const HANDLE file =
      CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  *handle = reinterpret_cast<intptr_t>(file);
  return 0;
}

int CreateExclusive(const char* path, intptr_t* handle) {
  return OpenForWriting(path, CREATE_NEW, handle);
}

int OpenInPlace(const char* path, intptr_t* handle) {
  return OpenForWriting(path, CREATE_ALWAYS, handle);
}

int WriteAll(intptr_t handle, const unsigned char* data, int32_t size) {
  int32_t done = 0;
  while (done < size) {
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), data + done,
                   static_cast<DWORD>(size - done), &wrote, nullptr)) {
      return LastError();
    }
    if (wrote == 0) return EIO;
    done += static_cast<int32_t>(wrote);
  }
  return 0;
}

int FlushToDisk(intptr_t handle) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) ? 0 : LastError();
}

int CloseOutput(intptr_t handle) {
  return CloseHandle(reinterpret_cast<HANDLE>(handle)) ? 0 : LastError();
}

int ReplaceFile(const char* from, const char* to) {
  wchar_t wideFrom[kWidePathSize];
  wchar_t wideTo[kWidePathSize];
  if (!WidenPath(from, wideFrom) || !WidenPath(to, wideTo)) return ENOENT;
  return MoveFileExW(wideFrom, wideTo,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

void RemoveFile(const char* path) {
  wchar_t wide[kWidePathSize];
  if (WidenPath(path, wide)) DeleteFileW(wide);
}

uint64_t ReadClock() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

#else

#if defined(PATH_MAX)
static_assert(PATH_MAX <= kTargetSize, "realpath writes up to PATH_MAX bytes");
#endif

// One lstat in the usual cases; a link costs more, to find the file it
// leads to, whose directory the new file must be made in.
OutputKind InspectOutput(const char* name, char* target) {
  struct stat info;
  if (lstat(name, &info) != 0) {
    return errno == ENOENT && CopyPath(name, target) ? OutputKind::kNew
                                                     : OutputKind::kInPlace;
  }
  if (S_ISREG(info.st_mode)) {
    return CopyPath(name, target) ? OutputKind::kReplace : OutputKind::kInPlace;
  }
  if (S_ISLNK(info.st_mode) && realpath(name, target) != nullptr &&
      stat(target, &info) == 0 && S_ISREG(info.st_mode)) {
    return OutputKind::kReplace;
  }
  return OutputKind::kInPlace;
}

int OpenForWriting(const char* path, int flags, intptr_t* handle) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int CreateExclusive(const char* path, intptr_t* handle) {
  return OpenForWriting(path, O_EXCL, handle);
}

int OpenInPlace(const char* path, intptr_t* handle) {
  return OpenForWriting(path, O_TRUNC, handle);
}

int WriteAll(intptr_t handle, const unsigned char* data, int32_t size) {
  const size_t length = static_cast<size_t>(size);
  size_t done = 0;
  while (done < length) {
    const ssize_t wrote =
        write(static_cast<int>(handle), data + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

int FlushToDisk(intptr_t handle) {
  return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int CloseOutput(intptr_t handle) {
  return close(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int ReplaceFile(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? 0 : errno;
}

void RemoveFile(const char* path) { unlink(path); }

// A vDSO call on Linux: no system call.
uint64_t ReadClock() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<uint64_t>(now.tv_nsec);
}

bool IsSeparator(char c) { return c == '/'; }

#endif

// How many names are tried before giving up; each is exclusive, so a clash
// only costs another try.
constexpr int kTemporaryAttempts = 100;
constexpr size_t kSuffixLength = 8;
// Enough of the final name to tell the temporary's purpose.
constexpr size_t kShownNameLength = 32;

uint64_t temporaryCount = 0;

// SplitMix64's finaliser: every bit of the input reaches every bit out.
uint64_t MixBits(uint64_t bits) {
  bits ^= bits >> 30;
  bits *= 0xBF58476D1CE4E5B9u;
  bits ^= bits >> 27;
  bits *= 0x94D049BB133111EBu;
  return bits ^ (bits >> 31);
}

// Creates ".NAME.XXXXXXXX" beside `target` and leaves its path in
// `temporary` (kTemporarySize bytes). The suffix needs no system call: the
// clock, the address of the stack and a count make it unlikely to be taken,
// and the exclusive create makes a taken one harmless.
int CreateTemporary(const char* target, char* temporary, intptr_t* handle) {
  size_t nameStart = std::strlen(target);
  while (nameStart > 0 && !IsSeparator(target[nameStart - 1])) --nameStart;
  const char* name = target + nameStart;
  size_t nameLength = std::strlen(name);
  if (nameLength > kShownNameLength) nameLength = kShownNameLength;
  // Never half a UTF-8 character.
  while (nameLength > 0 &&
         (static_cast<unsigned char>(name[nameLength]) & 0xC0) == 0x80) {
    --nameLength;
  }
  if (nameStart + nameLength + kSuffixLength + 3 > kTemporarySize) {
    return ENAMETOOLONG;
  }
  char* at = temporary;
  std::memcpy(at, target, nameStart);
  at += nameStart;
  *at++ = '.';
  std::memcpy(at, name, nameLength);
  at += nameLength;
  *at++ = '.';
  at[kSuffixLength] = '\0';

  // Lower case and digits only: Windows names ignore case.
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const uint64_t seed =
      ReadClock() ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&at));
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST;
       ++attempt) {
    ++temporaryCount;
    uint64_t bits = MixBits(seed + temporaryCount * 0x9E3779B97F4A7C15u);
    for (size_t i = 0; i < kSuffixLength; ++i) {
      at[i] = kDigits[bits % 36];
      bits /= 36;
    }
    error = CreateExclusive(temporary, handle);
  }
  return error;
}

// The first failure wins; the handle is closed whatever happened.
int WriteAndClose(intptr_t outputStream, const unsigned char* data,
                  int32_t size, bool flush) {
  int error = WriteAll(outputStream, data, size);
  if (error == 0 && flush) error = FlushToDisk(outputStream);
  const int closeError = CloseOutput(outputStream);
  return error != 0 ? error : closeError;
}

int WriteInPlace(const char* name, const unsigned char* data, int32_t size) {
  intptr_t outputStream = -1;
  const int error = OpenInPlace(name, &outputStream);
  if (error != 0) return error;
  // Devices and FIFOs keep nothing to flush to a disk.
  return WriteAndClose(outputStream, data, size, false);
}

// Flushed before the rename, so that after a crash the name holds either the
// old bytes or all the new ones.
int ReplaceWithNewFile(const char* target, const unsigned char* data,
                       int32_t size) {
  char temporary[kTemporarySize];
  intptr_t outputStream = -1;
  int error = CreateTemporary(target, temporary, &outputStream);
  if (error != 0) return error;
  error = WriteAndClose(outputStream, data, size, true);
  if (error == 0) error = ReplaceFile(temporary, target);
  if (error != 0) RemoveFile(temporary);
  return error;
}

}  // namespace

int WriteOutputFile(const char* name, const unsigned char* data, int32_t size,
                    const d88::D88Image& source) {
  char target[kTargetSize];
  const OutputKind kind = InspectOutput(name, target);
  if (kind != OutputKind::kNew && source.IsImageFile(name)) {
    return kOutputIsImage;
  }
  if (kind == OutputKind::kInPlace) return WriteInPlace(name, data, size);
  return ReplaceWithNewFile(target, data, size);
}

}  // namespace d88cut
