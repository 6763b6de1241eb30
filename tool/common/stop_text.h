// How both programs word where and why a region's run stopped.

#ifndef TOOL_COMMON_STOP_TEXT_H_
#define TOOL_COMMON_STOP_TEXT_H_

#include <cstddef>

#include "d88/d88_image.h"

namespace cli {

// Why a sector read fell short, in a few words: "absent track".
const char* DescribeFailure(d88::D88Image::ReadFailure failure);

// Room enough for DescribeStop's text.
constexpr size_t kStopTextSize = 192;

// The sector a run stopped at and why, as one line without its end, into
// `out` (kStopTextSize bytes): "first sector not read: track 24 (C 12, H 0,
// R 1, N 1), absent track", and how many of its bytes arrived, if any.
void DescribeStop(const d88::D88Image::RunStop& stop, char* out);

}  // namespace cli

#endif  // TOOL_COMMON_STOP_TEXT_H_
