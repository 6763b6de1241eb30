// d88cut: cuts fixed runs of sectors out of disk 0 of a D88 image into files
// of their own in the current directory.

#ifndef TOOL_D88CUT_H_
#define TOOL_D88CUT_H_

#include <cstdint>

#include "d88/d88_image.h"

namespace d88cut {

constexpr int32_t kPathSize = 260;
constexpr int32_t kTransferBufferSize = 0x50000;

// One region to cut: `size` bytes of 256-byte sectors from sector `sector`
// of `track` onward, into the file `name`. A track of 0 ends a table.
struct RegionEntry {
  int32_t track;
  int32_t sector;
  int32_t size;
  char name[kPathSize];
};

// The regions d88cut cuts, in order, ended by a row whose track is 0.
extern const RegionEntry RegionTable[];

// The size code of every region's sectors: 256 bytes.
constexpr int32_t kRegionSizeCode = 1;

// The process-wide image that the regions are cut from.
extern d88::D88Image image;

// Every region is read into this buffer from its first byte.
extern unsigned char TransferBuffer[kTransferBufferSize];

// Reads the run of sectors that starts at sector c, h, r (size code n) of
// `track` into TransferBuffer, which it first clears over `offset` + `size`
// bytes, and writes bytes `offset` to `offset` + `size` of it to the file
// `name`, replacing any file there whole (tool/output_file.h) but never the
// image. Announces the file on standard output first. On standard error,
// says why when the file cannot be written, and otherwise warns when the
// run was read only in part: the file then holds every byte that came from
// the image (the sectors read in full, then what arrived of the sector that
// fell short), which the warning counts, and zeros after them. Returns
// `size` when the file was written, 0 when not even the first sector could
// be read in full (no message, no file), -1 when the file could not be
// written or its name leads to the image; a file replaced is then as it
// was. `offset` and `size` must not be negative, nor add up to more than
// kTransferBufferSize; otherwise nothing is read and the result is 0.
int32_t CutRegion(const char* name, int32_t track, int32_t c, int32_t h,
                  int32_t r, int32_t n, int32_t offset, int32_t size);

// Reads region `entry` into TransferBuffer from its first byte, exactly as
// CutRegions reads it for its file. Returns the count its warning gives,
// 0 to entry.size: the bytes that came from the image, the sectors read in
// full and then what arrived of the one that fell short; 0 when not even the
// first sector was read in full. The buffer is zeros past the count. `stop`,
// when not null, receives where and why the run ended.
int32_t ReadRegion(const RegionEntry& entry, d88::D88Image::RunStop* stop);

// Opens `path` as the process-wide image and makes it ready to cut: disk 0
// current, sectors 1-16. False only when the image cannot be opened.
bool PrepareImage(const char* path);

// The message for an image that cannot be opened: raw Shift_JIS bytes.
extern const char kOpenFailureMessage[];

// Cuts every region of `table` in order, each from its track's cylinder and
// side with size code 1. Returns false when some region's file could not be
// written; the regions after it are still cut.
bool CutRegions(const RegionEntry* table);

// The whole run: checks the command line, opens the image, selects disk 0,
// sets sectors 1-16 and cuts RegionTable. Returns the exit status: 1 for a
// wrong command line, an image that cannot be opened or a file that could
// not be written; 0 otherwise, however much of the regions could be read.
int RunD88Cut(int argc, char** argv);

}  // namespace d88cut

#endif  // TOOL_D88CUT_H_
