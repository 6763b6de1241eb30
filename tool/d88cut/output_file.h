// Writes a cut region to its file without ever leaving a half-written one.
//
// A name that is free, a regular file or a symbolic link to one is replaced
// as a whole: the bytes go to a new file of their own in the same directory
// (for a link, the directory of the file it leads to), are flushed to the
// disk and renamed over the final file, so that the file of that name is
// either the old one, untouched, or the new one in full. Anything else that
// exists (a device, a FIFO, a dangling link) is opened and written in place,
// since replacing it would be wrong; a directory fails as it would in place.

#ifndef TOOL_D88CUT_OUTPUT_FILE_H_
#define TOOL_D88CUT_OUTPUT_FILE_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace d88cut {

// What WriteOutputFile returns when `name` leads to the file it must not
// write.
constexpr int kOutputIsImage = -1;

// Writes the `size` bytes of `data` to the file `name`. Returns 0 once the
// file holds them; kOutputIsImage, with nothing opened, when `name` leads by
// any name or link to the file `keep` identifies (the image being read;
// null when there is none); otherwise the system's error number of the
// first step that failed. On failure no temporary file is left and a file
// that was replaced is as it was before.
int WriteOutputFile(const char* name, const unsigned char* data, int32_t size,
                    const d88::FileIdentity* keep);

}  // namespace d88cut

#endif  // TOOL_D88CUT_OUTPUT_FILE_H_
