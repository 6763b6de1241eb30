/*
 * Words a run's stop as one line of text: DescribeStop formats the sector's place and takes the
 * reason from DescribeFailure.
 */
#include "tool/common/stop_text.h"

#include <cstdio>

namespace cli {

const char* DescribeFailure(d88::D88Image::ReadFailure failure) {
  using Failure = d88::D88Image::ReadFailure;
  switch (failure) {
    case Failure::kTrackAbsent:
      return "absent track";
    case Failure::kNotFound:
      return "no such identification on the track";
    case Failure::kShortData:
      return "data shorter than the sector";
    case Failure::kEndOfFile:
      return "end of file";
    case Failure::kReadError:
      return "the image could not be read";
    // Shares the return below with any value outside the enumeration, so the result is never null.
    case Failure::kNone:
      break;
  }
  return "none";
}

void DescribeStop(const d88::D88Image::RunStop& stop, char* out) {
  const int used = std::snprintf(
      out, kStopTextSize,
      "first sector not read: track %d (C %d, H %d, R %d, N %d), %s",
      static_cast<int>(stop.track), static_cast<int>(stop.id.c),
      static_cast<int>(stop.id.h), static_cast<int>(stop.id.r),
      static_cast<int>(stop.id.n), DescribeFailure(stop.failure));
  // snprintf returns the length the full text needed, negative on error; at 192 or more the text
  // was cut and nothing can follow.
  if (stop.arrived > 0 && used > 0 &&
      static_cast<size_t>(used) < kStopTextSize) {
    // Overwrites the first text's terminating zero, joining both.
    std::snprintf(out + used, kStopTextSize - static_cast<size_t>(used),
                  " (%d byte%s arrived)", static_cast<int>(stop.arrived),
                  stop.arrived == 1 ? "" : "s");
  }
}

}  // namespace cli
