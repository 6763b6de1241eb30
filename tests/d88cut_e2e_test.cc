// Runs the built d88cut in a fresh directory and checks what a user sees:
// standard output and standard error byte for byte, the exit status, the
// files left behind and their bytes, and the image unchanged.
//
// The tool under test is D88CUT_PATH, or the program named by the D88CUT
// environment variable when it is set.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "d88/version.h"
#include "tests/cut_check.h"
#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Outcome;
using d88test::Track;

using d88test::kOpenFailure;

std::string ToolPath() { return d88test::ToolPath("D88CUT", D88CUT_PATH); }
std::string InfoPath() { return d88test::ToolPath("D88INFO", D88INFO_PATH); }

Bytes Zeros(size_t count) { return Bytes(count, 0); }

Disk Standard(bool interleaved = false) {
  return d88test::StandardDisk(40, interleaved);
}

Disk Without(Disk disk, std::vector<int32_t> tracks) {
  for (int32_t number : tracks) {
    for (auto it = disk.tracks.begin(); it != disk.tracks.end(); ++it) {
      if (it->number == number) {
        disk.tracks.erase(it);
        break;
      }
    }
  }
  return disk;
}

const char kBothCut[] = "cutting ... PROG\ncutting ... MUSMOD\n";
const Bytes kProg = d88test::ExpectedRun(10, 57344);
const Bytes kMusmod = d88test::ExpectedRun(24, 12288);

class D88CutTest : public testing::Test {
 protected:
  // The fixed open-failure message, then d88cut's line with the reason
  // d88info gives for the same `name` in the working directory.
  std::string OpenFailure(const std::string& name) const {
    const Outcome info =
        d88test::RunTool(InfoPath(), work.path(), {"--", name});
    const std::string said = "d88info: " + name + ": ";
    std::string reason = info.err.rfind(said, 0) == 0
                             ? info.err.substr(said.size())
                             : "(d88info gave no reason: " + info.err + ")";
    reason = reason.substr(0, reason.find_first_of("\r\n"));
    return std::string(kOpenFailure) + "d88cut: " + name + ": " + reason + "\n";
  }

  // Writes the image into the working directory and runs the tool on it.
  Outcome CutImage(const Bytes& image, const std::string& name = "image.d88") {
    work.PutImage(image, name);
    return d88test::RunTool(ToolPath(), work.path(), {name});
  }

  std::map<std::string, Bytes> Files() const { return work.Files(); }

  void ExpectImageUnchanged() const {
    EXPECT_TRUE(work.ImageUnchanged()) << "the image was changed";
  }

  void Renew() { work.Renew(); }

  d88test::WorkDir work;
};

// The shuffled case below, and the benchmark's, only mean something if the
// lookups step back in the file more often than in an interleaved track,
// over the very sectors of the other orders.
TEST(ShuffledDiskTest, HoldsTheStandardSectorsSteppingBackAndForth) {
  const Disk standard = Standard();
  const Disk shuffled = d88test::ShuffledDisk(40);
  ASSERT_EQ(shuffled.tracks.size(), standard.tracks.size());
  for (size_t t = 0; t < standard.tracks.size(); ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    const std::vector<d88test::SectorRecord>& records =
        shuffled.tracks[t].records;
    ASSERT_EQ(shuffled.tracks[t].number, standard.tracks[t].number);
    ASSERT_EQ(records.size(), 16u);
    int stepsBack = 0;
    bool seen[17] = {};
    for (size_t i = 0; i < records.size(); ++i) {
      const d88test::SectorRecord& record = records[i];
      ASSERT_TRUE(record.r >= 1 && record.r <= 16 && !seen[record.r])
          << "R " << int{record.r};
      seen[record.r] = true;
      const d88test::SectorRecord& same =
          standard.tracks[t].records[record.r - 1];
      EXPECT_TRUE(record.c == same.c && record.h == same.h &&
                  record.n == same.n && record.data == same.data)
          << "R " << int{record.r} << " differs from the standard sector";
      if (i > 0 && record.r < records[i - 1].r) ++stepsBack;
    }
    // Sequential tracks step back never, interleaved ones once.
    EXPECT_GE(stepsBack, 2);
  }
}

