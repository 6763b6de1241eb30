// The platform seam of the output writer: the one place where writing a
// file differs between the systems. Everything else is the same everywhere.

#ifndef TOOL_D88CUT_OUTPUT_SEAM_H_
#define TOOL_D88CUT_OUTPUT_SEAM_H_

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"

namespace d88cut {
namespace output {

// Room for any path the system takes in one call, and for a temporary name
// made from it.
constexpr size_t kTargetSize = 4096;
constexpr size_t kTemporarySize = kTargetSize + 64;

// How a name is written.
enum class OutputKind {
  kNew,      // nothing of that name: a new file is renamed into place
  kReplace,  // a regular file, by its name or a link: replaced as a whole
  kInPlace,  // anything else: opened and written where it is
};

// The file a new one is renamed over, and what of the old one it keeps.
struct OutputTarget {
  // On POSIX systems the descriptor of the directory `path` is relative
  // to, or AT_FDCWD; a link's file is reached one link at a time, so that
  // no path ever grows past what one call takes. Unused on Windows.
  intptr_t directory;
  char path[kTargetSize];
  // A regular file is there: its permission bits and owner are kept.
  bool existed;
  uint32_t mode;
  uint32_t owner;
  uint32_t group;
};

// How `name` is written, with where in `target` (given to ReleaseTarget when
// done) for kNew and kReplace; a name that cannot be looked up is written in
// place. `identified` tells whether `found` holds the file the name leads to.
OutputKind InspectOutput(const char* name, OutputTarget* target,
                         d88::FileIdentity* found, bool* identified);
void ReleaseTarget(OutputTarget* target);

// Whether the current directory holds an entry `name` of any kind, looked
// up as it is, a link not followed; `identified` tells whether `entry` then
// holds the file it is itself.
bool FindEntry(const char* name, d88::FileIdentity* entry, bool* identified);

// The results below are 0 or the error number, as errno values on every
// system; the temporary names are relative to the target's directory.

// Creates a file with no name yet in the target's directory, where the
// system can (otherwise an error, and a named temporary is used instead).
int CreateUnnamed(const OutputTarget& target, intptr_t* handle);
// Gives the unnamed file `handle` the name `name` in the target's directory,
// its final name or a temporary one; EEXIST when the name is taken.
int NameUnnamed(intptr_t handle, const OutputTarget& target, const char* name);
// Creates `temporary` for writing, refusing any name that exists (EEXIST),
// so that no file of the user's is ever taken.
int CreateExclusive(const OutputTarget& target, const char* temporary,
                    intptr_t* handle);
// Gives the new file the old one's owner and group where the process may,
// and its permission bits; nothing for a name that was free.
int KeepOwnerAndMode(intptr_t handle, const OutputTarget& target);
// Renames `temporary` over the target.
int RenameOver(const OutputTarget& target, const char* temporary);
// Removes `temporary`, quietly.
void RemoveFile(const OutputTarget& target, const char* temporary);

// Opens `path` for writing as it is, making a file where there is none;
// nothing is emptied, so that what it leads to can be checked first.
int OpenInPlace(const char* path, intptr_t* handle);
// Opens the target's file for writing, only if it is there and as it is.
int OpenExisting(const OutputTarget& target, intptr_t* handle);

// What an open output is, asked of the handle, not of a name.
struct OpenedFile {
  bool identified;  // `identity` holds what it is
  d88::FileIdentity identity;
  bool regular;  // a regular file, emptied before it is written
  bool looped;   // a loop device, writing through to the file `backing`
  d88::FileIdentity backing;
};
// Fills `opened` from the open `handle` itself, whatever name led to it.
int IdentifyOpened(intptr_t handle, OpenedFile* opened);
// Cuts the open regular file to nothing.
int EmptyFile(intptr_t handle);

int WriteAll(intptr_t handle, const unsigned char* data, int32_t size);
int FlushToDisk(intptr_t handle);
int CloseOutput(intptr_t handle);

// Until ReleaseGuard, an interruption (SIGINT, SIGTERM, SIGHUP; Ctrl+C on
// Windows) removes the named temporary before the process ends. Both
// strings must outlive the guard.
void GuardTemporary(const OutputTarget& target, const char* temporary);
void ReleaseGuard();
// Holds interruptions back until AllowInterruptions, so that the short
// steps between them finish first; a no-op where nothing needs it.
void HoldInterruptions();
void AllowInterruptions();

// Makes a write past the file-size limit fail (EFBIG) instead of ending the
// process by SIGXFSZ; a no-op where there is no such signal.
void IgnoreFileSizeSignal();

// A number that changes fast, for temporary names.
uint64_t ReadClock();
// Whether `c` ends a directory in a path.
bool IsSeparator(char c);

// Copies `path` into `target` (kTargetSize bytes); false when it does not
// fit.
bool CopyPath(const char* path, char* target);

}  // namespace output
}  // namespace d88cut

#endif  // TOOL_D88CUT_OUTPUT_SEAM_H_
