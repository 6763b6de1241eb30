#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// WASI has no signals: a host that stops a WebAssembly program ends it
// there, with nothing run inside it, so there is nothing to guard or hold.
#if !defined(__wasi__)
#include <signal.h>
#endif

// A loop device says which file it stands for.
#if defined(__linux__)
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/d88cut/output_seam.h"

namespace d88cut {
namespace output {
namespace {

// As many links as Linux follows in one path before it says ELOOP.
constexpr int kMaxLinks = 40;

#if !defined(__wasi__)
const int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// A directory is opened only to reach what is in it.
#if defined(O_PATH)
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

d88::FileIdentity IdentityOf(const struct stat& info) {
  return d88::FileIdentity{
      static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
      S_ISBLK(info.st_mode) ? static_cast<uint64_t>(info.st_rdev) : 0};
}

int DirectoryOf(const OutputTarget& target) {
  return static_cast<int>(target.directory);
}

void CloseDirectory(int directory) {
  if (directory != AT_FDCWD) close(directory);
}

// Splits `path` at its last '/': the directory part goes to `folder`
// (kTargetSize bytes; "." when there is none) and the name is returned.
const char* SplitPath(const char* path, char* folder) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::memcpy(folder, ".", 2);
    return path;
  }
  // "/NAME" lies in the root itself.
  const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return slash + 1;
}

// Follows the link `target->path` (relative to `target->directory`) one
// link at a time, each read relative to the directory it sits in, which is
// opened on the way: no path is ever joined to another, so a chain may lead
// anywhere however long its whole path. Leaves in `target` where the file
// that is no link lies, and in `info` what it is; 0 or the error number.
int FollowLinks(OutputTarget* target, struct stat* info) {
  char text[kTargetSize];
  char folder[kTargetSize];
  for (int links = 0; links < kMaxLinks; ++links) {
    const int directory = DirectoryOf(*target);
    const ssize_t length =
        readlinkat(directory, target->path, text, sizeof text - 1);
    if (length < 0) return errno;
    text[length] = '\0';
    // The link's text is read from the directory that holds the link.
    const char* name = SplitPath(target->path, folder);
    int holder = directory;
    if (name != target->path) {
      holder = openat(directory, folder, kDirectoryFlags);
      if (holder < 0) return errno;
      CloseDirectory(directory);
    }
    target->directory = holder;
    std::memcpy(target->path, text, static_cast<size_t>(length) + 1);
    if (fstatat(holder, target->path, info, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    if (!S_ISLNK(info->st_mode)) return 0;
  }
  return ELOOP;
}

#if !defined(__wasi__)
// The temporary that an interruption removes: only async-signal-safe calls
// touch these from the handler, which reads them only while `guarded`.
volatile sig_atomic_t guarded = 0;
int guardedDirectory = AT_FDCWD;
const char* guardedPath = nullptr;
bool handlersInstalled = false;
sigset_t maskBeforeHold;

void RemoveGuardedAndEnd(int signal) {
  if (guarded != 0) unlinkat(guardedDirectory, guardedPath, 0);
  // SA_RESETHAND has put back the default action: raised again, the signal
  // ends the process as it would have, and the shell sees why.
  raise(signal);
}

sigset_t InterruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptions) sigaddset(&set, signal);
  return set;
}

void InstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveGuardedAndEnd;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  action.sa_mask = InterruptionSet();
  for (const int signal : kInterruptions) {
    struct sigaction before;
    if (sigaction(signal, &action, &before) == 0 &&
        before.sa_handler == SIG_IGN) {
      sigaction(signal, &before, nullptr);
    }
  }
}

#endif  // !defined(__wasi__)

}  // namespace

// One lstat in the usual cases; a link costs more, to find the file it
// leads to, whose directory the new file must be made in.
OutputKind InspectOutput(const char* name, OutputTarget* target,
                         d88::FileIdentity* found, bool* identified) {
  *identified = false;
  target->directory = AT_FDCWD;
  target->existed = false;
  struct stat info;
  if (!CopyPath(name, target->path)) return OutputKind::kInPlace;
  if (lstat(name, &info) != 0) {
    return errno == ENOENT ? OutputKind::kNew : OutputKind::kInPlace;
  }
  // A link that leads nowhere is no file: it is written in place, where its
  // open makes the file it names or says why it cannot.
  if (S_ISLNK(info.st_mode) && FollowLinks(target, &info) != 0) {
    return OutputKind::kInPlace;
  }
  *found = IdentityOf(info);
  *identified = true;
  if (!S_ISREG(info.st_mode)) return OutputKind::kInPlace;
  target->existed = true;
  target->mode = static_cast<uint32_t>(info.st_mode & 07777);
  target->owner = static_cast<uint32_t>(info.st_uid);
  target->group = static_cast<uint32_t>(info.st_gid);
  return OutputKind::kReplace;
}

