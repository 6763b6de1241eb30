// The one walk of d88info over an image: every disk, every track worth
// showing, then the regions d88cut cuts, handed in that order to a
// renderer that prints them as a listing or as JSON.

#ifndef TOOL_D88INFO_WALK_H_
#define TOOL_D88INFO_WALK_H_

#include <cstdint>

#include "d88/d88_image.h"
#include "d88/disk_report.h"
#include "d88/region.h"
#include "tool/region_table.h"

namespace d88info {

// Listed per run: with 64 disks of 164 tracks, a crafted image could
// otherwise fill gigabytes.
constexpr int32_t kMaxListedRecords = 65536;

// A region of disk 0 as d88cut would cut it.
struct Verdict {
  d88::RegionStatus status;
  int32_t read;  // the count d88cut's warning gives; 0 when absent
  int32_t size;
  d88::D88Image::RunStop stop;  // its failure is kNone when complete
};

// What a rendering does at each step; `first` is true for the first item of
// its list. The reports live only until the next step.
struct Renderer {
  void (*startImage)(const char* path, int32_t diskCount);
  void (*unreadableDisk)(int32_t index);  // its header can no longer be read
  void (*startDisk)(const d88::DiskReport& disk, bool first);
  void (*track)(const d88::TrackReport& track, bool first);
  void (*endDisk)(const d88::DiskReport& disk);
  // After the disks: how many present tracks were left unlisted.
  void (*startRegions)(int32_t unlistedTracks);
  void (*region)(const d88cut::RegionEntry& entry, const Verdict& verdict,
                 bool first);
  void (*end)();
};

// Walks `image`, open as `path`, once through `renderer`. Tracks whose
// table entry is 0 are left out; once kMaxListedRecords records have been
// listed, later present tracks are handed over unlisted. Leaves disk 0
// current.
void WalkImage(d88::D88Image& image, const char* path,
               const Renderer& renderer);

}  // namespace d88info

#endif  // TOOL_D88INFO_WALK_H_
