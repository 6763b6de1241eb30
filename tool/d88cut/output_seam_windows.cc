#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/d88cut/output_seam.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tool/common/cli.h"

namespace d88cut {
namespace output {

using cli::kWidePathSize;
using cli::WidenPath;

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

namespace {

// The wide paths of the calls below take 64 KiB each, more than a stack
// should give, so they live here: d88cut writes its files on one thread,
// and the console's handler, which runs on another, touches only
// guardedPath. Each call is done with them when it returns.
wchar_t widePath[kWidePathSize];
// The second path of a call that needs two: the final path of the file a
// name leads to, the name a temporary is renamed to.
wchar_t secondPath[kWidePathSize];

}  // namespace

// Only files on a disk have an identity; consoles, pipes and NUL have none.
bool IdentifyFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info,
                  d88::FileIdentity* identity) {
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file, info)) {
    return false;
  }
  *identity = d88::FileIdentity{
      info->dwVolumeSerialNumber,
      static_cast<uint64_t>(info->nFileIndexHigh) << 32 | info->nFileIndexLow,
      0};
  return true;
}

// Links are followed by opening the file and asking where it is: Wine shows
// a POSIX link as the file it leads to, and this finds that file too.
OutputKind InspectOutput(const char* name, OutputTarget* target,
                         d88::FileIdentity* found, bool* identified) {
  *identified = false;
  target->directory = 0;
  target->existed = false;
  if (!WidenPath(name, widePath)) return OutputKind::kInPlace;
  const HANDLE file = CreateFileW(
      widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A link that leads nowhere still has attributes of its own.
    const bool absent = GetLastError() == ERROR_FILE_NOT_FOUND &&
                        GetFileAttributesW(widePath) == INVALID_FILE_ATTRIBUTES;
    return absent && CopyPath(name, target->path) ? OutputKind::kNew
                                                  : OutputKind::kInPlace;
  }
  BY_HANDLE_FILE_INFORMATION info;
  *identified = IdentifyFile(file, &info, found);
  bool regular =
      *identified && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (regular) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, secondPath, kWidePathSize,
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    regular = length > 0 && length < static_cast<DWORD>(kWidePathSize) &&
              WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, secondPath, -1,
                                  target->path, static_cast<int>(kTargetSize),
                                  nullptr, nullptr) > 0;
  }
  CloseHandle(file);
  // Windows files have no permission bits or owner of the POSIX kind to
  // keep.
  return regular ? OutputKind::kReplace : OutputKind::kInPlace;
}

bool FindEntry(const char* name, d88::FileIdentity* entry, bool* identified) {
  *identified = false;
  if (!WidenPath(name, widePath) ||
      GetFileAttributesW(widePath) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  // A link is asked about itself, not the file it leads to.
  const HANDLE file = CreateFileW(
      widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    *identified = IdentifyFile(file, &info, entry);
    CloseHandle(file);
  }
  return true;
}

void ReleaseTarget(OutputTarget*) {}

// A temporary may be deleted while it is open, by the handler that an
// interruption runs on a thread of its own.
int OpenForWriting(const char* path, DWORD disposition, DWORD sharing,
                   intptr_t* handle) {
  if (!WidenPath(path, widePath)) return ENOENT;
  const HANDLE file = CreateFileW(
      widePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | sharing,
      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  *handle = reinterpret_cast<intptr_t>(file);
  return 0;
}

// Windows has no file without a name.
int CreateUnnamed(const OutputTarget&, intptr_t*) { return EOPNOTSUPP; }

int NameUnnamed(intptr_t, const OutputTarget&, const char*) {
  return EOPNOTSUPP;
}

int CreateExclusive(const OutputTarget&, const char* temporary,
                    intptr_t* handle) {
  return OpenForWriting(temporary, CREATE_NEW, FILE_SHARE_DELETE, handle);
}

int KeepOwnerAndMode(intptr_t, const OutputTarget&) { return 0; }

int OpenInPlace(const char* path, intptr_t* handle) {
  return OpenForWriting(path, OPEN_ALWAYS, 0, handle);
}

int OpenExisting(const OutputTarget& target, intptr_t* handle) {
  return OpenForWriting(target.path, OPEN_EXISTING, 0, handle);
}

// Windows has no loop devices, and a device's handle has no identity.
int IdentifyOpened(intptr_t handle, OpenedFile* opened) {
  BY_HANDLE_FILE_INFORMATION info;
  opened->identified =
      IdentifyFile(reinterpret_cast<HANDLE>(handle), &info, &opened->identity);
  opened->regular = opened->identified &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  opened->looped = false;
  return 0;
}

int EmptyFile(intptr_t handle) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  LARGE_INTEGER start = {};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
                 SetEndOfFile(file)
             ? 0
             : LastError();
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

int RenameOver(const OutputTarget& target, const char* temporary) {
  if (!WidenPath(temporary, widePath) || !WidenPath(target.path, secondPath)) {
    return ENOENT;
  }
  return MoveFileExW(widePath, secondPath,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

void RemoveFile(const OutputTarget&, const char* temporary) {
  if (WidenPath(temporary, widePath)) DeleteFileW(widePath);
}

namespace {

// Ctrl+C and a closed console run the handler on a thread of their own; the
// lock keeps it from the steps that interruptions are held back from, and
// the path is widened beforehand, so the handler only deletes.
SRWLOCK guardLock = SRWLOCK_INIT;
bool guarded = false;
bool handlerInstalled = false;
wchar_t guardedPath[kWidePathSize];

BOOL WINAPI RemoveGuardedAndEnd(DWORD) {
  AcquireSRWLockExclusive(&guardLock);
  if (guarded) DeleteFileW(guardedPath);
  guarded = false;
  ReleaseSRWLockExclusive(&guardLock);
  // The next handler, the system's own, ends the process.
  return FALSE;
}

}  // namespace

// Called with interruptions held back.
void GuardTemporary(const OutputTarget&, const char* temporary) {
  if (!handlerInstalled) {
    handlerInstalled = SetConsoleCtrlHandler(RemoveGuardedAndEnd, TRUE) != 0;
  }
  guarded = WidenPath(temporary, guardedPath);
}

void ReleaseGuard() { guarded = false; }

void HoldInterruptions() { AcquireSRWLockExclusive(&guardLock); }

void AllowInterruptions() { ReleaseSRWLockExclusive(&guardLock); }

// Windows has no signal for the file-size limit.
void IgnoreFileSizeSignal() {}

uint64_t ReadClock() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace output
}  // namespace d88cut
