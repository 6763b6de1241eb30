// How d88info words the problems the library finds, and why a run stopped.

#ifndef TOOL_D88INFO_PROBLEM_TEXT_H_
#define TOOL_D88INFO_PROBLEM_TEXT_H_

#include <cstdint>

#include "d88/disk_report.h"
#include "d88/region.h"

namespace d88info {

// Room enough for any problem's message.
constexpr int32_t kProblemTextSize = 200;

// The message of `problem`, found on `track` (-1 for a disk's problem), as
// one line without its line end, into `out` (kProblemTextSize bytes).
// Records are numbered from 0 in stored order, as Problem::record is.
void FormatProblem(const d88::Problem& problem, int32_t track, char* out);

// The JSON "kind" of a problem: several kinds of the library share one.
const char* ProblemKey(d88::ProblemKind kind);

// The JSON key of why a run stopped; the listing's words for it are
// cli::DescribeFailure's.
const char* FailureKey(d88::D88Image::ReadFailure failure);

// Room enough for any line TellRegion gives.
constexpr int32_t kRegionLineSize = 256;

// Hands `say` each line d88info gives of a region's account, without its
// indentation or line end: the verdict first (`detail` false), then each
// flagged sector, then what the run's tracks hold that it passed over, one
// line for a run of consecutive tracks that hold the same. The listing and
// the JSON both show these lines.
void TellRegion(const d88::RegionEntry& entry,
                const d88::RegionAccount& account,
                void (*say)(const char* line, bool detail));

}  // namespace d88info

#endif  // TOOL_D88INFO_PROBLEM_TEXT_H_