TEST_F(D88CutTest, CutsWhatDiskZeroHolds) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    std::string out;
    std::string err;
    std::map<std::string, Bytes> files;
  };
  const std::string kPartialMusmod =
      "MUSMOD: only 4096 of 12288 bytes could be read; the rest is filled "
      "with zeros\n";
  const Case cases[] = {
      {"sequential tracks",
       [] { return d88test::BuildImage({Standard()}); },
       kBothCut,
       "",
       {{"PROG", kProg}, {"MUSMOD", kMusmod}}},
      {"interleaved tracks",
       [] { return d88test::BuildImage({Standard(true)}); },
       kBothCut,
       "",
       {{"PROG", kProg}, {"MUSMOD", kMusmod}}},
      {"shuffled tracks",
       [] { return d88test::BuildImage({d88test::ShuffledDisk(40)}); },
       kBothCut,
       "",
       {{"PROG", kProg}, {"MUSMOD", kMusmod}}},
      {"only disk 0 counts",
       [] {
         return d88test::BuildImage(
             {Without(Standard(), {10, 24}), Standard()});
       },
       "",
       "",
       {}},
      {"no track 24",
       [] { return d88test::BuildImage({Without(Standard(), {24})}); },
       "cutting ... PROG\n",
       "",
       {{"PROG", kProg}}},
      // Zeros past what was read, never PROG's bytes at the same place.
      {"no track 25",
       [] { return d88test::BuildImage({Without(Standard(), {25})}); },
       kBothCut,
       kPartialMusmod,
       {{"PROG", kProg},
        {"MUSMOD",
         d88test::Concat({d88test::ExpectedRun(24, 4096), Zeros(8192)})}}},
      {"PROG cut short, no MUSMOD",
       [] {
         Disk disk = Standard();
         disk.tracks.resize(13);
         return d88test::BuildImage({disk});
       },
       "cutting ... PROG\n",
       "PROG: only 12288 of 57344 bytes could be read; the rest is filled with "
       "zeros\n",
       {{"PROG", d88test::Concat({d88test::ExpectedRun(10, 12288),
                                  Zeros(57344 - 12288)})}}},
      // What came of a sector that fell short stays, then zeros.
      {"R 7 of track 12 stored with 128 bytes",
       [] {
         Disk disk = Standard(true);
         for (d88test::SectorRecord& record : disk.tracks[12].records) {
           if (record.r == 7) record.data.resize(128);
         }
         return d88test::BuildImage({disk});
       },
       kBothCut,
       "PROG: only 9856 of 57344 bytes could be read; the rest is filled with "
       "zeros\n",
       {{"PROG", d88test::Concat({d88test::ExpectedRun(10, 38 * 256),
                                  d88test::SectorData(12, 7, 128),
                                  Zeros(57344 - 9856)})},
        {"MUSMOD", kMusmod}}},
      {"the file ends inside R 7 of track 12's data",
       [] {
         Bytes image = d88test::BuildImage({Standard()});
         image.resize(d88test::TrackEntry(image, 0, 12) + 6 * 272 + 16 + 100);
         return image;
       },
       "cutting ... PROG\n",
       "PROG: only 9828 of 57344 bytes could be read; the rest is filled with "
       "zeros\n",
       {{"PROG", d88test::Concat({d88test::ExpectedRun(10, 38 * 256),
                                  d88test::SectorData(12, 7, 100),
                                  Zeros(57344 - 9828)})}}},
      {"no disk header", [] { return Bytes(687, 0x55); }, "", "", {}},
      {"empty file", [] { return Bytes(); }, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d88test::ExpectCutAsTold(ToolPath(), InfoPath(), c.image(),
                             {c.out, c.err, c.files});
  }
}

TEST_F(D88CutTest, ReplacesExistingFilesAndTakesAnyImageName) {
  const char* names[] = {
      "my disk.d88",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.d88",  // UTF-8
      "\xF0\x9F\x92\xBE.d88",  // past U+FFFF: a pair in UTF-16
      "./--help",              // named like an option
      "--json",                // an option, but not one d88cut knows
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Renew();
    d88test::WriteFile(work.File("PROG"), Bytes(100000, 0x11));
    d88test::WriteFile(work.File("MUSMOD"), Bytes(100000, 0x22));
    const Outcome outcome =
        CutImage(d88test::BuildImage({Standard(true)}), name);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    ExpectImageUnchanged();
  }
}

