// d88info over several images at once: each listing and document the one
// that image gives alone, an error line for an image that fails, the
// summary's line per image, and the CRC-32 of each file against Python's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image_builder.h"
#include "tests/json_check.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Outcome;

std::string InfoPath() { return d88test::ToolPath("D88INFO", D88INFO_PATH); }

Bytes GoodImage() {
  return d88test::BuildImage({d88test::StandardDisk(40, true)});
}

// R 7 of track 12 stored with 128 bytes and a CRC error, track 25 missing,
// as make_sample --damaged writes it.
Bytes DamagedImage() {
  Disk disk = d88test::StandardDisk(40, true);
  for (d88test::SectorRecord& record : disk.tracks[12].records) {
    if (record.r == 7) {
      record.data.resize(128);
      record.status = 0xB0;
    }
  }
  disk.tracks.erase(disk.tracks.begin() + 25);
  return d88test::BuildImage({disk});
}

// PROG read in full, R 2 of track 11 with a deleted-data mark and R 4 with
// a CRC error.
Bytes FlaggedImage() {
  Disk disk = d88test::StandardDisk(40, true);
  for (d88test::SectorRecord& record : disk.tracks[11].records) {
    if (record.r == 2) record.deleted = 0x10;
    if (record.r == 4) record.status = 0xB0;
  }
  return d88test::BuildImage({disk});
}

// Every record's data a byte longer than its size code gives: no record is
// well-formed, so the file is unlike a D88 image, yet d88cut cuts both
// regions, each sector flagged.
Bytes UnlikeImage() {
  Disk disk = d88test::StandardDisk(40, true);
  for (d88test::Track& track : disk.tracks) {
    for (d88test::SectorRecord& record : track.records)
      record.data.push_back(0);
  }
  return d88test::BuildImage({disk});
}

// Five cylinders: neither region's first track is there.
Bytes ShortImage() {
  return d88test::BuildImage({d88test::StandardDisk(5, true)});
}

Bytes TextFile() {
  const std::string text = "a list of disks, not a disk\n";
  return Bytes(text.begin(), text.end());
}

// The images of a collection with the summary's verdicts of each: a good
// one, one read in part, one with flagged sectors, one without either
// region, a file that is no D88 image, and one that is missing.
struct Image {
  const char* name;
  Bytes (*make)();   // null: missing
  const char* line;  // of the summary, before the CRC and the name
};
const Image kImages[] = {
    {"missing.d88", nullptr, "-\terror\terror"},
    {"good.d88", GoodImage, "1\tcomplete\tcomplete"},
    {"damaged.d88", DamagedImage, "1\tpartial:9856\tpartial:4096"},
    {"gone.d88", nullptr, "-\terror\terror"},
    {"notes.txt", TextFile, "0\tnot-d88\tnot-d88"},
    {"flagged.d88", FlaggedImage, "1\tflagged:2\tcomplete"},
    {"short.d88", ShortImage, "1\tabsent\tabsent"},
    {"unlike.d88", UnlikeImage, "1\tflagged:224\tflagged:48"},
};

class CollectionTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const Image& image : kImages) {
      if (image.make != nullptr)
        d88test::WriteFile(dir.File(image.name), image.make());
      names.push_back(image.name);
    }
  }

  Outcome Run(const std::vector<std::string>& args) {
    return d88test::RunTool(InfoPath(), dir.path(), args);
  }

  // The CRC-32 of each file by Python's zlib, or an empty list, having
  // failed the test, when Python could not give them.
  std::vector<std::string> PythonCrcs(const std::string& python,
                                      const std::vector<std::string>& files) {
    std::vector<std::string> argv = {
        "python3", "-c",
        "import sys, zlib\n"
        "for name in sys.argv[1:]:\n"
        "    with open(name, 'rb') as f:\n"
        "        print('%08x' % zlib.crc32(f.read()))\n"};
    argv.insert(argv.end(), files.begin(), files.end());
    const Outcome outcome = d88test::RunToolWithArgv(python, dir.path(), argv);
    std::vector<std::string> crcs;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) crcs.push_back(line);
    EXPECT_TRUE(outcome.harness.empty() && outcome.status == 0 &&
                crcs.size() == files.size())
        << outcome;
    if (crcs.size() != files.size()) crcs.clear();
    return crcs;
  }

  d88test::TempDir dir;
  std::vector<std::string> names;
};

// The options with the images after them.
std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& names) {
  options.insert(options.end(), names.begin(), names.end());
  return options;
}

