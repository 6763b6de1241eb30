// d88info end to end: the listing and the JSON document on images with each
// kind of damage, and verdicts that agree with what d88cut writes for the
// same images.

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "d88/version.h"
#include "tests/image_builder.h"
#include "tests/json_check.h"
#include "tests/reference_walk.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::JsonCheck;
using d88test::Outcome;
using d88test::SectorRecord;

std::string InfoPath() { return d88test::ToolPath("D88INFO", D88INFO_PATH); }
std::string CutPath() { return d88test::ToolPath("D88CUT", D88CUT_PATH); }

// Whether this platform can turn Shift_JIS into UTF-8, as d88info asks it
// to (a static build may find no converter at run time).
bool ConvertsShiftJis() {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    converter = iconv_open("UTF-8", "SHIFT_JIS");
  }
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

Disk Standard() {
  Disk disk = d88test::StandardDisk(40, true);
  return disk;
}

// The disk after `change` has been made to its track `track`'s records.
std::function<Bytes()> Changed(
    int32_t track, std::function<void(std::vector<SectorRecord>&)> change,
    std::function<void(Disk&)> changeDisk = nullptr) {
  return [=] {
    Disk disk = Standard();
    for (d88test::Track& t : disk.tracks) {
      if (t.number == track) change(t.records);
    }
    if (changeDisk) changeDisk(disk);
    return d88test::BuildImage({disk});
  };
}

// R of the record that is stored `index`-th in an interleaved track.
SectorRecord& WithR(std::vector<SectorRecord>& records, uint8_t r) {
  for (SectorRecord& record : records) {
    if (record.r == r) return record;
  }
  return records.front();
}

// The damaged sample of the manual, as make_sample --damaged writes it: R 7
// of track 12 stored with only 128 bytes and a CRC error, track 25 missing.
Bytes DamagedSample() {
  return Changed(
      12,
      [](auto& records) {
        WithR(records, 7).data.resize(128);
        WithR(records, 7).status = 0xB0;
      },
      [](Disk& disk) { disk.tracks.erase(disk.tracks.begin() + 25); })();
}

// A text file of whole lines, at least `size` bytes of them.
Bytes TextFile(size_t size) {
  const std::string line = "All work and no play makes Jack a dull boy.\n";
  Bytes bytes;
  while (bytes.size() < size)
    bytes.insert(bytes.end(), line.begin(), line.end());
  return bytes;
}

struct Region {
  std::string status;
  int read;
  std::string reason;  // empty when complete
  int arrived = 0;     // of the sector the run stopped at
};

struct Case {
  const char* what;
  std::function<Bytes()> image;
  std::vector<std::string> listing;  // lines the listing must hold
  int32_t track;                     // the track whose problems are checked
  std::vector<std::string> kinds;    // its problem kinds in the JSON, in order
  Region prog;
  Region musmod;
};

const Region kProgComplete{"complete", 57344, ""};
const Region kMusmodComplete{"complete", 12288, ""};

// `text` as a JSON string; only for text that needs no escapes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// `texts` as a JSON array of strings, as the checker writes one.
std::string QuotedList(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (const std::string& text : texts) {
    list += (list.size() > 1 ? ", " : "") + Quoted(text);
  }
  return list + "]";
}

// The regions in the order d88info lists them.
struct RegionName {
  const char* name;
  int size;
};
const RegionName kRegions[] = {{"PROG", 57344}, {"MUSMOD", 12288}};

class D88InfoTest : public testing::Test {
 protected:
  Outcome Run(const std::vector<std::string>& args) {
    return d88test::RunTool(InfoPath(), work.path(), args);
  }

  d88test::WorkDir work;
};

