#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/d88cut/output_seam.h"

namespace d88cut {
namespace output {

#if defined(PATH_MAX)
static_assert(PATH_MAX <= kTargetSize, "realpath writes up to PATH_MAX bytes");
#endif

// One lstat in the usual cases; a link costs more, to find the file it
// leads to, whose directory the new file must be made in.
OutputKind InspectOutput(const char* name, char* target,
                         d88::FileIdentity* found, bool* identified) {
  *identified = false;
  struct stat info;
  if (lstat(name, &info) != 0) {
    return errno == ENOENT && CopyPath(name, target) ? OutputKind::kNew
                                                     : OutputKind::kInPlace;
  }
  const bool link = S_ISLNK(info.st_mode);
  // A link that leads nowhere is no file: it is written in place, where its
  // open says why it fails or makes the file it names.
  if (link && stat(name, &info) != 0) return OutputKind::kInPlace;
  *found = d88::FileIdentity{static_cast<uint64_t>(info.st_dev),
                             static_cast<uint64_t>(info.st_ino)};
  *identified = true;
  if (!S_ISREG(info.st_mode)) return OutputKind::kInPlace;
  const bool located =
      link ? realpath(name, target) != nullptr : CopyPath(name, target);
  return located ? OutputKind::kReplace : OutputKind::kInPlace;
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

int RenameOver(const char* from, const char* to) {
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
}  // namespace output
}  // namespace d88cut
