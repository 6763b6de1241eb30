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
using output::FlushToDisk;
using output::IsSeparator;
using output::kTargetSize;
using output::kTemporarySize;
using output::OpenInPlace;
using output::OutputKind;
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
  if (error == 0) error = RenameOver(temporary, target);
  if (error != 0) RemoveFile(temporary);
  return error;
}

}  // namespace

int WriteOutputFile(const char* name, const unsigned char* data, int32_t size,
                    const d88::FileIdentity* keep) {
  char target[kTargetSize];
  d88::FileIdentity found{};
  bool identified = false;
  const OutputKind kind =
      output::InspectOutput(name, target, &found, &identified);
  if (keep != nullptr && identified && found.device == keep->device &&
      found.index == keep->index) {
    return kOutputIsImage;
  }
  if (kind == OutputKind::kInPlace) return WriteInPlace(name, data, size);
  return ReplaceWithNewFile(target, data, size);
}

}  // namespace d88cut