TEST_F(D88InfoTest, ListsDisksTracksProblemsAndVerdicts) {
  const Case cases[] = {
      {"a sound disk",
       [] { return d88test::BuildImage({Standard()}); },
       {"image.d88: 1 disk",
        "disk 0 at offset 0: size 348848, name \"STANDARD\", media 2D (0x00), "
        "not write-protected",
        "  track 10 (cylinder 5, side 0) at 44208: 16 records, sector count 16",
        "    R 1 3 5 7 9 11 13 15 2 4 6 8 10 12 14 16; C 5, H 0, N 1, 256 "
        "bytes each",
        "regions of disk 0, as d88cut cuts them:",
        "  PROG: complete, 57344 bytes", "  MUSMOD: complete, 12288 bytes"},
       10,
       {},
       kProgComplete,
       kMusmodComplete},
      {"a negative table entry",
       [] {
         Bytes image = d88test::BuildImage({Standard()});
         d88test::PutLE32(image, d88test::TrackEntryAt(0, 12), 0xFFFFFFF0u);
         return image;
       },
       {"  track 12:",
        "    problem: table entry -16 is negative, so the track is absent",
        "  PROG: partial: 8192 of 57344 bytes; first sector not read: track 12 "
        "(C 6, H 0, R 1, N 1), absent track"},
       12,
       {"table-entry"},
       {"partial", 8192, "absent-track"},
       kMusmodComplete},
      {"an entry past the disk",
       [] {
         Bytes image = d88test::BuildImage({Standard()});
         d88test::PutLE32(image, d88test::TrackEntryAt(0, 24), 400000);
         return image;
       },
       {"    problem: table entry 400000 is past the disk's size 348848, so "
        "the track is absent"},
       24,
       {"table-entry"},
       kProgComplete,
       {"absent", 0, "absent-track"}},
      {"the wrong cylinder",
       Changed(24, [](auto& records) { WithR(records, 1).c = 7; }),
       {"    problem: record 0 (R 1): C 7, H 0, but track 24 is cylinder 12, "
        "side 0",
        "  MUSMOD: absent; first sector not read: track 24 (C 12, H 0, R 1, N "
        "1), no such identification on the track"},
       24,
       {"cylinder-side"},
       kProgComplete,
       {"absent", 0, "no-such-sector"}},
      {"a duplicated identification",
       Changed(24,
               [](auto& records) {
                 SectorRecord copy = WithR(records, 2);
                 copy.data.assign(256, 0xEE);
                 records.insert(records.begin(), copy);
               }),
       {"    problem: C 12, H 0, R 2, N 1 is stored 2 times; lookups find the "
        "first, record 0"},
       24,
       {"duplicate"},
       kProgComplete,
       kMusmodComplete},
      {"short data",
       Changed(10, [](auto& records) { WithR(records, 2).data.resize(128); }),
       {"    problem: record 8 (R 2): 128 data bytes, where N 1 means 256",
        "  PROG: partial: 384 of 57344 bytes; first sector not read: track 10 "
        "(C 5, H 0, R 2, N 1), data shorter than the sector (128 bytes "
        "arrived)"},
       10,
       {"length"},
       {"partial", 384, "short-data", 128},
       kMusmodComplete},
      // The damaged sample image of the manual.
      {"R 7 of track 12 short with a CRC error, track 25 missing",
       DamagedSample,
       {"    problem: record 3 (R 7): 128 data bytes, where N 1 means 256",
        "    problem: record 3 (R 7): data CRC error (status 0xB0)",
        "  PROG: partial: 9856 of 57344 bytes; first sector not read: track "
        "12 (C 6, H 0, R 7, N 1), data shorter than the sector (128 bytes "
        "arrived)",
        "  MUSMOD: partial: 4096 of 12288 bytes; first sector not read: track "
        "25 (C 12, H 1, R 1, N 1), absent track"},
       12,
       {"length", "status"},
       {"partial", 9856, "short-data", 128},
       {"partial", 4096, "absent-track"}},
      {"sector counts that disagree, one of them 0",
       Changed(24,
               [](auto& records) {
                 records[3].sectorCount = 9;
                 records[5].sectorCount = 0;
               }),
       {"    problem: sector counts disagree: 16 from record 0, 9 from record "
        "3, 0 from record 5",
        "    problem: record 5 (R 11): sector count 0, where every lookup on "
        "the track stops"},
       24,
       {"count-zero", "count"},
       kProgComplete,
       {"partial", 256, "no-such-sector"}},
      {"more sector counts than the line shows",
       Changed(25,
               [](auto& records) {
                 for (size_t i = 1; i < 6; ++i) {
                   records[i].sectorCount = static_cast<int32_t>(20 + i);
                 }
               }),
       {"    problem: sector counts disagree: 16 from record 0, 21 from "
        "record 1, 22 from record 2, 23 from record 3, and others"},
       25,
       {"count"},
       kProgComplete,
       kMusmodComplete},
      {"deleted data and a CRC error",
       Changed(25,
               [](auto& records) {
                 records[0].deleted = 0x10;
                 records[1].status = 0xB0;
               }),
       {"    problem: record 0 (R 1): deleted data (mark 0x10)",
        "    problem: record 1 (R 3): data CRC error (status 0xB0)"},
       25,
       {"deleted", "status"},
       kProgComplete,
       kMusmodComplete},
      {"a file that ends inside a sector",
       [] {
         Bytes image = d88test::BuildImage({Standard()});
         image.resize(d88test::TrackEntry(image, 0, 10) + 2 * 272 + 16 + 100);
         return image;
       },
       {"    problem: the file ends inside the data of record 2 (100 of 256 "
        "bytes)",
        "  PROG: partial: 256 of 57344 bytes; first sector not read: track "
        "10 (C 5, H 0, R 2, N 1), end of file",
        "  track 24 (cylinder 12, side 0) at 105136: 0 records",
        "    problem: the file ends before the track's first record",
        "  MUSMOD: absent; first sector not read: track 24 (C 12, H 0, R 1, "
        "N 1), end of file"},
       10,
       {"end-of-file"},
       {"partial", 256, "end-of-file"},
       {"absent", 0, "end-of-file"}},
      {"one problem more than are listed",
       Changed(2,
               [](std::vector<SectorRecord>& records) {
                 for (SectorRecord& record : records) {
                   record.deleted = 0x10;
                   record.status = 0xB0;
                 }
                 WithR(records, 1).c = 9;
               }),
       {"    problem: record 15 (R 16): deleted data (mark 0x10)",
        "    and 1 more problem"},
       2,
       [] {
         std::vector<std::string> kinds = {"cylinder-side"};
         for (int i = 0; i < 31; ++i) {
           kinds.push_back(i % 2 == 0 ? "deleted" : "status");
         }
         return kinds;
       }(),
       kProgComplete,
       kMusmodComplete},
      // Records are listed by R alone only when every one has the first's
      // C, H and N, and lengths are given once only when all agree.
      {"the first record of a track has another N",
       Changed(
           2,
           [](std::vector<SectorRecord>& records) { records.front().n = 2; }),
       {"    1.0.1.2/256 1.0.3.1/256 1.0.5.1/256 1.0.7.1/256 1.0.9.1/256 "
        "1.0.11.1/256"},
       2,
       {"length"},
       kProgComplete,
       kMusmodComplete},
      {"the second record of a track has another H",
       Changed(2, [](std::vector<SectorRecord>& records) { records[1].h = 1; }),
       {"    1.0.1.1/256 1.1.3.1/256 1.0.5.1/256 1.0.7.1/256 1.0.9.1/256 "
        "1.0.11.1/256",
        "    problem: record 1 (R 3): C 1, H 1, but track 2 is cylinder 1, "
        "side 0"},
       2,
       {"cylinder-side"},
       kProgComplete,
       kMusmodComplete},
      {"the first record of a track is longer",
       Changed(2,
               [](std::vector<SectorRecord>& records) {
                 records.front().data.resize(512);
               }),
       {"    R 1 3 5 7 9 11 13 15 2 4 6 8 10 12 14 16; C 1, H 0, N 1, data "
        "lengths differ"},
       2,
       {"length"},
       kProgComplete,
       kMusmodComplete},
      {"one byte of the first sector",
       Changed(10,
               [](std::vector<SectorRecord>& records) {
                 WithR(records, 1).data.resize(1);
               }),
       {"  PROG: absent; first sector not read: track 10 (C 5, H 0, R 1, N "
        "1), data shorter than the sector (1 byte arrived)"},
       10,
       {"length"},
       {"absent", 0, "short-data", 1},
       kMusmodComplete},
      {"a name in Shift_JIS, media 2HD, write-protected",
       Changed(
           0, [](auto&) {},
           [](Disk& disk) {
             disk.name = "\x83\x66\x83\x42\x83\x58\x83\x4E";
             disk.mediaType = 0x20;
             disk.writeProtect = 0x10;
           }),
       {std::string("disk 0 at offset 0: size 348848, name \"") +
        (ConvertsShiftJis() ? "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF"
                            : "\\x83f\\x83B\\x83X\\x83N") +
        "\", media 2HD (0x20), write-protected"},
       0,
       {},
       kProgComplete,
       kMusmodComplete},
  };
  // Without python3 the listing and d88cut are still checked.
  const std::string python = d88test::FindPython();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    work.Renew();
    work.PutImage(c.image());

    const Outcome text = Run({"image.d88"});
    SCOPED_TRACE(text);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    for (const std::string& line : c.listing) {
      EXPECT_NE(text.out.find(d88test::Text(line + "\n")), std::string::npos)
          << "missing line: " << line << "\nin:\n"
          << text.out.substr(0, 4000);
    }

    const Region* expected[] = {&c.prog, &c.musmod};
    const Outcome json = Run({"--json", "image.d88"});
    SCOPED_TRACE(json);
    EXPECT_EQ(json.status, 0);
    if (!python.empty()) {
      // Every track up to the one checked is listed in these images, so it
      // is at its own index, which the first query confirms.
      const std::string track = "disks/0/tracks/" + std::to_string(c.track);
      std::vector<std::string> queries = {track + "/track",
                                          track + "/problems/*/kind"};
      std::vector<std::string> values = {std::to_string(c.track),
                                         QuotedList(c.kinds)};
      for (size_t i = 0; i < 2; ++i) {
        const std::string region = "regions/" + std::to_string(i);
        for (const char* key : {"/name", "/size", "/status", "/read",
                                "/stop/reason", "/stop/arrived"}) {
          queries.push_back(region + key);
        }
        const Region& verdict = *expected[i];
        const bool stopped = !verdict.reason.empty();
        values.insert(
            values.end(),
            {Quoted(kRegions[i].name), std::to_string(kRegions[i].size),
             Quoted(verdict.status), std::to_string(verdict.read),
             stopped ? Quoted(verdict.reason) : "null",
             stopped ? std::to_string(verdict.arrived) : "null"});
      }
      const JsonCheck check = d88test::CheckJson(python, json.out, queries);
      EXPECT_TRUE(check.valid) << check.error;
      EXPECT_EQ(check.values, values);
    }

    // What d88cut does with the same image.
    const Outcome cut = d88test::RunTool(CutPath(), work.path(), {"image.d88"});
    SCOPED_TRACE(cut);
    const std::map<std::string, Bytes> files = work.Files();
    for (size_t i = 0; i < 2; ++i) {
      const std::string name = kRegions[i].name;
      SCOPED_TRACE(name);
      const Region& verdict = *expected[i];
      EXPECT_EQ(files.count(name), verdict.status == "absent" ? 0u : 1u);
      const std::string warning =
          name + ": only " + std::to_string(verdict.read) + " of " +
          std::to_string(kRegions[i].size) + " bytes could be read";
      EXPECT_EQ(cut.err.find(warning) != std::string::npos,
                verdict.status == "partial")
          << cut.err;
    }
  }
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
}

// An image with the 672-byte header of older tools is listed with the 160
// tracks of its table, and nothing of its first track's bytes taken for
// more of them; it is cut as the same image with the usual header is.
TEST_F(D88InfoTest, AnOlderHeaderOf160EntriesIsReadAsTheUsualOne) {
  const Bytes standard = d88test::BuildImage({Standard()});
  std::vector<std::string> queries = {"disks/0/tracks/#", "regions"};
  for (int32_t t = 0; t < 160; ++t) {
    const std::string track = "disks/0/tracks/" + std::to_string(t);
    queries.push_back(track + "/state");
    queries.push_back(track + "/problems/*/kind");
  }
  const std::string python = d88test::FindPython();
  std::vector<std::string> answers[2];
  std::map<std::string, Bytes> cuts[2];
  for (const int older : {0, 1}) {
    SCOPED_TRACE(older ? "672-byte header" : "688-byte header");
    work.Renew();
    work.PutImage(older ? d88test::WithOlderHeader(standard) : standard);
    const Outcome json = Run({"--json", "image.d88"});
    EXPECT_EQ(json.status, 0) << json;
    if (!python.empty()) {
      const JsonCheck check = d88test::CheckJson(python, json.out, queries);
      ASSERT_TRUE(check.valid) << check.error;
      EXPECT_EQ(check.values[0], older ? "160" : "164");
      answers[older].assign(check.values.begin() + 1, check.values.end());
    }
    EXPECT_EQ(d88test::RunTool(CutPath(), work.path(), {"image.d88"}).status,
              0);
    cuts[older] = work.Files();
    cuts[older].erase("image.d88");
  }
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(cuts[1], cuts[0]);
  EXPECT_EQ(cuts[0].size(), 2u);
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
}

// --- Whole outputs -----------------------------------------------------------
//
// Three small images whose whole listing and JSON document are kept in
// tests/golden, worked out by hand from how the images below are laid out:
// each disk a 688-byte header, then its tracks' records in the order given,
// each record a 16-byte header followed by its data. When the output is
// changed on purpose, the files are written anew by the tool and what
// changed in them is checked line by line against that layout.

using d88test::Track;

// A record whose contents tell it apart from others.
SectorRecord Record(int32_t track, uint8_t c, uint8_t h, uint8_t r, uint8_t n,
                    int32_t length) {
  SectorRecord record;
  record.c = c;
  record.h = h;
  record.r = r;
  record.n = n;
  record.data = d88test::SectorData(track, r, length);
  return record;
}

// Records R = 1 .. `sectors` of size code 0 and `length` bytes.
Track SmallTrack(int32_t number, int32_t sectors, int32_t length) {
  Track track = d88test::StandardTrack(number, sectors, length, false);
  for (SectorRecord& record : track.records) record.n = 0;
  return track;
}

// Nothing wrong. Disk 0 holds tracks 0 and 1 of four sectors and the three
// tracks of MUSMOD, but not PROG's; disk 1 two single-density tracks.
Bytes SoundImage() {
  Disk first;
  first.name = "SOUND";
  first.tracks = {d88test::StandardTrack(0, 4, 256, true),
                  d88test::StandardTrack(1, 4, 256, false),
                  d88test::StandardTrack(24, 16, 256, true),
                  d88test::StandardTrack(25, 16, 256, true),
                  d88test::StandardTrack(26, 16, 256, true)};
  Disk second;
  second.name = "SECOND";
  second.mediaType = 0x30;
  second.writeProtect = 0x10;
  second.tracks = {SmallTrack(0, 2, 128), SmallTrack(1, 1, 128)};
  for (Track& track : second.tracks) {
    for (SectorRecord& record : track.records) record.density = 0x40;
  }
  return d88test::BuildImage({first, second});
}

