// The platform seam of the output writer: the one place where writing a
// file differs between the systems. Everything else is the same everywhere.

#ifndef TOOL_D88CUT_OUTPUT_SEAM_H_
#define TOOL_D88CUT_OUTPUT_SEAM_H_

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"

namespace d88cut {
namespace output {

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

// How `name` is written; for kNew and kReplace, `target` (kTargetSize bytes)
// receives the path of the file to replace: `name` itself, or the file a
// link leads to. A name that cannot be looked up is written in place, whose
// open then says why. When the name leads to a file that is there, `found`
// receives what it is and `identified` is set; otherwise it is cleared.
OutputKind InspectOutput(const char* name, char* target,
                         d88::FileIdentity* found, bool* identified);

// Creates `path` for writing, refusing any name that exists (EEXIST), so
// that no file of the user's is ever taken. 0 or the error number, as errno
// values on every system; so are the results below.
int CreateExclusive(const char* path, intptr_t* handle);
// Opens `path` for writing, created or emptied.
int OpenInPlace(const char* path, intptr_t* handle);
int WriteAll(intptr_t handle, const unsigned char* data, int32_t size);
int FlushToDisk(intptr_t handle);
int CloseOutput(intptr_t handle);
// Renames `from` over `to`.
int RenameOver(const char* from, const char* to);
// Removes `path`, quietly.
void RemoveFile(const char* path);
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