TEST_F(CollectionTest, ListsEachImageAsItIsListedAlone) {
  const std::vector<std::string> modes[] = {
      {}, {"--crc32"}, {"--json"}, {"--json", "--crc32"}};
  for (const std::vector<std::string>& options : modes) {
    const bool json = !options.empty() && options[0] == "--json";
    SCOPED_TRACE(options.empty() ? "the listing" : options.back());
    // Listings are separated by a blank line, and an image that failed
    // lists nothing, so it has none; documents and error lines follow
    // each other.
    std::string out;
    std::string err;
    for (const std::string& name : names) {
      const Outcome alone = Run(With(options, {name}));
      if (!alone.harness.empty()) return;  // already a failure
      EXPECT_EQ(alone.status,
                name.find("gone") == 0 || name.find("missing") == 0 ? 1 : 0)
          << alone;
      if (!json && !out.empty() && !alone.out.empty())
        out += d88test::Text("\n");
      out += alone.out;
      err += alone.err;
    }
    const Outcome all = Run(With(options, names));
    SCOPED_TRACE(all);
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, out);
    EXPECT_EQ(all.err, err);
    const std::string reason = std::strerror(ENOENT);
    EXPECT_EQ(err, d88test::Text("d88info: missing.d88: " + reason +
                                 "\nd88info: gone.d88: " + reason + "\n"));
    if (json) {
      EXPECT_EQ(all.out.rfind(
                    d88test::Text("{\"file\": \"missing.d88\", \"error\": \"" +
                                  reason + "\"}\n"),
                    0),
                0u);
    }
  }
  // Without a failure the status is 0.
  const Outcome good = Run({"good.d88", "notes.txt", "short.d88"});
  EXPECT_EQ(good.status, 0) << good;
}

// The summary's verdicts are the JSON document's regions put in a word,
// its disks the document's, its CRC-32 Python's.
TEST_F(CollectionTest, SummarizesEachImageInALine) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  std::vector<std::string> present;
  for (const Image& image : kImages) {
    if (image.make != nullptr) present.push_back(image.name);
  }
  const std::vector<std::string> crcs = PythonCrcs(python, present);
  ASSERT_FALSE(crcs.empty());
  std::string expected = "disks\tPROG\tMUSMOD\tcrc32\tfile\n";
  size_t next = 0;
  for (const Image& image : kImages) {
    const std::string crc = image.make != nullptr ? crcs[next++] : "-";
    expected += std::string(image.line) + "\t" + crc + "\t" + image.name + "\n";
  }
  for (const char* option : {"--summary", "-s"}) {
    const Outcome summary = Run(With({option}, names));
    SCOPED_TRACE(summary);
    EXPECT_EQ(summary.status, 1);
    EXPECT_EQ(summary.out, d88test::Text(expected));
    const std::string reason = std::strerror(ENOENT);
    EXPECT_EQ(summary.err,
              d88test::Text("d88info: missing.d88: " + reason +
                            "\nd88info: gone.d88: " + reason + "\n"));
  }
  // --crc32 changes nothing: the summary has it anyway.
  EXPECT_EQ(Run(With({"--crc32", "-s"}, present)).out,
            Run(With({"-s"}, present)).out);

  // Each verdict from the document: status, read and flagged.
  for (size_t i = 0; i < present.size(); ++i) {
    SCOPED_TRACE(present[i]);
    const Outcome document = Run({"--json", "--crc32", present[i]});
    const d88test::JsonCheck check = d88test::CheckJson(
        python, document.out,
        {"crc32", "looks_like_d88", "disks/#", "regions/*/status",
         "regions/*/read", "regions/*/flagged"});
    ASSERT_TRUE(check.valid) << check.error;
    ASSERT_EQ(check.values.size(), 6u);
    EXPECT_EQ(check.values[0], "\"" + crcs[i] + "\"");
    std::string line = check.values[2];
    for (size_t region = 0; region < 2; ++region) {
      // The arrays as the checker writes them: [a, b].
      const auto item = [&](size_t value) {
        std::string list = check.values[value];
        list = list.substr(1, list.size() - 2);
        const size_t comma = list.find(", ");
        return region == 0 ? list.substr(0, comma) : list.substr(comma + 2);
      };
      const std::string status = item(3);
      std::string verdict;
      // "not-d88" stands for "absent" in a file unlike a D88 image.
      if (status == "\"absent\"") {
        verdict = check.values[1] == "false" ? "not-d88" : "absent";
      } else if (status == "\"partial\"") {
        verdict = "partial:" + item(4);
      } else if (item(5) != "0") {
        verdict = "flagged:" + item(5);
      } else {
        verdict = "complete";
      }
      line += "\t" + verdict;
    }
    EXPECT_NE(expected.find(line + "\t" + crcs[i] + "\t" + present[i] + "\n"),
              std::string::npos)
        << line;
  }
}

