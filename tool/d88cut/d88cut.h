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

// Cuts `size` bytes of the run of size code `n` from R `sector` of `track`,
// after its first `offset`, into the file `name` as d88cut does, saying why
// when it is not cut. Returns `size`; 0 when absent or past TransferBuffer;
// -1 when it failed (told).
int32_t CutRegion(const char* name, int32_t track, int32_t sector, int32_t n,
                  int32_t offset, int32_t size);

// Cuts every region of `table` in order, with size code d88::kRegionSizeCode;
// a file unlike a D88 image is said to be so once for the whole table.
// Returns false when some region could not be read or its file could not be
// written; the regions after it are still cut.
bool CutRegions(const d88::RegionEntry* table);

// The whole of d88cut: its command line in `argv`; returns the exit status
// (0 however much of the regions the image holds).
int RunD88Cut(int argc, char** argv);

}  // namespace d88cut

#endif  // TOOL_D88CUT_D88CUT_H_