TEST_F(D88CutTest, RefusesAWrongCommandLine) {
  const std::string tool = ToolPath();
  d88test::WriteFile(work.File("image.d88"), d88test::BuildImage({Standard()}));
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  };
  const Case cases[] = {
      {{tool}, "Usage: " + tool + " [d88file]\n"},
      {{"cutter"}, "Usage: cutter [d88file]\n"},
      {{tool, "image.d88", "image.d88"}, "Usage: " + tool + " [d88file]\n"},
      {{tool, "--help", "image.d88"}, "Usage: " + tool + " [d88file]\n"},
      {{tool, "image.d88", "--version"}, "Usage: " + tool + " [d88file]\n"},
      {{}, "Usage: d88cut [d88file]\n"},
      {{tool, "missing.d88"}, OpenFailure("missing.d88")},
      {{tool, "."}, OpenFailure(".")},
      // Options it does not know name images, as any argument always did.
      {{tool, "--json"}, OpenFailure("--json")},
      {{tool, "--"}, OpenFailure("--")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : c.err);
    // A launcher gives the tool a name of its own choosing.
    if (d88test::HasLauncher() && (c.argv.empty() || c.argv[0] != tool)) {
      continue;
    }
    const Outcome outcome =
        d88test::HasLauncher()
            ? d88test::RunTool(tool, work.path(),
                               {c.argv.begin() + 1, c.argv.end()})
            : d88test::RunToolWithArgv(tool, work.path(), c.argv);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    if (d88test::HasLauncher() && c.err.rfind("Usage: ", 0) == 0) {
      EXPECT_TRUE(d88test::IsUsage(outcome.err, tool, " [d88file]"))
          << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, d88test::Text(c.err));
    }
    EXPECT_EQ(work.List(), std::vector<std::string>{"image.d88"});
  }
  EXPECT_EQ(std::strlen(kOpenFailure), 30u);
}

// The README's way of reading the open-failure message on a UTF-8
// terminal gives the text it shows: the first line alone, since the second
// may hold a name in UTF-8.
TEST_F(D88CutTest, TheReadmeReadsTheOpenFailureThroughIconv) {
  const std::optional<std::string> readme =
      d88test::ReadSourceFile("README.md");
  ASSERT_TRUE(readme);
  const std::string command =
      "$ d88cut missing.d88 2>&1 | head -n 1 | iconv -f SHIFT_JIS -t UTF-8\n";
  const size_t start = readme->find(command);
  ASSERT_NE(start, std::string::npos) << "no example: " << command;
  const size_t textStart = start + command.size();
  const std::string shown =
      readme->substr(textStart, readme->find('\n', textStart) + 1 - textStart);

  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"missing.d88"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, d88test::Text(OpenFailure("missing.d88")));
  iconv_t converter = iconv_open("UTF-8", "SHIFT_JIS");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "this system's iconv cannot convert from SHIFT_JIS";
  }
  std::string in = outcome.err.substr(0, outcome.err.find('\n') + 1);
  char converted[256];
  char* from = &in[0];
  size_t fromLeft = in.size();
  char* to = converted;
  size_t toLeft = sizeof converted;
  const size_t result = iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  ASSERT_NE(result, static_cast<size_t>(-1)) << std::strerror(errno);
  EXPECT_EQ(std::string(converted, to), d88test::Text(shown));
}

