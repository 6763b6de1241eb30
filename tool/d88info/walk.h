// The one walk of d88info over an image: every disk, every track worth
// showing, then the regions d88cut cuts, handed in that order to a
// renderer that prints them as a listing or as JSON.

#ifndef TOOL_D88INFO_WALK_H_
#define TOOL_D88INFO_WALK_H_

#include <cstdint>

#include "d88/d88_image.h"
#include "d88/disk_report.h"
#include "d88/region.h"
#include "tool/common/likeness.h"

namespace d88info {

// Listed per run: with 64 disks of 164 tracks, a crafted image could
// otherwise fill gigabytes.
constexpr int32_t kMaxListedRecords = 65536;

// The sector numbers with which d88cut's runs start and end every track.
constexpr int32_t kFirstSector = 1;
constexpr int32_t kLastSector = 16;

// What a rendering is told of the image before anything else.
struct ImageStart {
  const char* path = nullptr;  // the name as given
  // 8 hex digits, or null when the CRC was not asked for.
  const char* crc32 = nullptr;
  // Nothing was written to standard output before it in this run.
  bool first = true;
  int32_t diskCount = 0;
  // cli::DescribeLikeness's reason when the image does not look like a D88
  // image, and then no tracks follow; null when it does.
  const char* notD88 = nullptr;
};

// What a rendering does at each step; `first` is true for the first item of
// its list. The reports live only until the next step.
struct Renderer {
  void (*startImage)(const ImageStart& start);
  void (*unreadableDisk)(int32_t index);  // its header can no longer be read
  void (*startDisk)(const d88::DiskReport& disk, bool first);
  // Each entry of the disk's track table in turn, absent ones included;
  // `more`: an entry after it on the disk is not 0.
  void (*track)(const d88::TrackReport& track, bool first, bool more);
  // `blank`: every entry of its track table is 0.
  void (*endDisk)(const d88::DiskReport& disk, bool blank);
  // After the disks: how many present tracks were left unlisted, and how
  // many bytes of the file lie past the last disk an image may hold.
  void (*endDisks)(int32_t unlistedTracks, int64_t bytesPastDisks);
  // The whole account of a region of disk 0 as d88cut would cut it.
  void (*region)(const d88::RegionEntry& entry,
                 const d88::RegionAccount& account, bool first);
  void (*end)();
  // Where the regions come: right after startImage, before any disk, or
  // after endDisks.
  bool regionsFirst;
};

// The listing for people.
extern const Renderer kListingRenderer;

// One JSON document on one line, the schema the man page gives.
extern const Renderer kJsonRenderer;

// The JSON line of an image that failed, `reason` the text its message on
// standard error gives after the name; drops any document held.
void WriteErrorLine(const char* path, const char* reason);

// Walks `image`, open as `start.path`, once through `renderer`, which is
// given `start` with its disk count and likeness filled in. False as soon
// as a read of the image fails (image.GetReadError()): the step it failed
// in is not handed over, nor any after it, `end` included.
bool WalkImage(d88::D88Image& image, const ImageStart& start,
               const Renderer& renderer);

// Accounts each region of disk 0 of `image` as d88cut cuts it, handing
// each to `region` in turn (`first` for the first); false as soon as a
// read of the image fails. Selects disk 0.
bool WalkRegions(d88::D88Image& image,
                 void (*region)(const d88::RegionEntry& entry,
                                const d88::RegionAccount& account, bool first));

}  // namespace d88info

#endif  // TOOL_D88INFO_WALK_H_