// The name comes last and as given, but that each byte below 0x20 and 0x7F
// is a "?", so that no name makes a line or a field of its own.
TEST_F(CollectionTest, TheSummaryWritesNoControlByteOfAName) {
  const std::string utf8 =
      "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF 1.d88";
  d88test::WriteFile(dir.File(utf8), GoodImage());
  const Outcome summary = Run({"-s", "line\none\ttab\x7F\x01.d88", utf8});
  SCOPED_TRACE(summary);
  EXPECT_EQ(summary.status, 1);
  const std::string out = d88test::Text("disks\tPROG\tMUSMOD\tcrc32\tfile\n");
  ASSERT_EQ(summary.out.compare(0, out.size(), out), 0);
  std::istringstream lines(summary.out.substr(out.size()));
  std::string error;
  std::string good;
  std::getline(lines, error);
  std::getline(lines, good);
  const std::string end = d88test::ToolIsWindows() ? "\r" : "";
  EXPECT_EQ(error, "-\terror\terror\t-\tline?one?tab??.d88" + end);
  EXPECT_EQ(good.substr(0, good.find('\t', good.find('\t', 2) + 1)),
            "1\tcomplete\tcomplete");
  EXPECT_EQ(good.substr(good.rfind('\t') + 1), utf8 + end);
}

// "file" is the name read as UTF-8, each maximal part of a sequence that
// is not well-formed one U+FFFD, as a browser's decoder reads it, and
// "file_hex" is there only then.
TEST_F(CollectionTest, NamesTheFileAsUtf8WithItsBytesWhenItIsNot) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string name;
    std::string file;  // the JSON string's contents
    std::string hex;   // empty when no "file_hex"
  } cases[] = {
      {"plain.d88", "plain.d88", ""},
      {"\xE3\x83\x87.d88", "\xE3\x83\x87.d88", ""},
      {"q\"b\\s\x01", "q\\\"b\\\\s\\u0001", ""},
      {"\xFF.d88", fffd + ".d88", "FF2E643838"},
      {"\xE3\x83.x", fffd + ".x", "E3832E78"},         // cut short
      {"\xC0\xAFx", fffd + fffd + "x", "C0AF78"},      // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd, "EDA080"},  // a surrogate
      {"\xF0\x9F\x98y", fffd + "y", "F09F9879"},       // cut short
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "F4908080"},  // too big
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex.empty() ? c.name : c.hex);
    if (!c.hex.empty() && (d88test::ToolIsWindows() || d88test::ToolIsWasi())) {
      continue;  // such a name does not reach the tool there
    }
    const Outcome outcome = Run({"--json", c.name});
    SCOPED_TRACE(outcome);
    std::string line = "{\"file\": \"" + c.file + "\", ";
    if (!c.hex.empty()) line += "\"file_hex\": \"" + c.hex + "\", ";
    line += "\"error\": \"" + std::string(std::strerror(ENOENT)) + "\"}\n";
    EXPECT_EQ(outcome.out, d88test::Text(line));
    EXPECT_EQ(outcome.status, 1);
  }
  if (d88test::ToolIsWindows() || d88test::ToolIsWasi()) {
    GTEST_SKIP() << "names that are not UTF-8 do not reach the tool here";
  }
  // The same keys begin the document of a file of such a name.
  d88test::WriteFile(dir.File("\xFF.d88"), GoodImage());
  const Outcome document = Run({"--json", "\xFF.d88"});
  EXPECT_EQ(document.out.rfind("{\"file\": \"" + fffd +
                                   ".d88\", \"file_hex\": \"FF2E643838\", "
                                   "\"looks_like_d88\": true,",
                               0),
            0u)
      << document;
}