// PROG's first track, with track 11 after it missing; MUSMOD's first track
// of four sectors, the second of them 128 bytes short and with a CRC error,
// and then a fifth, R 17, which no run of R 1 to 16 takes.
Bytes DamagedImage() {
  Disk disk;
  disk.name = "DAMAGED";
  disk.mediaType = 0x20;
  disk.tracks = {d88test::StandardTrack(10, 16, 256, true),
                 d88test::StandardTrack(24, 4, 256, false)};
  std::vector<SectorRecord>& musmod = disk.tracks[1].records;
  musmod[1].data.resize(128);
  musmod[1].status = 0xB0;
  musmod.push_back(Record(24, 12, 0, 17, 1, 256));
  return d88test::BuildImage({disk});
}

// Every problem the listing names, on three disks. Disk 0, with a name to
// escape, has wrong identifications, lengths and copies on track 0, sector
// counts that disagree on track 10 (PROG's), every mark and status on track
// 11, more problems than are listed on track 12, and table entries that
// point nowhere for 24 (MUSMOD's) and 25. Disk 1's size field lets its
// table point anywhere up to byte 2147483647, and the file ends in its
// tracks.
Bytes ProblemsImage() {
  Disk first;
  first.name = "BAD\"1\\2\x01\x7F";
  first.mediaType = 0x10;
  const Track mixed = {0,
                       {Record(0, 0, 0, 1, 0, 128), Record(0, 1, 0, 2, 0, 128),
                        Record(0, 0, 1, 3, 0, 128), Record(0, 0, 0, 4, 24, 0),
                        Record(0, 0, 0, 5, 1, 128), Record(0, 0, 0, 1, 0, 128),
                        Record(0, 0, 0, 1, 0, 128)}};
  // The third count ends the listing; the fourth record is not shown.
  Track counts = d88test::StandardTrack(10, 4, 256, false);
  const int32_t sectorCounts[] = {4, 0, 3, 4};
  for (size_t i = 0; i < 4; ++i) {
    counts.records[i].sectorCount = sectorCounts[i];
  }
  Track marks = SmallTrack(11, 7, 128);
  const uint8_t deleted[] = {0x10, 0, 0, 0, 0, 0x10, 0};
  const uint8_t status[] = {0, 0xA0, 0xB0, 0xE0, 0xF0, 0x10, 0x01};
  for (size_t i = 0; i < 7; ++i) {
    marks.records[i].deleted = deleted[i];
    marks.records[i].status = status[i];
  }
  // Two problems each, a length and a mark: 34, of which 32 are listed.
  Track many = SmallTrack(12, 17, 0);
  for (SectorRecord& record : many.records) record.deleted = 0x10;
  first.tracks = {mixed, counts, marks, many};

  Bytes image = d88test::BuildImage({first});
  d88test::PutLE32(image, d88test::TrackEntryAt(0, 24), 0xFFFFFF00u);  // -256
  d88test::PutLE32(image, d88test::TrackEntryAt(0, 25), 99999);

  Disk last;
  last.mediaType = 0x40;
  last.writeProtect = 0xFF;
  last.sizeField = 0x7FFFFFFF;
  // Track 1's one record, stored first, takes the 256 bytes after it as its
  // data: the whole of track 0, whose second record has 96 of its 128 bytes
  // when the file ends.
  SectorRecord whole = Record(1, 0, 1, 1, 1, 0);
  whole.dataLength = 256;
  whole.sectorCount = 2;
  SectorRecord cut = Record(0, 0, 0, 2, 0, 96);
  cut.dataLength = 128;
  last.tracks = {{1, {whole}}, {0, {Record(0, 0, 0, 1, 0, 128), cut}}};
  const size_t lastAt = image.size();
  image = d88test::Concat({image, d88test::BuildImage({last})});
  // Track 2 begins at byte 2147483647, past the end of the file; track 3
  // one byte further, where no offset reaches.
  const uint32_t lastByte = 0x7FFFFFFF;
  d88test::PutLE32(image, d88test::TrackEntryAt(lastAt, 2),
                   lastByte - static_cast<uint32_t>(lastAt));
  d88test::PutLE32(image, d88test::TrackEntryAt(lastAt, 3),
                   lastByte + 1 - static_cast<uint32_t>(lastAt));
  return image;
}

TEST_F(D88InfoTest, GivesTheListingAndDocumentExpected) {
  const std::string python = d88test::FindPython();
  const struct {
    const char* name;
    Bytes (*image)();
  } images[] = {{"sound", SoundImage},
                {"damaged", DamagedImage},
                {"problems", ProblemsImage}};
  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    const std::string file = std::string(image.name) + ".d88";
    work.Renew();
    work.PutImage(image.image(), file);
    for (const bool json : {false, true}) {
      const std::string golden =
          std::string(image.name) + (json ? ".json" : ".txt");
      SCOPED_TRACE(golden);
      const Outcome outcome = json ? Run({"--json", file}) : Run({file});
      SCOPED_TRACE(outcome);
      if (!outcome.harness.empty()) continue;  // already a failure
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      const std::optional<std::string> expected =
          d88test::ReadSourceFile("tests/golden/" + golden);
      if (expected) {
        EXPECT_EQ(outcome.out, d88test::Text(*expected));
      }
      if (json && !python.empty()) {
        const JsonCheck check = d88test::CheckJson(python, outcome.out);
        EXPECT_TRUE(check.valid) << check.error;
      }
    }
  }
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
}

// Every listing the manual shows is what d88info prints for that file, line
// for line where it does not leave lines out ("…").
TEST_F(D88InfoTest, TheManualShowsWhatItPrints) {
  const std::map<std::string, Bytes> files = {
      {"build/damaged.d88", DamagedSample()}, {"notes.txt", TextFile(3000)}};
  ASSERT_EQ(mkdir(work.File("build").c_str(), 0700), 0);
  for (const auto& file : files) {
    d88test::WriteFile(work.File(file.first), file.second);
  }
  const std::string command = "$ build/d88info ";
  std::map<std::string, int> shown;
  for (const std::string& page : d88test::ManualPages()) {
    const std::optional<std::string> text = d88test::ReadSourceFile(page);
    if (!text) continue;
    for (size_t start = text->find(command); start != std::string::npos;
         start = text->find(command, start + 1)) {
      const size_t nameEnd = text->find('\n', start);
      const std::string name = text->substr(start + command.size(),
                                            nameEnd - start - command.size());
      SCOPED_TRACE(page + ": " + name);
      const auto file = files.find(name);
      if (file == files.end()) {
        ADD_FAILURE() << "an example of a file the test does not make";
        continue;
      }
      ++shown[name];
      const size_t end = text->find("```", nameEnd);
      std::istringstream lines(text->substr(nameEnd + 1, end - nameEnd - 1));
      const std::string out = Run({name}).out;
      size_t at = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line == "  \u2026") continue;
        const std::string printed = d88test::Text(line + "\n");
        const size_t found = out.find(printed, at);
        EXPECT_TRUE(found != std::string::npos &&
                    (found == 0 || out[found - 1] == '\n'))
            << "not printed, or not in this order: " << line;
        if (found != std::string::npos) at = found + printed.size();
      }
      EXPECT_EQ(at, out.size()) << "the example leaves out the end";
    }
  }
  for (const auto& file : files) {
    EXPECT_GT(shown[file.first], 0) << "no example of " << file.first;
  }
}

// The JSON document the man page describes has exactly the keys d88info
// writes: those of the expected documents, with a CRC and the error line
// of a name that is not UTF-8.
TEST_F(D88InfoTest, TheManPageNamesEveryJsonKey) {
  if (d88test::ToolIsWindows() || d88test::ToolIsWasi()) {
    GTEST_SKIP() << "the tool is given no name that is not UTF-8 here, and "
                    "the native run checks the same page";
  }
  const std::optional<std::string> page =
      d88test::ReadSourceFile("man/d88info.1.in");
  ASSERT_TRUE(page);
  const size_t section = page->find(".SH JSON DOCUMENT\n");
  ASSERT_NE(section, std::string::npos);
  const size_t sectionEnd = page->find(".SH ", section + 1);
  const auto keys = [](const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), last;
         it != last; ++it) {
      found.insert((*it)[1]);
    }
    return found;
  };
  // Every block of the section that is shown as it stands.
  std::set<std::string> described;
  for (size_t start = page->find(".nf\n", section);
       start != std::string::npos && start < sectionEnd;
       start = page->find(".nf\n", start + 1)) {
    const size_t end = page->find(".fi\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::set<std::string> more =
        keys(page->substr(start, end - start), std::regex("\"([a-z_0-9]+)\""));
    described.insert(more.begin(), more.end());
  }
  std::set<std::string> written;
  for (const char* golden : {"sound", "damaged", "problems"}) {
    const std::optional<std::string> document = d88test::ReadSourceFile(
        std::string("tests/golden/") + golden + ".json");
    if (!document) continue;
    const std::set<std::string> more =
        keys(*document, std::regex("\"([a-z_]+)\": "));
    written.insert(more.begin(), more.end());
  }
  work.PutImage(SoundImage());
  const Outcome run = Run({"--json", "--crc32", "image.d88", "\xFF.d88"});
  SCOPED_TRACE(run);
  const std::set<std::string> more =
      keys(run.out, std::regex("\"([a-z_0-9]+)\": "));
  written.insert(more.begin(), more.end());
  EXPECT_EQ(described, written);
}

