// Writes a cut region to its file without ever leaving a half-written one,
// and never over the image being read.
//
// A name that is free, a regular file or a symbolic link to one is replaced
// as a whole: the bytes go to a new file of their own in the same directory
// (for a link, the directory of the file it leads to), are flushed to the
// disk and renamed over the final file, so that the file of that name is
// either the old one, untouched, or the new one in full. Anything else that
// exists (a device, a FIFO, a dangling link) is opened and written in place,
// since replacing it would be wrong; a directory fails as it would in place.
// So is a file whose directory refuses the new one or its renaming, if the
// file itself may be written: reopened as it is, emptied, then written.
//
// The image is refused by its name first, then by what was opened: the same
// file (any link, hard link or bind mount), another node of the same block
// device, or a loop device over it; nothing of it is emptied or written.

#ifndef TOOL_D88CUT_OUTPUT_FILE_H_
#define TOOL_D88CUT_OUTPUT_FILE_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace d88cut {

// What WriteOutputFile returns when `name` leads to the file it must not
// write.
constexpr int kOutputIsImage = -1;

// Makes a write past the file-size limit fail with EFBIG, as one to a full
// disk fails, instead of ending the process; once, before any file is written.
void PrepareOutputFiles();

// Writes `size` bytes of `data` to `name`. 0 once done; kOutputIsImage, with
// nothing written, when it is the file `keep` (may be null) identifies; else
// the first errno, leaving no temporary and a replaced file as it was.
int WriteOutputFile(const char* name, const unsigned char* data, int32_t size,
                    const d88::FileIdentity* keep);

// What the current directory holds under a name that was not written.
enum class LeftEntry : int32_t {
  kNothing,  // no entry of that name, or none that can be looked up
  kOther,    // an entry of any kind but the image
  kImage,    // the file `image` (may be null) identifies itself
};
LeftEntry FindLeftEntry(const char* name, const d88::FileIdentity* image);

}  // namespace d88cut

#endif  // TOOL_D88CUT_OUTPUT_FILE_H_
