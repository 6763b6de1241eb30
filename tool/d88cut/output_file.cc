#include "tool/d88cut/output_file.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "tool/d88cut/output_seam.h"

namespace d88cut {
namespace output {

bool CopyPath(const char* path, char* target) {
  const size_t length = std::strlen(path);
  if (length >= kTargetSize) return false;
  std::memcpy(target, path, length + 1);
  return true;
}

}  // namespace output

namespace {

using output::CloseOutput;
using output::CreateExclusive;
using output::CreateUnnamed;
using output::EmptyFile;
using output::FindEntry;
using output::FlushToDisk;
using output::IdentifyOpened;
using output::IsSeparator;
using output::KeepOwnerAndMode;
using output::kTemporarySize;
using output::NameUnnamed;
using output::OpenedFile;
using output::OpenExisting;
using output::OpenInPlace;
using output::OutputKind;
using output::OutputTarget;
using output::ReadClock;
using output::RemoveFile;
using output::RenameOver;
using output::WriteAll;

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

// Names ".NAME.XXXXXXXX" beside the target in `temporary` (kTemporarySize
// bytes) and hands each to `take` until one is not taken (EEXIST). The
// suffix needs no system call: the clock, the address of the stack and a
// count make it unlikely to be taken, and an exclusive take makes a taken
// one harmless.
template <typename Take>
int TakeTemporaryName(const OutputTarget& target, char* temporary,
                      const Take& take) {
  const char* path = target.path;
  size_t nameStart = std::strlen(path);
  while (nameStart > 0 && !IsSeparator(path[nameStart - 1])) --nameStart;
  const char* name = path + nameStart;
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
  std::memcpy(at, path, nameStart);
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
    error = take(temporary);
  }
  return error;
}

// The new file gets the old one's owner and mode before its bytes, and is
// flushed with them, so that after a crash the name holds either the old
// file or all of the new one.
int FillNewFile(intptr_t handle, const OutputTarget& target,
                const unsigned char* data, int32_t size) {
  int error = KeepOwnerAndMode(handle, target);
  if (error == 0) error = WriteAll(handle, data, size);
  if (error == 0) error = FlushToDisk(handle);
  return error;
}

// The first failure wins; the handle is closed whatever happened.
int WriteAndClose(intptr_t outputStream, const unsigned char* data,
                  int32_t size) {
  const int error = WriteAll(outputStream, data, size);
  const int closeError = CloseOutput(outputStream);
  return error != 0 ? error : closeError;
}

// Two names of one file, or two nodes of one block device.
bool IsSameFile(const d88::FileIdentity& a, const d88::FileIdentity& b) {
  return (a.device == b.device && a.index == b.index) ||
         (a.blockDevice != 0 && a.blockDevice == b.blockDevice);
}

// A name can be fooled where the open handle cannot: a link into /proc that
// cannot be read, a name made after it was looked up, a loop device over
// the image. So what was opened is asked what it is before a byte of it is
// emptied or written; devices and FIFOs are written as they are, and keep
// nothing to flush to a disk.
int WriteOpened(intptr_t handle, const unsigned char* data, int32_t size,
                const d88::FileIdentity* keep) {
  OpenedFile opened{};
  int error = IdentifyOpened(handle, &opened);
  if (error == 0 && keep != nullptr && opened.identified &&
      (IsSameFile(opened.identity, *keep) ||
       (opened.looped && IsSameFile(opened.backing, *keep)))) {
    error = kOutputIsImage;
  }
  if (error == 0 && opened.regular) error = EmptyFile(handle);
  if (error != 0) {
    CloseOutput(handle);
    return error;
  }
  return WriteAndClose(handle, data, size);
}

// The new file has no name while it is written and flushed, so that nothing
// is left of it however the run ends. Where no file had its name it is given
// that name, and never has another; otherwise it is linked under a temporary
// name and renamed over the old file at once, with interruptions held back
// and the close only after, so that nothing parts the two calls and a kill
// -9 between them leaves no more than a whole copy under the temporary name.
// False in `offered` when the system cannot make or name such a file, and
// nothing was changed.
int ReplaceThroughUnnamed(const OutputTarget& target, OutputKind kind,
                          const unsigned char* data, int32_t size,
                          bool* offered) {
  intptr_t handle = -1;
  *offered = CreateUnnamed(target, &handle) == 0;
  if (!*offered) return 0;
  int error = FillNewFile(handle, target, data, size);
  if (error != 0) {
    CloseOutput(handle);
    return error;
  }
  output::HoldInterruptions();
  // A file that took the name since it was looked up is replaced as if it
  // had been there.
  int nameError = kind == OutputKind::kNew
                      ? NameUnnamed(handle, target, target.path)
                      : EEXIST;
  if (nameError == EEXIST) {
    char temporary[kTemporarySize];
    nameError = TakeTemporaryName(target, temporary, [&](const char* name) {
      return NameUnnamed(handle, target, name);
    });
    if (nameError == 0) {
      error = RenameOver(target, temporary);
      if (error != 0) RemoveFile(target, temporary);
    }
  }
  output::AllowInterruptions();
  const int closeError = CloseOutput(handle);
  if (nameError != 0) {
    // Naming can fail where making did not (no /proc, say): a named
    // temporary does the work instead.
    *offered = false;
    return 0;
  }
  return error != 0 ? error : closeError;
}

// A named temporary, removed on any failure and on an interruption.
int ReplaceThroughTemporary(const OutputTarget& target,
                            const unsigned char* data, int32_t size) {
  char temporary[kTemporarySize];
  intptr_t handle = -1;
  // Held back until the guard knows the name, so that no interruption can
  // fall between the two.
  output::HoldInterruptions();
  int error = TakeTemporaryName(target, temporary, [&](const char* name) {
    return CreateExclusive(target, name, &handle);
  });
  if (error == 0) output::GuardTemporary(target, temporary);
  output::AllowInterruptions();
  if (error != 0) return error;

  error = FillNewFile(handle, target, data, size);
  const int closeError = CloseOutput(handle);
  if (error == 0) error = closeError;
  output::HoldInterruptions();
  if (error == 0) error = RenameOver(target, temporary);
  if (error != 0) RemoveFile(target, temporary);
  output::ReleaseGuard();
  output::AllowInterruptions();
  return error;
}

int ReplaceWithNewFile(const OutputTarget& target, OutputKind kind,
                       const unsigned char* data, int32_t size) {
  bool offered = false;
  const int error = ReplaceThroughUnnamed(target, kind, data, size, &offered);
  return offered ? error : ReplaceThroughTemporary(target, data, size);
}

}  // namespace