// A problem's message names the record its JSON "record" gives, for every
// kind that is about one record.
TEST_F(D88InfoTest, AProblemNamesItsRecordAsTheJsonDoes) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  work.PutImage(ProblemsImage());
  const Outcome json = Run({"--json", "image.d88"});
  SCOPED_TRACE(json);
  // Disk 0's tracks 0, 10 and 11 and disk 1's tracks 0 and 1, each with
  // the number of its problems.
  const struct {
    const char* track;
    int problems;
  } tracks[] = {{"disks/0/tracks/0", 5},
                {"disks/0/tracks/10", 2},
                {"disks/0/tracks/11", 8},
                {"disks/1/tracks/0", 1},
                {"disks/1/tracks/1", 1}};
  std::vector<std::string> queries;
  for (const auto& track : tracks) {
    for (int i = 0; i < track.problems; ++i) {
      const std::string problem =
          std::string(track.track) + "/problems/" + std::to_string(i);
      queries.push_back(problem + "/record");
      queries.push_back(problem + "/message");
    }
  }
  const JsonCheck check = d88test::CheckJson(python, json.out, queries);
  ASSERT_TRUE(check.valid) << check.error;
  ASSERT_EQ(check.values.size(), queries.size());
  for (size_t i = 0; i < queries.size(); i += 2) {
    SCOPED_TRACE(queries[i]);
    const std::string& record = check.values[i];
    const std::string& message = check.values[i + 1];
    ASSERT_NE(record, "null") << message;
    EXPECT_TRUE(std::regex_search(
        message, std::regex("record " + record + "([ ,)]|\"$)")))
        << message;
  }
}

// Two standard disks, the first with a name that is not Shift_JIS and a
// media type of no name.
TEST_F(D88InfoTest, JsonOfTwoStandardDisks) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  Disk disk = Standard();
  disk.name = "\xFF\x41";  // not Shift_JIS
  disk.mediaType = 0x55;
  work.PutImage(d88test::BuildImage({disk, Standard()}));
  const Outcome json = Run({"--json", "image.d88"});
  SCOPED_TRACE(json);
  ASSERT_EQ(json.status, 0);
  // Each byte that is not converted is escaped as itself.
  EXPECT_NE(json.out.find("\"name\": \"\\u00FFA\", \"name_hex\": \"FF41\""),
            std::string::npos);

  const std::pair<std::string, std::string> expected[] = {
      {"disks/#", "2"},
      {"disks/0/index", "0"},
      {"disks/0/offset", "0"},
      {"disks/0/size", "348848"},
      {"disks/0/name",
       "\"\xC3\xBF"
       "A\""},  // U+00FF, then A
      {"disks/0/name_hex", "\"FF41\""},
      {"disks/0/media", "\"unknown\""},
      {"disks/0/media_type", "85"},
      {"disks/0/write_protect", "false"},
      {"disks/0/problems", "[]"},
      {"disks/1/index", "1"},
      {"disks/1/offset", "348848"},
      {"disks/1/name", "\"STANDARD\""},
      {"disks/0/tracks/#", "164"},
      {"disks/0/tracks/80/state", "\"absent\""},
      {"disks/0/tracks/10/track", "10"},
      {"disks/0/tracks/10/offset", "44208"},
      {"disks/0/tracks/10/problems", "[]"},
      {"disks/0/tracks/10/sectors/#", "16"},
      {"disks/0/tracks/10/sectors/1",
       "{\"c\": 5, \"h\": 0, \"r\": 3, \"n\": 1, \"count\": 16, \"density\": "
       "0, "
       "\"deleted\": 0, \"status\": 0, \"length\": 256, \"position\": 44480, "
       "\"available\": 256, \"problems\": []}"},
      {"regions/0/name", "\"PROG\""},
      {"regions/0/status", "\"complete\""},
      {"regions/0/size", "57344"},
      {"regions/0/stop", "null"},
  };
  std::vector<std::string> queries;
  for (const auto& [query, value] : expected) queries.push_back(query);
  const JsonCheck check = d88test::CheckJson(python, json.out, queries);
  ASSERT_TRUE(check.valid) << check.error;
  for (size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(check.values[i], expected[i].second) << queries[i];
  }
}

// Bytes 0x80 and up never reach the document raw unless converted: 0x80
// alone is U+0080 in Shift_JIS as Windows has it, and after it a lone lead
// byte makes the whole name unconvertible, so both are escaped.
TEST_F(D88InfoTest, NamesOfHighBytesStayUtf8) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  Disk alone;
  alone.name = "\x80";
  Disk unconvertible;
  unconvertible.name = "\x80\x81";
  work.PutImage(d88test::BuildImage({alone, unconvertible}));
  const Outcome json = Run({"--json", "image.d88"});
  SCOPED_TRACE(json);
  ASSERT_EQ(json.status, 0);
  const JsonCheck check =
      d88test::CheckJson(python, json.out, {"disks/0/name", "disks/1/name"});
  ASSERT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.values,
            (std::vector<std::string>{"\"\xC2\x80\"", "\"\xC2\x80\xC2\x81\""}));
}

// True when `text` is `lead` and then the usage line.
bool IsLeadAndUsage(const std::string& text, const std::string& lead,
                    const std::string& tool) {
  const std::string expected = d88test::Text(lead);
  return text.compare(0, expected.size(), expected) == 0 &&
         d88test::IsUsage(text.substr(expected.size()), tool,
                          " [--json | -s] [--crc32] d88file...");
}

TEST_F(D88InfoTest, RefusesAWrongCommandLine) {
  const std::string tool = InfoPath();
  work.PutImage(d88test::BuildImage({Standard()}));
  // d88info's own message, with the system's reason.
  const auto openFailure = [](const std::string& name, int reason) {
    return "d88info: " + name + ": " + std::strerror(reason) + "\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string lead;  // what comes before the usage line
    bool usage;
  };
  const Case cases[] = {
      {{}, "", true},
      {{"--json", "--crc32"}, "", true},
      {{"-s", "--"}, "", true},
      {{"--summary", "image.d88", "--json"},
       "d88info: --summary and --json cannot be given together\n",
       true},
      {{"--json", "-s"},
       "d88info: --summary and --json cannot be given together\n",
       true},
      {{"--bogus", "image.d88"}, "d88info: unknown option '--bogus'\n", true},
      {{"image.d88", "-x"}, "d88info: unknown option '-x'\n", true},
      {{"--JSON", "image.d88"}, "d88info: unknown option '--JSON'\n", true},
      // The first of an unknown option and help decides.
      {{"--bogus", "--help"}, "d88info: unknown option '--bogus'\n", true},
      {{"missing.d88"}, openFailure("missing.d88", ENOENT), false},
      {{"."}, openFailure(".", EISDIR), false},
      {{"-"}, openFailure("-", ENOENT), false},  // a file's name, not an option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    const Outcome outcome = Run(c.args);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    if (c.usage) {
      EXPECT_TRUE(IsLeadAndUsage(outcome.err, c.lead, tool)) << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, d88test::Text(c.lead));
    }
  }
  EXPECT_EQ(work.List(), std::vector<std::string>{"image.d88"});
  EXPECT_TRUE(work.ImageUnchanged());
}

