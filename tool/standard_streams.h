// The standard streams of the tools' processes: descriptors 0, 1 and 2 kept
// off the files the tools open, and standard output checked at the end, so
// that a listing cut short on a full disk never passes for a success.

#ifndef TOOL_STANDARD_STREAMS_H_
#define TOOL_STANDARD_STREAMS_H_

namespace d88cut {

// On POSIX systems, opens /dev/null on each of descriptors 0, 1 and 2 that
// is closed, so that no file opened later can take one and receive the
// messages meant for it. To be called first in main.
void ReserveStandardDescriptors();

// Flushes standard output; when that fails, the first failure's reason is
// kept for FinishStandardOutput, which reports it.
void FlushStandardOutput();

// Flushes and closes standard output at the end of a run. Returns `status`
// when everything written to it arrived; otherwise says so on standard error
// ("standard output: cannot write: REASON", the first failure's reason) and
// returns 1. Nothing may be written to standard output afterwards.
int FinishStandardOutput(int status);

}  // namespace d88cut

#endif  // TOOL_STANDARD_STREAMS_H_