bool FindEntry(const char* name, d88::FileIdentity* entry, bool* identified) {
  struct stat info;
  if (lstat(name, &info) != 0) return false;
  *entry = IdentityOf(info);
  *identified = true;
  return true;
}

void ReleaseTarget(OutputTarget* target) {
  CloseDirectory(DirectoryOf(*target));
  target->directory = AT_FDCWD;
}

int CreateUnnamed(const OutputTarget& target, intptr_t* handle) {
#if defined(O_TMPFILE)
  char folder[kTargetSize];
  SplitPath(target.path, folder);
  const int fd = openat(DirectoryOf(target), folder,
                        O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
#else
  (void)target;
  (void)handle;
  return EOPNOTSUPP;
#endif
}

int NameUnnamed(intptr_t handle, const OutputTarget& target, const char* name) {
  // Through /proc any process may name its own unnamed file; AT_EMPTY_PATH
  // asks for a capability that only root usually has.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d",
                static_cast<int>(handle));
  if (linkat(AT_FDCWD, self, DirectoryOf(target), name, AT_SYMLINK_FOLLOW) ==
      0) {
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
#if defined(AT_EMPTY_PATH)
  if (linkat(static_cast<int>(handle), "", DirectoryOf(target), name,
             AT_EMPTY_PATH) == 0) {
    return 0;
  }
#endif
  return errno;
}

int CreateExclusive(const OutputTarget& target, const char* temporary,
                    intptr_t* handle) {
  const int fd = openat(DirectoryOf(target), temporary,
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int KeepOwnerAndMode(intptr_t handle, const OutputTarget& target) {
#if defined(__wasi__)
  // WASI files have neither owners nor permission bits.
  (void)handle;
  (void)target;
  return 0;
#else
  if (!target.existed) return 0;
  const int fd = static_cast<int>(handle);
  // Set-user and set-group bits are kept only with the owner they were
  // given for.
  mode_t mode = static_cast<mode_t>(target.mode);
  if (fchown(fd, static_cast<uid_t>(target.owner),
             static_cast<gid_t>(target.group)) != 0) {
    mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
#endif
}

int RenameOver(const OutputTarget& target, const char* temporary) {
  const int directory = DirectoryOf(target);
  return renameat(directory, temporary, directory, target.path) == 0 ? 0
                                                                     : errno;
}

void RemoveFile(const OutputTarget& target, const char* temporary) {
  unlinkat(DirectoryOf(target), temporary, 0);
}

int OpenInPlace(const char* path, intptr_t* handle) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int OpenExisting(const OutputTarget& target, intptr_t* handle) {
  const int fd = openat(DirectoryOf(target), target.path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int IdentifyOpened(intptr_t handle, OpenedFile* opened) {
  const int fd = static_cast<int>(handle);
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  opened->identified = true;
  opened->identity = IdentityOf(info);
  opened->regular = S_ISREG(info.st_mode);
  opened->looped = false;
#if defined(__linux__)
  struct loop_info64 loop;
  if (S_ISBLK(info.st_mode) && ioctl(fd, LOOP_GET_STATUS64, &loop) == 0) {
    // The kernel gives the backing file's device in its own 32-bit encoding
    // (12 bits of major, 20 of minor), not as st_dev holds it.
    const auto encoded = static_cast<unsigned int>(loop.lo_device);
    const unsigned int majorNumber = (encoded & 0xFFF00u) >> 8;
    const unsigned int minorNumber =
        (encoded & 0xFFu) | ((encoded >> 12) & 0xFFF00u);
    opened->looped = true;
    opened->backing = d88::FileIdentity{
        static_cast<uint64_t>(makedev(majorNumber, minorNumber)), loop.lo_inode,
        0};
  }
#endif
  return 0;
}

int EmptyFile(intptr_t handle) {
  return ftruncate(static_cast<int>(handle), 0) == 0 ? 0 : errno;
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

#if defined(__wasi__)
void GuardTemporary(const OutputTarget&, const char*) {}
void ReleaseGuard() {}
void HoldInterruptions() {}
void AllowInterruptions() {}
#else
// The handlers are set only once a named temporary is first made, so a run
// that needs none pays nothing for them.
void GuardTemporary(const OutputTarget& target, const char* temporary) {
  if (!handlersInstalled) {
    InstallHandlers();
    handlersInstalled = true;
  }
  guardedDirectory = DirectoryOf(target);
  guardedPath = temporary;
  guarded = 1;
}

void ReleaseGuard() { guarded = 0; }

// The mask is put back as it was, so that a signal the caller of d88cut
// blocked stays blocked.
void HoldInterruptions() {
  const sigset_t set = InterruptionSet();
  sigprocmask(SIG_BLOCK, &set, &maskBeforeHold);
}

void AllowInterruptions() {
  sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

#endif  // defined(__wasi__)

#if defined(__wasi__)
void IgnoreFileSizeSignal() {}
#else
void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }
#endif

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