TEST_F(D88InfoTest, TakesItsOptionsBeforeOrAfterTheImage) {
  work.PutImage(d88test::BuildImage({Standard()}));
  // A second copy under a name that is also an option.
  d88test::WriteFile(work.File("--json"), d88test::BuildImage({Standard()}));
  const Outcome listing = Run({"image.d88"});
  SCOPED_TRACE(listing);
  const Outcome document = Run({"--json", "image.d88"});
  SCOPED_TRACE(document);
  ASSERT_EQ(listing.status, 0);
  ASSERT_EQ(document.status, 0);
  const std::string named = "{\"file\": \"image.d88\"";
  ASSERT_EQ(document.out.rfind(named + ", \"looks_like_d88\": true", 0), 0u);
  const std::string tracks = listing.out.substr(listing.out.find('\n') + 1);
  struct Case {
    std::vector<std::string> args;
    std::string heading;  // of the listing; empty for the JSON document
    std::string file;     // the document's "file"
  };
  const Case cases[] = {
      {{"image.d88", "--json"}, "", "image.d88"},
      {{"--json", "--", "--json"}, "", "--json"},
      {{"--", "--json"}, "--json: 1 disk", ""},
      {{"./--json"}, "./--json: 1 disk", ""},
      {{"--", "-"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    if (c.args.back() == "-") {
      // "-" after "--" is a name as well; there is no such file.
      EXPECT_EQ(Run(c.args).status, 1);
      continue;
    }
    const Outcome outcome = Run(c.args);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    if (c.heading.empty()) {
      EXPECT_EQ(outcome.out, "{\"file\": " + Quoted(c.file) +
                                 document.out.substr(named.size()));
    } else {
      EXPECT_EQ(outcome.out, d88test::Text(c.heading + "\n") + tracks);
    }
  }
}

TEST_F(D88InfoTest, GivesHelpAndVersion) {
  const std::string tool = InfoPath();
  work.PutImage(d88test::BuildImage({Standard()}));
  const std::string help =
      "Shows what each D88 image d88file holds: its disks, their tracks and\n"
      "sectors, the damage seen in them, and whether d88cut can cut each of\n"
      "its regions from disk 0, and if not, why. The listings go to\n"
      "standard output, a blank line between two; the images are only read.\n"
      "  --json         print one JSON document per image instead, a line\n"
      "                 each\n"
      "  -s, --summary  print a header, then a line per image: its disks,\n"
      "                 each region's verdict, its CRC-32 and its name,\n"
      "                 separated by tabs\n"
      "  --crc32        also give the CRC-32 of each file\n"
      "  -h, --help     print this help\n"
      "  -V, --version  print the version\n"
      "Options may come before or after the images; \"--\" ends them, and a\n"
      "file named like an option is also given as ./--help.\n"
      "Exit status: 0 when every image was read, whatever it holds; 1 for a\n"
      "wrong command line, an image that cannot be opened or read, or\n"
      "standard output that could not be written.\n";
  const std::string version = std::string("d88info ") + d88::kVersion + "\n";
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"image.d88", "--help"}, true},
      {{"--help", "--bogus"}, true},
      {{"--version"}, false},
      {{"-V"}, false},
      {{"--json", "-V", "-h"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome outcome = Run(c.args);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    if (c.help) {
      const size_t end = outcome.out.find('\n') + 1;
      EXPECT_TRUE(IsLeadAndUsage(outcome.out.substr(0, end), "", tool))
          << outcome.out;
      EXPECT_EQ(outcome.out.substr(end), d88test::Text(help));
    } else {
      EXPECT_EQ(outcome.out, d88test::Text(version));
    }
  }
  EXPECT_EQ(work.List(), std::vector<std::string>{"image.d88"});
}

// The standard disk with `change` made to every record.
Bytes EveryRecord(const std::function<void(SectorRecord&)>& change) {
  Disk disk = Standard();
  for (d88test::Track& track : disk.tracks) {
    for (SectorRecord& record : track.records) change(record);
  }
  return d88test::BuildImage({disk});
}

// The standard disk with every track's entry pointing at track 10's
// records, after `change` has been made to each of them.
Bytes EveryTrackAtTrack10(const std::function<void(SectorRecord&)>& change) {
  Disk disk = Standard();
  for (d88test::Track& track : disk.tracks) {
    if (track.number != 10) continue;
    for (SectorRecord& record : track.records) change(record);
  }
  Bytes image = d88test::BuildImage({disk});
  const uint32_t entry = d88test::TrackEntry(image, 0, 10);
  for (int32_t t = 0; t < 164; ++t) {
    d88test::PutLE32(image, d88test::TrackEntryAt(0, t), entry);
  }
  return image;
}

// d88info says so of bytes that are no D88 image, and never of an image,
// however damaged; d88cut says nothing of either.
TEST_F(D88InfoTest, SaysWhenAFileDoesNotLookLikeAD88Image) {
  const std::string shortFile = "the file is shorter than a disk header";
  const std::string outside = "no track of disk 0 lies inside the disk";
  const std::string tooSmall =
      "disk 0's size field is smaller than a disk header";
  const std::string noRecord =
      "no track of disk 0 holds a well-formed sector record";
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    std::string reason;  // empty: it looks like a D88 image
  };
  const Case cases[] = {
      {"an empty file", [] { return Bytes(); }, shortFile},
      {"a line of text", [] { return TextFile(1); }, shortFile},
      {"a text file", [] { return TextFile(3000); }, noRecord},
      {"a header of bytes 0xFF", [] { return Bytes(688, 0xFF); }, tooSmall},
      {"a mebibyte of zeros", [] { return Bytes(1 << 20, 0); }, tooSmall},
      {"a table that leads only outside the disk",
       [] {
         Bytes header(688, 0xFF);
         d88test::PutLE32(header, 28, 688);
         return header;
       },
       outside},
      {"records of another cylinder everywhere",
       [] { return EveryRecord([](SectorRecord& r) { r.c += 50; }); },
       noRecord},
      {"data lengths that are not 128 << N everywhere",
       [] { return EveryRecord([](SectorRecord& r) { r.n = 2; }); }, noRecord},
      {"a blank disk", [] { return d88test::BuildImage({Disk()}); }, ""},
      // Tracks that share one listing are each judged on it.
      {"every track at track 10's records",
       [] { return EveryTrackAtTrack10([](SectorRecord&) {}); }, ""},
      {"every track at records of C 4, H 2, which no track has",
       [] {
         return EveryTrackAtTrack10([](SectorRecord& r) {
           r.c = 4;
           r.h = 2;
         });
       },
       noRecord},
      // Track 34 is side 0 of cylinder 17: its number is no multiple of 3
      // or 4, so only the track's own C and H make the record well-formed.
      {"one well-formed record, on track 34",
       [] {
         Disk disk = Standard();
         for (d88test::Track& track : disk.tracks) {
           for (SectorRecord& record : track.records) {
             if (track.number != 34 || record.r != 9) record.c += 50;
           }
         }
         return d88test::BuildImage({disk});
       },
       ""},
      {"cut inside the first sector",
       [] {
         Bytes image = d88test::BuildImage({Standard()});
         image.resize(688 + 16 + 100);
         return image;
       },
       ""},
      {"tracks 0 to 9 missing, the rest in reverse order",
       [] {
         Disk disk = Standard();
         disk.tracks.erase(disk.tracks.begin(), disk.tracks.begin() + 10);
         std::reverse(disk.tracks.begin(), disk.tracks.end());
         return d88test::BuildImage({disk});
       },
       ""},
  };
  const std::string python = d88test::FindPython();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    work.Renew();
    work.PutImage(c.image());
    const Outcome listing = Run({"image.d88"});
    SCOPED_TRACE(listing);
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, "");
    // With its line end, which is CR LF on Windows.
    const std::string heading =
        listing.out.substr(0, listing.out.find('\n') + 1);
    const bool tracks =
        listing.out.find(d88test::Text("\n  track ")) != std::string::npos;
    if (c.reason.empty()) {
      EXPECT_EQ(heading, d88test::Text("image.d88: 1 disk\n"));
      EXPECT_EQ(tracks, c.what != std::string("a blank disk"));
    } else {
      EXPECT_EQ(heading, d88test::Text("image.d88: does not look like a D88 "
                                       "image: " +
                                       c.reason + "\n"));
      EXPECT_FALSE(tracks) << listing.out;
      // d88cut cuts nothing, and says why in the same words.
      const Outcome cut =
          d88test::RunTool(CutPath(), work.path(), {"image.d88"});
      SCOPED_TRACE(cut);
      EXPECT_EQ(cut.status, 0);
      EXPECT_EQ(cut.out, "");
      EXPECT_EQ(cut.err, "d88cut: " + heading);
      EXPECT_EQ(work.List(), std::vector<std::string>{"image.d88"});
    }
    EXPECT_NE(listing.out.find(
                  d88test::Text("regions of disk 0, as d88cut cuts them:\n")),
              std::string::npos);
    if (python.empty()) continue;
    const Outcome json = Run({"--json", "image.d88"});
    SCOPED_TRACE(json);
    const JsonCheck check = d88test::CheckJson(
        python, json.out,
        {"looks_like_d88", "reason", "disks/*/tracks/#", "regions/#"});
    EXPECT_TRUE(check.valid) << check.error;
    EXPECT_EQ(check.values[0], c.reason.empty() ? "true" : "false");
    EXPECT_EQ(check.values[1], c.reason.empty() ? "null" : Quoted(c.reason));
    if (!c.reason.empty()) {
      EXPECT_TRUE(check.values[2] == "[]" || check.values[2] == "[0]")
          << check.values[2];
    }
    EXPECT_EQ(check.values[3], "2");
  }
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
}

// What a user sees for an empty file, whole.
TEST_F(D88InfoTest, ListsAnEmptyFileAsNoD88Image) {
  work.PutImage(Bytes());
  const Outcome listing = Run({"image.d88"});
  SCOPED_TRACE(listing);
  EXPECT_EQ(listing.out,
            d88test::Text(
                "image.d88: does not look like a D88 image: the file is "
                "shorter than a disk header\n"
                "regions of disk 0, as d88cut cuts them:\n"
                "  PROG: absent; first sector not read: track 10 (C 5, H 0, R "
                "1, N 1), absent track\n"
                "  MUSMOD: absent; first sector not read: track 24 (C 12, H 0, "
                "R 1, N 1), absent track\n"));
  // A blank disk is a D88 image with no tracks.
  work.Renew();
  work.PutImage(d88test::BuildImage({Disk()}));
  const std::string blank = Run({"image.d88"}).out;
  const std::string end = d88test::Text("write-protected\n  no tracks\n");
  EXPECT_EQ(blank.substr(blank.size() - std::min(blank.size(), end.size())),
            end)
      << blank;
}