// Files whose sizes end the eight-byte steps anywhere, and cross the read
// buffer's 256 KiB or end on it.
TEST_F(CollectionTest, TheCrcOfEachFileIsPythons) {
  const std::string python = d88test::FindPython();
  if (python.empty()) GTEST_SKIP() << d88test::kNoPython;
  const size_t sizes[] = {
      0, 1, 7, 8, 9, 4099, 256 * 1024, 256 * 1024 + 1, 3 * 1024 * 1024 + 5};
  std::vector<std::string> files;
  uint32_t seed = 1;
  for (const size_t size : sizes) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(seed >> 24);
    }
    files.push_back("size" + std::to_string(size));
    d88test::WriteFile(dir.File(files.back()), bytes);
  }
  const std::vector<std::string> crcs = PythonCrcs(python, files);
  ASSERT_FALSE(crcs.empty());
  const Outcome summary = Run(With({"-s"}, files));
  SCOPED_TRACE(summary);
  ASSERT_EQ(summary.status, 0);
  std::istringstream lines(summary.out);
  std::string line;
  std::getline(lines, line);  // the header
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_TRUE(std::getline(lines, line));
    const size_t end = line.rfind('\t');
    EXPECT_EQ(line.substr(line.rfind('\t', end - 1) + 1,
                          end - line.rfind('\t', end - 1) - 1),
              crcs[i]);
  }
  // The listing gives it on its second line.
  const Outcome listing = Run({"--crc32", files.back()});
  const size_t second = listing.out.find('\n') + 1;
  EXPECT_EQ(
      listing.out.substr(second, listing.out.find('\n', second) + 1 - second),
      d88test::Text("CRC-32: " + crcs.back() + "\n"))
      << listing;
}

// The README's loop cuts each image into a folder of its own, named after
// it, the files those d88cut writes for it alone; each line d88cut prints
// comes led by its image's name, and the folder of an image that gave
// nothing is removed.
TEST_F(CollectionTest, TheReadmesLoopCutsEachImageIntoAFolder) {
  if (d88test::HasLauncher()) {
    GTEST_SKIP() << "the loop starts d88cut by its name, not through the "
                    "launcher";
  }
  const std::optional<std::string> readme =
      d88test::ReadSourceFile("README.md");
  ASSERT_TRUE(readme);
  const size_t lead = readme->find("into a folder of its own");
  ASSERT_NE(lead, std::string::npos);
  const size_t start = readme->find("```sh\n", lead);
  const size_t end = readme->find("```\n", start + 1);
  ASSERT_NE(end, std::string::npos);
  const std::string loop = readme->substr(start + 6, end - start - 6);
  // d88cut by its name on PATH, as an installed one is.
  d88test::TempDir bin;
  const std::string cut = d88test::ToolPath("D88CUT", D88CUT_PATH);
  ASSERT_EQ(symlink(cut.c_str(), bin.File("d88cut").c_str()), 0);
  // A name that starts with "-" is no option to mkdir, cd or d88cut.
  d88test::WriteFile(dir.File("-dash.d88"), GoodImage());
  // Each image cut alone, as the loop cuts it: from a folder beside it.
  const std::vector<std::string> stems = {"good",  "damaged", "flagged",
                                          "-dash", "short",   "unlike"};
  std::vector<std::string> said;  // what the loop must print, sorted
  d88test::TempDir alone;
  ASSERT_EQ(mkdir(alone.File("cut").c_str(), 0700), 0);
  for (const std::string& stem : stems) {
    d88test::WriteFile(alone.File(stem + ".d88"),
                       d88test::ReadFile(dir.File(stem + ".d88")));
    d88test::RunOptions combined;
    combined.errorsIntoOutput = true;
    const Outcome outcome = d88test::RunTool(
        cut, alone.File("cut"), {".././" + stem + ".d88"}, combined);
    ASSERT_EQ(outcome.status, 0) << outcome;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
      said.push_back("./" + stem + ".d88: " + line);
    }
    for (const char* file : {"PROG", "MUSMOD"}) {
      rename(alone.File(std::string("cut/") + file).c_str(),
             alone.File(stem + "." + file).c_str());
    }
  }
  std::sort(said.begin(), said.end());
  const std::string shell = d88test::FindOnPath("sh");
  if (shell.empty()) GTEST_SKIP() << "no sh on PATH to run the loop";
  const Outcome outcome = d88test::RunToolWithArgv(
      shell, dir.path(),
      {"sh", "-c", "PATH='" + bin.path() + "':$PATH\n" + loop});
  SCOPED_TRACE(outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // The runs go on at once, so their lines come in any order between them.
  std::vector<std::string> printed;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, said);
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    for (const char* file : {"PROG", "MUSMOD"}) {
      EXPECT_EQ(d88test::ReadFile(dir.File(stem + "/" + file)),
                d88test::ReadFile(alone.File(stem + "." + file)))
          << file;
    }
  }
  // short.d88 has neither region, so its folder is gone; a good image's
  // stays.
  struct stat info;
  EXPECT_NE(lstat(dir.File("short").c_str(), &info), 0);
  EXPECT_EQ(lstat(dir.File("good").c_str(), &info), 0);
}

}  // namespace
