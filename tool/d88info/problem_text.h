// How d88info words the problems the library finds, and why a run stopped.

#ifndef TOOL_D88INFO_PROBLEM_TEXT_H_
#define TOOL_D88INFO_PROBLEM_TEXT_H_

#include <cstdint>

#include "d88/disk_report.h"

namespace d88info {

// Room enough for any problem's message.
constexpr int32_t kProblemTextSize = 200;

// The message of `problem`, found on `track` (-1 for a disk's problem), as
// one line without its line end, into `out` (kProblemTextSize bytes).
// Records are numbered from 0 in stored order, as Problem::record is.
void FormatProblem(const d88::Problem& problem, int32_t track, char* out);

// The JSON "kind" of a problem: several kinds of the library share one.
const char* ProblemKey(d88::ProblemKind kind);

// How the reason a run stopped is named: `key` in JSON, `text` in the
// listing.
struct FailureName {
  const char* key;
  const char* text;
};
FailureName NameFailure(d88::D88Image::ReadFailure failure);

}  // namespace d88info

#endif  // TOOL_D88INFO_PROBLEM_TEXT_H_