// A size field of 0 would put the next disk where this one begins, again
// and again: the disk is listed once, as the last.
TEST_F(D88InfoTest, ADiskSmallerThanAHeaderIsListedOnceAndIsTheLast) {
  Disk blank;
  blank.name = "ZERO";
  Disk small;
  small.name = "NEXT";
  small.sizeField = 0;
  work.PutImage(d88test::Concat(
      {d88test::BuildImage({blank, small}), d88test::BuildImage({blank})}));
  EXPECT_EQ(Run({"image.d88"}).out,
            d88test::Text(
                "image.d88: 2 disks\n"
                "regions of disk 0, as d88cut cuts them:\n"
                "  PROG: absent; first sector not read: track 10 (C 5, H 0, R "
                "1, N 1), absent track\n"
                "  MUSMOD: absent; first sector not read: track 24 (C 12, H 0, "
                "R 1, N 1), absent track\n"
                "disk 0 at offset 0: size 688, name \"ZERO\", media 2D "
                "(0x00), not write-protected\n"
                "  no tracks\n"
                "disk 1 at offset 688: size 0, name \"NEXT\", media 2D "
                "(0x00), not write-protected\n"
                "  problem: the size field 0 is smaller than a disk header, "
                "so no track can be read\n"));
}

// On a full device, or closed: the listing cannot be written either way.
TEST_F(D88InfoTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  work.PutImage(d88test::BuildImage({Standard()}));
  d88test::RunOptions full;
  full.outputPath = d88test::FullDevice();
  d88test::RunOptions closed;
  closed.closed = {1};
  const struct {
    const char* what;
    const d88test::RunOptions& options;
    int reason;
  } outputs[] = {{"a full device", full, ENOSPC}, {"closed", closed, EBADF}};
  const std::vector<std::string> commandLines[] = {{"image.d88"},
                                                   {"--json", "image.d88"}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.what);
    if (&output.options == &full && full.outputPath.empty()) continue;
    // Node opens /dev/null on a descriptor closed at its start.
    if (&output.options == &closed && d88test::ToolIsWasi()) continue;
    for (const std::vector<std::string>& args : commandLines) {
      SCOPED_TRACE(args[0]);
      const Outcome outcome =
          d88test::RunTool(InfoPath(), work.path(), args, output.options);
      SCOPED_TRACE(outcome);
      // Each block of the output is written in a call of its own, whose
      // failure names the reason even where the C runtime keeps none for
      // the stream (Windows).
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err,
                d88test::Text(std::string("standard output: cannot write: ") +
                              std::strerror(output.reason) + "\n"));
    }
  }
  EXPECT_EQ(work.List(), std::vector<std::string>{"image.d88"});
  if (full.outputPath.empty()) {
    GTEST_SKIP() << "/dev/full is not the full device here";
  }
  EXPECT_FALSE(d88test::FullDevice().empty()) << "/dev/full was replaced";
}

// A file holds at most 64 disks; what it holds past the 64th is told, not
// dropped without a word.
TEST_F(D88InfoTest, TellsTheBytesPastTheLastDiskAnImageHolds) {
  const struct {
    int32_t disks;
    size_t more;       // bytes after them
    std::string line;  // the listing's last line; empty: the 64th disk's
  } cases[] = {
      {64, 0, ""},
      {64, 1,
       "1 byte after disk 63 is not read: an image holds at most 64 "
       "disks"},
      {64, 1000,
       "1000 bytes after disk 63 are not read: an image holds at "
       "most 64 disks"},
      {65, 0,
       "688 bytes after disk 63 are not read: an image holds at most "
       "64 disks"},
      // A disk header cut short ends the disks before the 64th.
      {63, 687, ""},
  };
  const std::string python = d88test::FindPython();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.disks) + " disks and " +
                 std::to_string(c.more) + " bytes");
    work.Renew();
    work.PutImage(d88test::Concat(
        {d88test::BuildImage(std::vector<Disk>(static_cast<size_t>(c.disks))),
         Bytes(c.more, 0x5A)}));
    const Outcome listing = Run({"image.d88"});
    SCOPED_TRACE(listing);
    ASSERT_EQ(listing.status, 0);
    const std::string last =
        c.line.empty() ? std::string("  no tracks") : c.line;
    const std::string end = d88test::Text("\n" + last + "\n");
    EXPECT_EQ(listing.out.substr(listing.out.size() -
                                 std::min(listing.out.size(), end.size())),
              end);
    const int32_t lastDisk = std::min(c.disks, 64) - 1;
    EXPECT_NE(listing.out.find(d88test::Text(
                  "\ndisk " + std::to_string(lastDisk) + " at offset " +
                  std::to_string(688 * lastDisk) + ": ")),
              std::string::npos);
    if (python.empty()) continue;
    const Outcome json = Run({"--json", "image.d88"});
    const JsonCheck check =
        d88test::CheckJson(python, json.out, {"disks/#", "bytes_past_disks"});
    ASSERT_TRUE(check.valid) << check.error;
    const size_t past = c.disks == 65 ? 688 : c.disks == 64 ? c.more : 0;
    EXPECT_EQ(check.values,
              (std::vector<std::string>{std::to_string(std::min(c.disks, 64)),
                                        std::to_string(past)}));
  }
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
}

// However many tracks and records an image holds, the listing shows at most
// 65,536 records in all; the tracks after that are shown by their heading.
TEST_F(D88InfoTest, TheListingStopsAtItsLimitOfRecords) {
  Disk disk;
  disk.tracks.push_back(d88test::StandardTrack(0, 16, 256, false));
  d88test::Track chain;
  chain.number = 1;
  SectorRecord nothing;
  nothing.c = 0xFF;
  chain.records.assign(5000, nothing);
  for (size_t k = 0; k < chain.records.size(); ++k) {
    chain.records[k].sectorCount = static_cast<int32_t>(k + 2);  // never last
  }
  disk.tracks.push_back(chain);
  Bytes image = d88test::BuildImage({disk});
  const uint32_t chainAt = d88test::TrackEntry(image, 0, 1);
  for (int32_t t = 2; t < 164; ++t) {
    d88test::PutLE32(image, d88test::TrackEntryAt(0, t), chainAt);
  }
  work.PutImage(image);
  // Track 0 lists 16 records and tracks 1 to 15 4,096 each, which leaves
  // room for 4,080 of track 16's; 147 tracks remain.
  const std::string at = std::to_string(chainAt);
  const Outcome text = Run({"image.d88"});
  SCOPED_TRACE(text);
  ASSERT_EQ(text.status, 0);
  for (const std::string& line : {
           "  track 16 (cylinder 8, side 0) at " + at +
               ": 4080 records, sector count 2",
           std::string("    the listing stops after 4080 records"),
           "  track 17 (cylinder 8, side 1) at " + at + ": not listed",
           "  track 163 (cylinder 81, side 1) at " + at + ": not listed",
           std::string("the listing stops at 65536 records: 147 more tracks "
                       "are not listed"),
       }) {
    EXPECT_NE(text.out.find(d88test::Text(line + "\n")), std::string::npos)
        << line;
  }
  // With the tracks after 17 absent, one track is left unlisted.
  Bytes fewer = image;
  for (int32_t t = 18; t < 164; ++t) {
    d88test::PutLE32(fewer, d88test::TrackEntryAt(0, t), 0);
  }
  work.PutImage(fewer);
  EXPECT_NE(
      Run({"image.d88"})
          .out.find(d88test::Text("\n  track 17 (cylinder 8, side 1) at " + at +
                                  ": not listed\nthe listing stops at "
                                  "65536 records: 1 more track is not "
                                  "listed\n")),
      std::string::npos);
  work.PutImage(image);

  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  const Outcome json = Run({"--json", "image.d88"});
  SCOPED_TRACE(json);
  ASSERT_EQ(json.status, 0);
  const JsonCheck check = d88test::CheckJson(
      python, json.out,
      {"unlisted_tracks", "disks/0/tracks/#", "disks/0/tracks/*/sectors/#",
       "disks/0/tracks/16/listing_end", "disks/0/tracks/17/listing_end",
       "disks/0/tracks/17/present"});
  ASSERT_TRUE(check.valid) << check.error;
  // The sectors of each track, 65,536 in all.
  std::string sectors = "[16";
  for (int32_t t = 1; t < 164; ++t) {
    sectors += t < 16 ? ", 4096" : t == 16 ? ", 4080" : ", 0";
  }
  sectors += "]";
  EXPECT_EQ(check.values,
            (std::vector<std::string>{"147", "164", sectors, "\"limit\"",
                                      "\"not-listed\"", "true"}));
}

// The verdicts see every record of a track, up to 65,535, past the 4,096 a
// listing shows: a sector flagged after 5,000 records, and those records
// counted in full; and an image whose every track starts with 4,100 records
// of another cylinder still looks like a D88 image.
TEST_F(D88InfoTest, VerdictsSeePastAListingsLimit) {
  work.PutImage(d88test::RecordsBeforeProg());
  const Outcome flagged = Run({"image.d88"});
  SCOPED_TRACE(flagged);
  ASSERT_EQ(flagged.status, 0);
  for (const char* line :
       {"  PROG: complete, 57344 bytes; 1 of 224 sectors flagged\n",
        "    track 10, R 2: an error status\n",
        "    track 10 also holds 5000 records of another cylinder or side, "
        "which the cut leaves out\n"}) {
    EXPECT_NE(flagged.out.find(d88test::Text(line)), std::string::npos) << line;
  }
  work.Renew();
  work.PutImage(d88test::JunkBeforeEveryRegionTrack());
  const Outcome junk = Run({"image.d88"});
  SCOPED_TRACE(junk);
  ASSERT_EQ(junk.status, 0);
  EXPECT_EQ(junk.out.find("does not look like"), std::string::npos);
  EXPECT_NE(junk.out.find(d88test::Text("  PROG: complete, 57344 bytes\n")),
            std::string::npos);
  EXPECT_NE(junk.out.find(d88test::Text("  track 10 (cylinder 5, side 0)")),
            std::string::npos)
      << "its tracks are listed";
}

