// d88cut: cuts fixed runs of sectors out of disk 0 of a D88 image into files
// of their own in the current directory.

#ifndef TOOL_D88CUT_D88CUT_H_
#define TOOL_D88CUT_D88CUT_H_

#include <cstdint>

#include "d88/d88_image.h"
#include "d88/region.h"

namespace d88cut {

// The process-wide image that the regions are cut from.
extern d88::D88Image image;

// The most bytes CutRegion reads, `offset` and `size` together.
constexpr int32_t kTransferBufferSize = 0x50000;

// Every region is read into this buffer from its first byte.
extern unsigned char TransferBuffer[kTransferBufferSize];

// Reads the run of sectors of size code `n` that starts at sector R =
// `sector` of `track`, with the track's own cylinder and side, into
// TransferBuffer (d88::ReadRegion), `offset` + `size` bytes of it, and writes
// bytes `offset` to `offset` + `size` to the file `name`, replacing any
// file there whole (output_file.h) but never the image. Announces the
// file on standard output first. On standard error, says why when the file
// cannot be written, and otherwise warns when fewer than `size` of the
// bytes written came from the image: the file then holds those bytes (the
// sectors read in full, then what arrived of the sector that fell short)
// and zeros after them, and the warning counts them. Returns `size` when
// the file was written, 0 when the run is absent, not even its first
// sector read in full (no message, no file), -1 when a read of the image
// failed (said on standard error, no announcement, no file), when the file
// could not be written, or when its name leads to the image; a file
// replaced is then as it was. `offset` and `size` must not be negative,
// nor add up to more than kTransferBufferSize; otherwise nothing is read
// and the result is 0. `offset` is for a region that begins part-way into
// its first sector; RegionTable's rows all pass 0.
int32_t CutRegion(const char* name, int32_t track, int32_t sector, int32_t n,
                  int32_t offset, int32_t size);

// Cuts every region of `table` in order, with size code d88::kRegionSizeCode.
// Returns false when some region could not be read or its file could not be
// written; the regions after it are still cut.
bool CutRegions(const d88::RegionEntry* table);

// The whole run: checks the command line, opens the image, selects disk 0,
// sets sectors 1-16 and cuts RegionTable. Returns the exit status: 1 for a
// wrong command line, an image that cannot be opened, a read of the image
// that failed or a file that could not be written; 0 otherwise, however
// much of the regions the image holds.
// "--help" or "-h", "--version" or "-V" as the one argument print the help
// or the version instead, with status 0.
int RunD88Cut(int argc, char** argv);

}  // namespace d88cut

#endif  // TOOL_D88CUT_D88CUT_H_