void PrepareOutputFiles() { output::IgnoreFileSizeSignal(); }

int WriteOutputFile(const char* name, const unsigned char* data, int32_t size,
                    const d88::FileIdentity* keep) {
  OutputTarget target;
  d88::FileIdentity found{};
  bool identified = false;
  const OutputKind kind =
      output::InspectOutput(name, &target, &found, &identified);
  intptr_t handle = -1;
  int error = 0;
  // Refused by its name, the image is not even opened.
  if (keep != nullptr && identified && IsSameFile(found, *keep)) {
    error = kOutputIsImage;
  } else if (kind == OutputKind::kInPlace) {
    error = OpenInPlace(name, &handle);
    if (error == 0) error = WriteOpened(handle, data, size, keep);
  } else {
    error = ReplaceWithNewFile(target, kind, data, size);
    // A directory may refuse new files, or the renaming of a file in it
    // (sticky, the file another user's), and still let the file be
    // rewritten: not atomically, but written all the same. It is reopened
    // as it is, never created, which protected_regular would refuse.
    if ((error == EACCES || error == EPERM) && kind == OutputKind::kReplace) {
      error = OpenExisting(target, &handle);
      if (error == 0) error = WriteOpened(handle, data, size, keep);
    }
  }
  output::ReleaseTarget(&target);
  return error;
}

LeftEntry FindLeftEntry(const char* name, const d88::FileIdentity* image) {
  d88::FileIdentity entry{};
  bool identified = false;
  if (!FindEntry(name, &entry, &identified)) return LeftEntry::kNothing;
  return image != nullptr && identified && IsSameFile(entry, *image)
             ? LeftEntry::kImage
             : LeftEntry::kOther;
}

}  // namespace d88cut