// A track is listed up to 4,096 records, however many it holds.
TEST_F(D88InfoTest, ATrackIsListedUpTo4096Records) {
  Disk disk;
  Track track;
  track.number = 0;
  track.records.assign(4097, SectorRecord());  // C 0, H 0, R 1, N 1, no data
  track.records[0].data.assign(256, 0x5A);
  disk.tracks.push_back(track);
  work.PutImage(d88test::BuildImage({disk}));
  // Each record listed after the first has 0 data bytes where N 1 means 256,
  // and the first is stored 4,097 times on the track, the record past the
  // listing counted too: 4,096 problems, of which 32 are listed.
  const Outcome text = Run({"image.d88"});
  SCOPED_TRACE(text);
  ASSERT_EQ(text.status, 0);
  for (const char* line :
       {"  track 0 (cylinder 0, side 0) at 688: 4096 records, sector count "
        "4097",
        "    the listing stops after 4096 records",
        "    problem: C 0, H 0, R 1, N 1 is stored 4097 times; lookups find "
        "the first, record 0",
        "    and 4064 more problems"}) {
    EXPECT_NE(text.out.find(d88test::Text(std::string(line) + "\n")),
              std::string::npos)
        << line;
  }

  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  const Outcome json = Run({"--json", "image.d88"});
  SCOPED_TRACE(json);
  ASSERT_EQ(json.status, 0);
  const JsonCheck check = d88test::CheckJson(
      python, json.out,
      {"disks/0/tracks/#", "disks/0/tracks/0/listing_end",
       "disks/0/tracks/0/sectors/#", "disks/0/tracks/0/problems/#",
       "disks/0/tracks/0/more_problems", "unlisted_tracks"});
  ASSERT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.values, (std::vector<std::string>{"164", "\"limit\"", "4096",
                                                    "32", "4064", "0"}));
}

// --- The account of each region ----------------------------------------------
//
// What a region's run reads and passes over, worked out here from the
// image's bytes alone by the lookup rules of docs/format.md, to hold the
// JSON account and the listing's region lines to.

using StoredRecord = d88test::WalkedRecord;

// Disk 0's track `track` as its walk gives it, every record of it.
std::vector<StoredRecord> ListStored(const Bytes& image, int32_t track) {
  const int64_t entry = d88test::TrackStart(image.data(), image.size(), track);
  if (entry < 0) return {};
  d88test::TrackListing listing;
  d88test::WalkTrack(image.data(), image.size(), static_cast<size_t>(entry),
                     d88test::kWalkRecordLimit, &listing);
  return listing.records;
}

struct ReadSector {
  int32_t track, record, c, h, r, n, bytes;
  std::vector<std::string> flags;  // sorted
};

struct Account {
  std::string status;  // complete, partial, absent
  int32_t read = 0;    // bytes from the image
  // Where the run stopped, when it did not read the whole region.
  int32_t stopTrack = 0, stopC = 0, stopH = 0, stopR = 0, arrived = 0;
  std::string reason;  // the listing's words
  std::vector<ReadSector> sectors;
  std::vector<std::array<int32_t, 4>> passedOver;
};

// The run of `size` bytes of N 1 sectors, R 1 to 16 on each track, from R 1
// of `first`, as d88cut reads it.
Account AccountFromBytes(const Bytes& image, int32_t first, int32_t size) {
  Account account;
  std::vector<int32_t> tracks;  // of the run, in order, each once
  int32_t done = 0;
  int32_t track = first;
  int32_t r = 1;
  while (done < size) {
    const int32_t c = track / 2;
    const int32_t h = track % 2;
    const int32_t chunk = std::min(256, size - done);
    account.stopTrack = track;
    account.stopC = c;
    account.stopH = h;
    account.stopR = r;
    const int32_t entry =
        static_cast<int32_t>(d88test::TrackEntry(image, 0, track));
    if (entry == 0) {
      account.reason = "absent track";
      break;
    }
    if (tracks.empty() || tracks.back() != track) tracks.push_back(track);
    const std::vector<StoredRecord> records = ListStored(image, track);
    // A lookup stops at a count of 0 before its record, and after a record
    // whose count says it is the last.
    int32_t found = -1;
    for (size_t i = 0; i < records.size() && records[i].sectorCount != 0; ++i) {
      const StoredRecord& record = records[i];
      if (record.c == c && record.h == h && record.r == r && record.n == 1) {
        found = static_cast<int32_t>(i);
        break;
      }
      if (static_cast<int32_t>(i) == record.sectorCount - 1) break;
    }
    if (found < 0) {
      account.reason = "no such identification on the track";
      break;
    }
    const StoredRecord& record = records[static_cast<size_t>(found)];
    const int32_t got = std::min(record.dataLength, chunk);
    ReadSector sector{track, found, c, h, r, 1, got, {}};
    if (record.deleted != 0) sector.flags.push_back("deleted");
    for (size_t later = static_cast<size_t>(found) + 1; later < records.size();
         ++later) {
      const StoredRecord& copy = records[later];
      if (copy.c == c && copy.h == h && copy.r == r && copy.n == 1) {
        sector.flags.push_back("duplicate");
        break;
      }
    }
    if (record.dataLength > 256) sector.flags.push_back("longer");
    if (record.status != 0) sector.flags.push_back("status");
    if (got > 0) account.sectors.push_back(sector);
    if (got < chunk) {
      account.reason = "data shorter than the sector";
      account.arrived = got;
      break;
    }
    done += chunk;
    if (++r > 16) {
      r = 1;
      ++track;
    }
  }
  account.status = done == size ? "complete" : done > 0 ? "partial" : "absent";
  account.read = done == 0 ? 0 : done + account.arrived;
  for (const int32_t t : tracks) {
    std::array<int32_t, 4> over = {t, 0, 0, 0};
    for (const StoredRecord& record : ListStored(image, t)) {
      if (record.c != t / 2 || record.h != t % 2) {
        ++over[3];
      } else if (record.n != 1) {
        ++over[2];
      } else if (record.r < 1 || record.r > 16) {
        ++over[1];
      }
    }
    if (over[1] + over[2] + over[3] > 0) account.passedOver.push_back(over);
  }
  return account;
}

// The region's "sectors", "flagged", "end" and "passed_over" as the checker
// writes them.
std::vector<std::string> AccountJson(const Account& account) {
  std::string sectors = "[";
  int32_t flagged = 0;
  for (const ReadSector& sector : account.sectors) {
    if (sectors.size() > 1) sectors += ", ";
    sectors += "{\"track\": " + std::to_string(sector.track) +
               ", \"record\": " + std::to_string(sector.record) +
               ", \"c\": " + std::to_string(sector.c) +
               ", \"h\": " + std::to_string(sector.h) +
               ", \"r\": " + std::to_string(sector.r) +
               ", \"n\": " + std::to_string(sector.n) +
               ", \"bytes\": " + std::to_string(sector.bytes) +
               ", \"flags\": " + QuotedList(sector.flags) + "}";
    flagged += sector.flags.empty() ? 0 : 1;
  }
  sectors += "]";
  std::string end = "null";
  if (!account.sectors.empty()) {
    const ReadSector& last = account.sectors.back();
    end = "{\"track\": " + std::to_string(last.track) +
          ", \"c\": " + std::to_string(last.c) +
          ", \"h\": " + std::to_string(last.h) +
          ", \"r\": " + std::to_string(last.r) +
          ", \"n\": " + std::to_string(last.n) + "}";
  }
  std::string passed = "[";
  for (const std::array<int32_t, 4>& over : account.passedOver) {
    if (passed.size() > 1) passed += ", ";
    passed += "{\"track\": " + std::to_string(over[0]) +
              ", \"outside_range\": " + std::to_string(over[1]) +
              ", \"other_size\": " + std::to_string(over[2]) +
              ", \"other_track\": " + std::to_string(over[3]) + "}";
  }
  passed += "]";
  return {sectors, std::to_string(flagged), end, passed};
}