TEST_F(D88CutTest, GivesHelpAndVersionAsTheOnlyArgument) {
  const std::string tool = ToolPath();
  // A file of that name is no reason to cut: "./--help" names it.
  work.PutImage(d88test::BuildImage({Standard()}), "--help");
  const std::string help =
      "Cuts regions of disk 0 of the D88 image d88file into files of the\n"
      "current directory, replacing files of those names:\n"
      "  PROG: 57344 bytes from track 10\n"
      "  MUSMOD: 12288 bytes from track 24\n"
      "Each file is announced on standard output before it is written; the\n"
      "image is only read. A region the image does not hold is not cut;\n"
      "standard error says why, in d88info's words, and names any file of\n"
      "its name left as it was. An image that cannot be opened gets a fixed\n"
      "message in Shift_JIS, then a line with the reason. A file named like\n"
      "an option is given as ./--help.\n"
      "Exit status: 0 when the image was read and every file due was\n"
      "written; 1 for a wrong command line, an image that cannot be opened\n"
      "or read, or a file or standard output that could not be written.\n";
  const std::string version = std::string("d88cut ") + d88::kVersion + "\n";
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = d88test::RunTool(tool, work.path(), {option});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    if (option[1] == 'V' || option[2] == 'v') {
      EXPECT_EQ(outcome.out, d88test::Text(version));
    } else {
      const size_t end = outcome.out.find('\n') + 1;
      EXPECT_TRUE(
          d88test::IsUsage(outcome.out.substr(0, end), tool, " [d88file]"))
          << outcome.out;
      EXPECT_EQ(outcome.out.substr(end), d88test::Text(help));
    }
    EXPECT_EQ(work.List(), std::vector<std::string>{"--help"});
  }
  EXPECT_TRUE(std::regex_match(
      version, std::regex("d88cut [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

TEST_F(D88CutTest, AFileThatCannotBeWrittenFailsTheRunButNotTheOthers) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string err;
    std::map<std::string, size_t> sizes;  // regular files left, by size
  };
  const Case cases[] = {
      {"a directory named PROG",
       [&] { ASSERT_EQ(mkdir(work.File("PROG").c_str(), 0700), 0); },
       // Windows refuses to open a directory as a file for want of access.
       std::string("PROG: cannot write: ") +
           std::strerror(d88test::ToolIsWindows() ? EACCES : EISDIR) +
           "\nPROG: the PROG here was left as it was\n",
       {{"MUSMOD", 12288}}},
      {"MUSMOD a link into a directory that is not there",
       [&] {
         ASSERT_EQ(symlink("missing/MUSMOD", work.File("MUSMOD").c_str()), 0);
       },
       std::string("MUSMOD: cannot write: ") + std::strerror(ENOENT) +
           "\nMUSMOD: the MUSMOD here was left as it was\n",
       {{"PROG", 57344}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine takes a link that leads nowhere for no file, and makes one.
    if (d88test::ToolIsWindows() && c.err.rfind("MUSMOD", 0) == 0) continue;
    Renew();
    c.prepare();
    const Outcome outcome = CutImage(d88test::BuildImage({Standard()}));
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    EXPECT_EQ(outcome.err, d88test::Text(c.err));
    for (const auto& [name, size] : c.sizes) {
      EXPECT_EQ(d88test::ReadFile(work.File(name)).size(), size) << name;
    }
    ExpectImageUnchanged();
  }
}

// Each message follows the announcement it is about, even where standard
// output is a file and so buffered, as a log of both shows.
TEST_F(D88CutTest, MessagesKeepTheirOrderInACombinedLog) {
  Bytes gap = d88test::BuildImage({Standard()});
  d88test::PutLE32(gap, d88test::TrackEntryAt(0, 12), 0);
  Disk marked = Standard();
  marked.tracks[10].records[0].status = 0xB0;
  const struct {
    const char* what;
    Bytes image;
    bool directory;  // PROG is a directory
    std::string log;
  } cases[] = {
      {"PROG cannot be written", d88test::BuildImage({Standard()}), true,
       std::string("cutting ... PROG\nPROG: cannot write: ") +
           std::strerror(d88test::ToolIsWindows() ? EACCES : EISDIR) +
           "\nPROG: the PROG here was left as it was\ncutting ... MUSMOD\n"},
      {"PROG is partial", gap, false,
       "cutting ... PROG\nPROG: only 8192 of 57344 bytes could be read; the "
       "rest is filled with zeros\ncutting ... MUSMOD\n"},
      {"PROG has a sector marked bad", d88test::BuildImage({marked}), false,
       "cutting ... PROG\nPROG: 1 of 224 sectors carry an error status or a "
       "deleted mark in the image; d88info lists them\ncutting ... MUSMOD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    if (c.directory) {
      ASSERT_EQ(mkdir(work.File("PROG").c_str(), 0700), 0);
    }
    work.PutImage(c.image);
    d88test::RunOptions options;
    options.errorsIntoOutput = true;
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.out, d88test::Text(c.log));
  }
}

using Names = std::vector<std::string>;

bool IsSymlink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What a file newly created with mode 0666 gets here.
int NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<int>(0666 & ~mask);
}

// The owner and group of `path`, following links.
std::pair<uid_t, gid_t> OwnerOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {-1, -1};
  return {info.st_uid, info.st_gid};
}

