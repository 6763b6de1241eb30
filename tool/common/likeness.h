// Whether an open image looks like a D88 image at all, as both programs
// judge it and word it.

#ifndef TOOL_COMMON_LIKENESS_H_
#define TOOL_COMMON_LIKENESS_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace cli {

// Judged by disk 0: a complete header, and a record that fits its track, or
// a blank table.
enum class Likeness : int32_t {
  kD88,
  kNoDiskHeader,    // the file is shorter than a disk header
  kDiskTooSmall,    // its size field is smaller than a disk header
  kNoTrackInDisk,   // every entry other than 0 leads outside the disk
  kNoSectorRecord,  // no present track holds such a record
};

// Judges `image` into `likeness`, walking its tracks, and leaves disk 0
// current when the image has one. False when a read of the image failed on
// the way (GetReadError tells why): the answer is then unknown.
bool JudgeLikeness(d88::D88Image& image, Likeness* likeness);

// Why an image is not taken for a D88 image, in a few words; null for kD88.
const char* DescribeLikeness(Likeness likeness);

// Whether no entry of the current disk's track table leads to a track, on
// a disk that can hold its own header.
bool IsBlankDisk(const d88::D88Image& image);

}  // namespace cli

#endif  // TOOL_COMMON_LIKENESS_H_