// The listing's lines for the region `name` of `size` bytes, without their
// indentation: the verdict, then its details.
std::vector<std::string> AccountLines(const Account& account,
                                      const std::string& name, int32_t size) {
  std::string text = name + ": ";
  int32_t flagged = 0;
  for (const ReadSector& sector : account.sectors) {
    flagged += sector.flags.empty() ? 0 : 1;
  }
  if (account.status == "complete") {
    text += "complete, " + std::to_string(size) + " bytes";
    if (flagged > 0) {
      text += "; " + std::to_string(flagged) + " of " +
              std::to_string(account.sectors.size()) + " sectors flagged";
    }
  } else {
    text += account.status == "absent"
                ? std::string("absent")
                : "partial: " + std::to_string(account.read) + " of " +
                      std::to_string(size) + " bytes";
    text += "; first sector not read: track " +
            std::to_string(account.stopTrack) + " (C " +
            std::to_string(account.stopC) + ", H " +
            std::to_string(account.stopH) + ", R " +
            std::to_string(account.stopR) + ", N 1), " + account.reason;
    if (account.arrived > 0) {
      text += " (" + std::to_string(account.arrived) + " bytes arrived)";
    }
  }
  std::vector<std::string> lines = {text};
  const std::map<std::string, std::string> words = {
      {"deleted", "deleted data"},
      {"status", "an error status"},
      {"duplicate", "stored more than once"},
      {"longer", "data longer than 256 bytes"}};
  for (const ReadSector& sector : account.sectors) {
    if (sector.flags.empty()) continue;
    text = "track " + std::to_string(sector.track) + ", R " +
           std::to_string(sector.r) + ":";
    const char* separator = " ";
    for (const char* flag : {"deleted", "status", "duplicate", "longer"}) {
      if (std::count(sector.flags.begin(), sector.flags.end(), flag) == 0) {
        continue;
      }
      text += separator + words.at(flag);
      separator = ", ";
    }
    lines.push_back(text);
  }
  const auto& passedOver = account.passedOver;
  for (size_t first = 0; first < passedOver.size();) {
    const std::array<int32_t, 4>& over = passedOver[first];
    // Consecutive tracks that hold the same are one line.
    size_t last = first;
    while (last + 1 < passedOver.size() &&
           passedOver[last + 1][0] == passedOver[last][0] + 1 &&
           std::equal(over.begin() + 1, over.end(),
                      passedOver[last + 1].begin() + 1)) {
      ++last;
    }
    std::vector<std::string> parts;
    const auto records = [](int32_t count) {
      return std::to_string(count) + (count == 1 ? " record" : " records");
    };
    if (over[1] > 0) parts.push_back(records(over[1]) + " outside R 1-16");
    if (over[2] > 0) {
      parts.push_back(records(over[2]) + " of another size than N 1");
    }
    if (over[3] > 0) {
      parts.push_back(records(over[3]) + " of another cylinder or side");
    }
    text = last == first
               ? "track " + std::to_string(over[0]) + " also holds"
               : "tracks " + std::to_string(over[0]) + "-" +
                     std::to_string(passedOver[last][0]) + " each also hold";
    for (size_t i = 0; i < parts.size(); ++i) {
      text += (i == 0                  ? " "
               : i + 1 == parts.size() ? " and "
                                       : ", ") +
              parts[i];
    }
    lines.push_back(text + ", which the cut leaves out");
    first = last + 1;
  }
  return lines;
}

// A disk of 40 cylinders whose every track holds `sectors` records of
// `length` bytes and size code `n`.
Bytes UniformDisk(int32_t sectors, int32_t length, uint8_t n,
                  uint8_t mediaType) {
  Disk disk;
  disk.mediaType = mediaType;
  for (int32_t t = 0; t < 80; ++t) {
    Track track = d88test::StandardTrack(t, sectors, length, true);
    for (SectorRecord& record : track.records) record.n = n;
    disk.tracks.push_back(track);
  }
  return d88test::BuildImage({disk});
}

TEST_F(D88InfoTest, TellsTheWholeAccountOfEachRegion) {
  const struct {
    const char* what;
    std::function<Bytes()> image;
  } cases[] = {
      {"the damaged sample", DamagedSample},
      {"a first copy of R 1 with deleted data, R 3 with a CRC error",
       Changed(10,
               [](std::vector<SectorRecord>& records) {
                 SectorRecord copy = WithR(records, 1);
                 copy.deleted = 0x10;
                 copy.data.assign(256, 0xDD);
                 records.insert(records.begin(), copy);
                 WithR(records, 3).status = 0xB0;
               })},
      {"a CRC error in MUSMOD's last sector",
       Changed(26,
               [](std::vector<SectorRecord>& records) {
                 WithR(records, 16).status = 0xB0;
               })},
      {"a sector whose data is longer than N says",
       Changed(11,
               [](std::vector<SectorRecord>& records) {
                 WithR(records, 5).data.resize(512);
               })},
      {"a 2HD disk of 26 sectors of 256 bytes",
       [] { return UniformDisk(26, 256, 1, 0x20); }},
      {"8 sectors of 1024 bytes (N 3)",
       [] { return UniformDisk(8, 1024, 3, 0x00); }},
      {"track 10 also holds 16 sectors of cylinder 99",
       Changed(10,
               [](std::vector<SectorRecord>& records) {
                 for (uint8_t r = 1; r <= 16; ++r) {
                   SectorRecord other = WithR(records, r);
                   other.c = 99;
                   records.push_back(other);
                 }
               })},
      // Tracks share a line only while they hold the same, each count.
      {"tracks 10 and 11 hold one record outside the range, track 12 also "
       "one of another size",
       [] {
         Disk disk = Standard();
         for (d88test::Track& track : disk.tracks) {
           if (track.number < 10 || track.number > 12) continue;
           SectorRecord outside = WithR(track.records, 16);
           outside.r = 17;
           track.records.push_back(outside);
           if (track.number != 12) continue;
           SectorRecord larger = WithR(track.records, 3);
           larger.n = 2;
           track.records.push_back(larger);
         }
         return d88test::BuildImage({disk});
       }},
      {"5,000 records of another cylinder before track 10's sectors",
       d88test::RecordsBeforeProg},
      {"4,100 records of another cylinder before each region track's",
       d88test::JunkBeforeEveryRegionTrack},
      {"track 11 holds a record of each kind the cut passes over",
       Changed(
           11,
           [](std::vector<SectorRecord>& records) {
             SectorRecord outside = WithR(records, 16);
             outside.r = 17;
             SectorRecord larger = WithR(records, 3);
             larger.n = 2;
             SectorRecord foreign = WithR(records, 1);
             foreign.c = 99;
             records.insert(records.begin() + 2, {outside, larger, foreign});
           })},
  };
  const std::string python = d88test::FindPython();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes image = c.image();
    work.Renew();
    work.PutImage(image);
    const Outcome listing = Run({"image.d88"});
    SCOPED_TRACE(listing);
    ASSERT_EQ(listing.status, 0);
    std::string regions =
        "image.d88: 1 disk\n"
        "regions of disk 0, as d88cut cuts them:\n";
    std::vector<std::string> queries;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 2; ++i) {
      const int32_t first = i == 0 ? 10 : 24;
      const Account account = AccountFromBytes(image, first, kRegions[i].size);
      const std::vector<std::string> lines =
          AccountLines(account, kRegions[i].name, kRegions[i].size);
      for (size_t k = 0; k < lines.size(); ++k) {
        regions += (k == 0 ? "  " : "    ") + lines[k] + "\n";
      }
      const std::string region = "regions/" + std::to_string(i);
      for (const char* key :
           {"/sectors", "/flagged", "/end", "/passed_over", "/lines"}) {
        queries.push_back(region + key);
      }
      std::vector<std::string> json = AccountJson(account);
      json.push_back(QuotedList(lines));
      expected.insert(expected.end(), json.begin(), json.end());
    }
    // The region lines come right after the first line, then the disk.
    const std::string start = d88test::Text(regions + "disk 0 ");
    EXPECT_EQ(listing.out.substr(0, start.size()), start);
    if (python.empty()) continue;
    const Outcome json = Run({"--json", "image.d88"});
    SCOPED_TRACE(json);
    const JsonCheck check = d88test::CheckJson(python, json.out, queries);
    ASSERT_TRUE(check.valid) << check.error;
    for (size_t i = 0; i < queries.size(); ++i) {
      EXPECT_EQ(check.values[i], expected[i]) << queries[i];
    }
  }
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
}

// The checker that every document is held to must itself refuse what is not
// strict JSON, or a broken one would let every document pass.
TEST(JsonCheckTest, RefusesWhatIsNotStrictJson) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  struct Case {
    std::string document;
    bool valid;
  };
  const Case cases[] = {
      {"[NaN]", false},
      {"[Infinity]", false},
      {"[-Infinity]", false},
      {"{\"a\": 1, \"a\": 2}", false},
      {"[{\"a\": 1, \"b\": {\"a\": 2, \"a\": 3}}]", false},
      {"[\"\\ud800\"]", false},
      {"{\"\\udc00\": 1}", false},
      {"[01]", false},
      {"[+1]", false},
      {"[.5]", false},
      {"[0x1A]", false},
      {"[\xD9\xA1]", false},          // an Arabic-Indic digit one
      {"[\"\xFF\"]", false},          // not UTF-8
      {"[\"\xC3\"]", false},          // a character cut short
      {"[\"\xED\xA0\x80\"]", false},  // a surrogate in UTF-8
      {"\xEF\xBB\xBF[1]", false},     // a byte order mark
      {"[\"a\tb\"]", false},          // a raw control character
      {"[1] [2]", false},
      {"[1,]", false},
      {"", false},
      {"{\"a\": [1, -0.5e3, true, false, null, "
       "\"\\ud83d\\ude00\xC3\xBF\\u0001\"]}"
       "\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const d88test::JsonCheck check = d88test::CheckJson(python, c.document);
    EXPECT_EQ(check.valid, c.valid) << check.error;
    if (!c.valid) {
      EXPECT_NE(check.error, "");
    }
  }
}

TEST(JsonCheckTest, GivesTheValuesAtPaths) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  const d88test::JsonCheck check = d88test::CheckJson(
      python,
      "{\"a\": [{\"b\": 1, \"c\": \"\\u00FF\"}, {\"b\": null, \"c\": \"x\"}], "
      "\"s\": null}",
      {"a/#", "a/0", "a/*/b", "a/1/c", "a/0/c", "s/x/y", "a/0/#"});
  EXPECT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.values,
            (std::vector<std::string>{"2", "{\"b\": 1, \"c\": \"\xC3\xBF\"}",
                                      "[1, null]", "\"x\"", "\"\xC3\xBF\"",
                                      "null", "2"}));
}

}  // namespace