// A replaced file keeps its permission bits and, where the process may set
// them, its owner and group; a link stays a link.
TEST_F(D88CutTest, ReplacesARegularFileOrTheFileALinkLeadsTo) {
  work.PutImage(d88test::BuildImage({Standard()}));
  d88test::TempDir elsewhere;
  const std::string target = elsewhere.File("kept");
  d88test::WriteFile(work.File("PROG"), Bytes(100000, 0x11));
  ASSERT_EQ(chmod(work.File("PROG").c_str(), 0640), 0);
  d88test::WriteFile(target, Bytes(10, 0x22));
  ASSERT_EQ(chmod(target.c_str(), 0751), 0);
  ASSERT_EQ(symlink(target.c_str(), work.File("MUSMOD").c_str()), 0);
  // Only root may give a file away, and a file of another owner is kept
  // only where the process may give the new one the same.
  // Wine's server, which renames for the Windows build, may not touch
  // another's file: it runs without the override capabilities.
  // Neither do Windows files nor WASI's have such bits to keep.
  const bool keepsBits = !d88test::ToolIsWindows() && !d88test::ToolIsWasi();
  const bool giveAway = geteuid() == 0 && keepsBits;
  const std::pair<uid_t, gid_t> other = {4321, 4322};
  if (giveAway) {
    ASSERT_EQ(chown(work.File("PROG").c_str(), 4321, 4322), 0);
  }

  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"});
  SCOPED_TRACE(outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
  EXPECT_EQ(d88test::ModeOf(work.File("PROG")),
            keepsBits ? 0640 : NewFileMode());
  EXPECT_EQ(d88test::ModeOf(target), keepsBits ? 0751 : NewFileMode());
  if (giveAway) {
    EXPECT_EQ(OwnerOf(work.File("PROG")), other);
  }
  EXPECT_TRUE(IsSymlink(work.File("MUSMOD")));
  EXPECT_TRUE(d88test::ReadFile(target) == kMusmod);
  EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
  EXPECT_EQ(elsewhere.List(), Names{"kept"});
  ExpectImageUnchanged();
}

// Windows takes plain paths of up to 260 characters; the tool reaches files
// whatever the length of their paths, absolute or not: the image, and the
// file that a link makes it write.
TEST_F(D88CutTest, ReachesFilesPastTwoHundredAndSixtyCharacters) {
  std::string deep;  // relative to the working directory
  while (work.path().size() + deep.size() <= 300) {
    deep += (deep.empty() ? "" : "/") + std::string(60, 'd') +
            std::to_string(deep.size() / 61);
    ASSERT_EQ(mkdir(work.File(deep).c_str(), 0700), 0) << deep;
  }
  const std::string image = deep + "/image.d88";
  d88test::WriteFile(work.File(image), d88test::BuildImage({Standard()}));
  const std::string kept = work.File(deep + "/kept");
  const struct {
    const char* what;
    std::string cwd;
    std::string image;
  } cases[] = {
      {"an absolute path", work.path(), work.File(image)},
      {"a relative path", work.path(), image},
      // Last: Wine starts a program whose working directory passes 260
      // characters in its Windows directory instead.
      {"in that directory", work.File(deep), "image.d88"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (d88test::ToolIsWindows() && c.cwd != work.path()) {
      GTEST_SKIP() << "Wine cannot start a program in a directory whose path "
                      "passes 260 characters";
    }
    const std::string link = c.cwd + "/MUSMOD";
    d88test::WriteFile(kept, Bytes(10, 0x22));
    unlink(link.c_str());
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    const Outcome outcome = d88test::RunTool(ToolPath(), c.cwd, {c.image});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(d88test::ReadFile(c.cwd + "/PROG") == kProg);
    EXPECT_TRUE(IsSymlink(link));
    EXPECT_TRUE(d88test::ReadFile(kept) == kMusmod);
  }
}

// What only a Windows build does is tested only where the tool under test is
// one: elsewhere there is nothing to run.
#if defined(D88_TESTS_WINDOWS_TOOLS)

// An argument that is not UTF-16, with a surrogate unpaired, names no file:
// not the one it would name with the surrogate left out or replaced by
// U+FFFD, nor the one U+FFFD names, as the byte that stands for such an
// argument would if it were read leniently.
TEST_F(D88CutTest, AnArgumentThatIsNotUtf16NamesNoFile) {
  const std::string why = d88test::WhyNoUtf16Arguments();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string kFloppy = "\xF0\x9F\x92\xBE";   // U+1F4BE
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<std::string> decoys = {
      "game.d88",
      "game.d88" + kReplacement,
      kReplacement + "game.d88",
      kFloppy + "game.d88",
      kReplacement + kFloppy + "game.d88",
      kReplacement,
  };
  const Bytes image = d88test::BuildImage({Standard()});
  for (const std::string& name : decoys) {
    d88test::WriteFile(work.File(name), image);
  }
  const struct {
    const char* what;
    std::u16string argument;
    bool cut;
  } cases[] = {
      {"a pair", u"\xD83D\xDCBEgame.d88", true},
      {"the first half of a pair at the end", u"game.d88\xD83D", false},
      {"the first half before another character", u"\xD83Dgame.d88", false},
      {"the first half twice", u"\xD83D\xD83D\xDCBEgame.d88", false},
      {"the second half alone", u"\xDCBEgame.d88", false},
  };
  std::vector<std::string> left = decoys;
  std::sort(left.begin(), left.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(work.File("PROG").c_str());
    unlink(work.File("MUSMOD").c_str());
    const Outcome outcome =
        d88test::RunToolWithUnits(ToolPath(), work.path(), {c.argument});
    SCOPED_TRACE(outcome);
    if (c.cut) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      // The program is given the byte 0xFF for it, which begins no UTF-8
      // name, and says so.
      EXPECT_EQ(outcome.err,
                d88test::Text(std::string(kOpenFailure) +
                              "d88cut: \xFF: " + std::strerror(ENOENT) + "\n"));
      EXPECT_EQ(work.List(), left);
    }
  }
}

// The UTF-16 units of the UTF-8 `text`: one a character, two for one past
// U+FFFF, whose lead byte is 0xF0 or more.
size_t CountUnits(const std::string& text) {
  size_t units = 0;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// A path of `units` UTF-16 units to image.d88 in the working directory:
// `step` `steps` times, then "./" and "d/../" to make up the rest, so that
// Windows makes it as short as "image.d88" when it makes it absolute.
std::string MakePathOfUnits(size_t units, const std::string& step,
                            size_t steps) {
  std::string path;
  for (size_t i = 0; i < steps; ++i) path += step;
  const size_t kName = std::strlen("image.d88");
  size_t length = CountUnits(path);
  if ((units - length - kName) % 2 != 0) {
    path += "d/../";
    length += 5;
  }
  for (; length + kName < units; length += 2) path += "./";
  return path + "image.d88";
}

// The library widens an image's path in its read window, half of which
// holds the path as given: 16,383 UTF-16 units and the zero, however long
// they are in UTF-8. A longer path, up to the most a command line carries,
// names no file, rather than a part of it.
TEST_F(D88CutTest, TakesImagePathsOfUpTo16383Units) {
  ASSERT_TRUE(d88test::ToolIsWindows())
      << "the harness: D88_TOOL_PLATFORM does not say the tool is the "
         "Windows build these tests were built for";
  work.PutImage(d88test::BuildImage({Standard()}));
  const struct {
    const char* what;
    std::string path;
    size_t units;
    bool cut;
  } cases[] = {
      {"the longest", MakePathOfUnits(16383, "", 0), 16383, true},
      {"the longest, in pairs of 4 bytes",
       MakePathOfUnits(16383, "\xF0\x9F\x92\xBE/../", 2729), 16383, true},
      {"one unit longer", MakePathOfUnits(16384, "", 0), 16384, false},
      {"near the most a command line carries", MakePathOfUnits(32001, "", 0),
       32001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CountUnits(c.path), c.units);
    unlink(work.File("PROG").c_str());
    unlink(work.File("MUSMOD").c_str());
    const Outcome outcome = d88test::RunTool(ToolPath(), work.path(), {c.path});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, c.cut ? 0 : 1);
    EXPECT_EQ(outcome.out, c.cut ? d88test::Text(kBothCut) : "");
    EXPECT_EQ(outcome.err, c.cut ? "" : d88test::Text(OpenFailure(c.path)));
    EXPECT_EQ(work.Files().size(), c.cut ? 2u : 0u);
  }
}

#endif  // D88_TESTS_WINDOWS_TOOLS

// Directories `count` deep below the directory `base`, each with a name of
// 200 characters, made one at a time so that their whole path may pass
// PATH_MAX; the descriptors of each, from the top, go to `levels`. False when
// one cannot be made.
bool MakeDeepDirectories(int base, int count, std::vector<int>* levels) {
  const std::string name(200, 'd');
  for (int i = 0; i < count; ++i) {
    const int parent = levels->empty() ? base : levels->back();
    if (mkdirat(parent, name.c_str(), 0700) != 0) return false;
    const int level = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (level < 0) return false;
    levels->push_back(level);
  }
  return true;
}

// Removes what MakeDeepDirectories made, and the files `names` in the
// deepest, from the bottom up.
void RemoveDeepDirectories(int base, std::vector<int>* levels,
                           const std::vector<std::string>& names) {
  const std::string name(200, 'd');
  if (!levels->empty()) {
    for (const std::string& file : names)
      unlinkat(levels->back(), file.c_str(), 0);
  }
  while (!levels->empty()) {
    close(levels->back());
    levels->pop_back();
    unlinkat(levels->empty() ? base : levels->back(), name.c_str(),
             AT_REMOVEDIR);
  }
}

// Links are followed one at a time, each from the directory it sits in, so
// a chain whose whole path is longer than PATH_MAX still leads to a file
// that is replaced as a whole; a loop, or a chain longer than the system
// itself follows, is refused as the system refuses it.
TEST_F(D88CutTest, LinksAreFollowedOneAtATime) {
  if (d88test::ToolIsWindows()) {
    GTEST_SKIP() << "Windows paths are a matter of their own";
  }
  work.PutImage(d88test::BuildImage({Standard()}));
  const int top = open(work.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  // PROG -> 12 levels down/next, next -> 12 levels further down/kept:
  // about 4,900 characters from the work directory to kept.
  std::vector<int> first;
  std::vector<int> second;
  const bool made = MakeDeepDirectories(top, 12, &first) &&
                    MakeDeepDirectories(first.back(), 12, &second);
  std::string down;
  for (int i = 0; i < 12; ++i) down += std::string(200, 'd') + "/";
  const bool linked =
      made && symlinkat((down + "next").c_str(), top, "PROG") == 0 &&
      symlinkat((down + "kept").c_str(), first.back(), "next") == 0;
  const int kept =
      linked ? openat(second.back(), "kept", O_WRONLY | O_CREAT | O_EXCL, 0600)
             : -1;
  struct stat before;
  const bool ready = kept >= 0 && write(kept, "old", 3) == 3 &&
                     fstat(kept, &before) == 0 && close(kept) == 0;
  // Node's WASI joins every path to its directory's before it opens it, so
  // there no path may pass PATH_MAX, whatever the program does.
  if (ready && !d88test::ToolIsWasi()) {
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    struct stat after;
    ASSERT_EQ(fstatat(second.back(), "kept", &after, 0), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "kept was written in place";
    EXPECT_EQ(after.st_size, 57344);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_TRUE(IsSymlink(work.File("PROG")));
    Names left;
    const int bottom = dup(second.back());
    if (DIR* listing = bottom >= 0 ? fdopendir(bottom) : nullptr) {
      while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.' || entry->d_name[1] > '.') {
          left.push_back(entry->d_name);
        }
      }
      closedir(listing);
    }
    EXPECT_EQ(left, Names{"kept"});
  }
  RemoveDeepDirectories(first.back(), &second, {"kept"});
  RemoveDeepDirectories(top, &first, {"next"});
  close(top);
  ASSERT_TRUE(ready) << "cannot make the chain: " << std::strerror(errno);

  // A link to itself, two that lead to each other, and chains of 40 links,
  // as many as the system itself follows, and of 41.
  const auto chain = [](int links) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string from = "PROG";
    for (int k = 1; k <= links; ++k) {
      std::string to = k == links ? "end" : "link" + std::to_string(k);
      names.emplace_back(from, to);
      from = to;
    }
    return names;
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
    bool followed;
  } cases[] = {
      {"a link to itself", {{"PROG", "PROG"}}, false},
      {"two links", {{"PROG", "other"}, {"other", "PROG"}}, false},
      {"a chain of 40 links", chain(40), true},
      {"a chain of 41 links", chain(41), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    work.PutImage(d88test::BuildImage({Standard()}));
    const Bytes old = {'o', 'l', 'd'};
    d88test::WriteFile(work.File("end"), old);
    for (const auto& [name, text] : c.links) {
      ASSERT_EQ(symlink(text.c_str(), work.File(name).c_str()), 0);
    }
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"});
    // The C library of WebAssembly builds, musl's, words it its own way.
    const std::string loop =
        d88test::ToolIsWasi() ? "Symbolic link loop" : std::strerror(ELOOP);
    EXPECT_EQ(outcome.status, c.followed ? 0 : 1);
    EXPECT_EQ(outcome.err,
              c.followed ? ""
                         : "PROG: cannot write: " + loop +
                               "\nPROG: the PROG here was left as it was\n");
    EXPECT_TRUE(d88test::ReadFile(work.File("end")) ==
                (c.followed ? kProg : old));
    EXPECT_TRUE(IsSymlink(work.File("PROG")));
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
  }
}

TEST_F(D88CutTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  d88test::RunOptions options;
  options.outputPath = d88test::FullDevice();
  if (options.outputPath.empty()) {
    GTEST_SKIP() << "/dev/full is not the full device here";
  }
  work.PutImage(d88test::BuildImage({Standard()}));
  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
  SCOPED_TRACE(outcome);
  EXPECT_FALSE(d88test::FullDevice().empty()) << "/dev/full was replaced";
  EXPECT_EQ(outcome.status, 1);
  // The Windows C runtime keeps only the stream's error flag, not why.
  const int reason = d88test::ToolIsWindows() ? EIO : ENOSPC;
  EXPECT_EQ(outcome.err,
            d88test::Text(std::string("standard output: cannot write: ") +
                          std::strerror(reason) + "\n"));
  EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
  EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
  EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
}

// With its standard descriptors closed, the image and the files would take
// them and the messages meant for them would go astray. The files are still
// cut; what was to be printed on a closed standard output fails the run as
// a write there would, and a closed standard error can tell nothing.
TEST_F(D88CutTest, ClosedStandardDescriptorsAreNeverTakenByFiles) {
  if (d88test::ToolIsWasi()) {
    GTEST_SKIP() << "Node opens /dev/null on the descriptors closed at its "
                    "start, so a WASI program never sees them closed";
  }
  // The Windows C runtime keeps only the stream's error flag, not why.
  const std::string badDescriptor =
      std::string("standard output: cannot write: ") +
      std::strerror(d88test::ToolIsWindows() ? EIO : EBADF) + "\n";
  const struct {
    const char* what;
    std::vector<int> closed;
    std::string err;  // checked only while standard error is open
  } cases[] = {
      {"output", {1}, badDescriptor},
      {"output and error", {1, 2}, ""},
      // All three last: Wine cannot start a program without any of them.
      {"all three", {0, 1, 2}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (d88test::ToolIsWindows() && c.closed.size() == 3) {
      GTEST_SKIP() << "Wine loses its own server connection with descriptors "
                      "0, 1 and 2 all closed";
    }
    Renew();
    work.PutImage(d88test::BuildImage({Standard()}));
    d88test::RunOptions options;
    options.closed = c.closed;
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
    SCOPED_TRACE(outcome);
    // Wine gives a program whose output and error are both closed a
    // console of its own to write to.
    const bool console = d88test::ToolIsWindows() && c.closed.size() > 1;
    EXPECT_EQ(outcome.status, console ? 0 : 1);
    EXPECT_EQ(outcome.err, d88test::Text(c.err));
    EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    ExpectImageUnchanged();
  }
}

// Nothing to print is no failure, even with standard output closed.
TEST_F(D88CutTest, AClosedStandardOutputWithNothingToPrintIsNoFailure) {
  work.PutImage(Bytes());
  d88test::RunOptions options;
  options.closed = {1};
  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            d88test::Text("d88cut: image.d88: does not look like a D88 image: "
                          "the file is shorter than a disk header\n"));
}

}  // namespace
