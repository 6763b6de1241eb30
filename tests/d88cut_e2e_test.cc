// Runs the built d88cut in a fresh directory and checks what a user sees:
// standard output and standard error byte for byte, the exit status, the
// files left behind and their bytes, and the image unchanged.
//
// The tool under test is D88CUT_PATH, or the program named by the D88CUT
// environment variable when it is set.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "d88/version.h"
#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Outcome;
using d88test::Track;

const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

std::string ToolPath() { return d88test::ToolPath("D88CUT", D88CUT_PATH); }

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
    Renew();
    const Outcome outcome = CutImage(c.image());
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, d88test::Text(c.out));
    EXPECT_EQ(outcome.err, d88test::Text(c.err));
    const std::map<std::string, Bytes> files = Files();
    EXPECT_EQ(files.size(), c.files.size());
    for (const auto& [name, bytes] : c.files) {
      ASSERT_EQ(files.count(name), 1u) << name;
      EXPECT_TRUE(files.at(name) == bytes) << name << " differs";
    }
    ExpectImageUnchanged();
  }
}

TEST_F(D88CutTest, ReplacesExistingFilesAndTakesAnyImageName) {
  const char* names[] = {
      "my disk.d88",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.d88",  // UTF-8
      "./--help",                                  // named like an option
      "--json",  // an option, but not one d88cut knows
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
      {{tool, "missing.d88"}, kOpenFailure},
      {{tool, "."}, kOpenFailure},
      // Options it does not know name images, as any argument always did.
      {{tool, "--json"}, kOpenFailure},
      {{tool, "--"}, kOpenFailure},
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

TEST_F(D88CutTest, GivesHelpAndVersionAsTheOnlyArgument) {
  const std::string tool = ToolPath();
  // A file of that name is no reason to cut: "./--help" names it.
  work.PutImage(d88test::BuildImage({Standard()}), "--help");
  const std::string help =
      "Cuts regions of disk 0 of the D88 image d88file into files of the\n"
      "current directory, replacing files of those names:\n"
      "  PROG: 57344 bytes from track 10\n"
      "  MUSMOD: 12288 bytes from track 24\n"
      "Each file is announced on standard output as it is written; the image\n"
      "is only read. A region that cannot be read at all is skipped without\n"
      "a word: run d88info d88file to see why. A file named like an option\n"
      "is given as ./--help.\n"
      "Exit status: 0 when the image was read and every file due was\n"
      "written; 1 for a wrong command line, an image that cannot be opened,\n"
      "or a file or standard output that could not be written.\n";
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
           std::strerror(d88test::ToolIsWindows() ? EACCES : EISDIR) + "\n",
       {{"MUSMOD", 12288}}},
      {"MUSMOD on a full disk",
       [&] { ASSERT_EQ(symlink("/dev/full", work.File("MUSMOD").c_str()), 0); },
       std::string("MUSMOD: cannot write: ") + std::strerror(ENOSPC) + "\n",
       {{"PROG", 57344}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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
  const struct {
    const char* what;
    Bytes image;
    bool directory;  // PROG is a directory
    std::string log;
  } cases[] = {
      {"PROG cannot be written", d88test::BuildImage({Standard()}), true,
       std::string("cutting ... PROG\nPROG: cannot write: ") +
           std::strerror(d88test::ToolIsWindows() ? EACCES : EISDIR) +
           "\ncutting ... MUSMOD\n"},
      {"PROG is partial", gap, false,
       "cutting ... PROG\nPROG: only 8192 of 57344 bytes could be read; the "
       "rest is filled with zeros\ncutting ... MUSMOD\n"},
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

// Each cut file reaches the disk before it takes its name, so that after a
// crash the name holds the old bytes or all the new ones.
TEST_F(D88CutTest, EachFileIsFlushedBeforeItTakesItsName) {
  if (d88test::HasLauncher()) {
    GTEST_SKIP() << "the tool runs under a launcher, whose own system calls "
                    "would be traced too";
  }
  const std::string strace = d88test::FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not on PATH";
  d88test::TempDir traces;
  const Outcome probe =
      d88test::RunTool(strace, traces.path(), {"-o", "/dev/null", "true"});
  SCOPED_TRACE(probe);
  if (probe.status != 0) {
    GTEST_SKIP() << "strace cannot trace a program here: " << probe.err;
  }
  work.PutImage(d88test::BuildImage({Standard()}));
  const std::string log = traces.File("calls");
  // LeakSanitizer cannot work under a tracer; a sanitizer build then leaves
  // leaks to the other tests.
  const Outcome outcome = d88test::RunTool(
      strace, work.path(),
      {"-f", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
       "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log, ToolPath(),
       "image.d88"});
  SCOPED_TRACE(outcome);
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  const Bytes calls = d88test::ReadFile(log);
  std::istringstream lines(std::string(calls.begin(), calls.end()));
  std::vector<std::string> renamed;  // the last name of each rename
  bool flushed = false;              // since the last rename
  for (std::string line; std::getline(lines, line);) {
    if (line.find("sync(") != std::string::npos) flushed = true;
    if (line.find("rename") == std::string::npos) continue;
    const size_t end = line.rfind('"');
    const size_t start = line.rfind('"', end - 1);
    ASSERT_NE(start, std::string::npos) << line;
    renamed.push_back(line.substr(start + 1, end - start - 1));
    EXPECT_TRUE(flushed) << "renamed before it was flushed: " << line;
    flushed = false;
  }
  EXPECT_EQ(renamed, (std::vector<std::string>{"PROG", "MUSMOD"}));
}

using Names = std::vector<std::string>;

// The file mode bits of `path`, following links; -1 when it cannot be read.
int ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                        : -1;
}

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

TEST_F(D88CutTest, NeverWritesOverTheImage) {
  struct Case {
    const char* what;
    std::string image;
    // Gives PROG another way to the image; false when the system refuses.
    std::function<bool()> link;
  };
  const Case cases[] = {
      {"the image named PROG", "PROG", [] { return true; }},
      {"PROG a symbolic link to the image", "image.d88",
       [&] { return symlink("image.d88", work.File("PROG").c_str()) == 0; }},
      // Last, since a file system without hard links ends the test here.
      {"PROG a hard link to the image", "image.d88",
       [&] {
         return link(work.File("image.d88").c_str(),
                     work.File("PROG").c_str()) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    work.PutImage(d88test::BuildImage({Standard()}), c.image);
    if (!c.link()) {
      GTEST_SKIP() << c.what
                   << ": the system refused: " << std::strerror(errno);
    }
    const bool wasSymlink = IsSymlink(work.File("PROG"));
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {c.image});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    EXPECT_EQ(
        outcome.err,
        d88test::Text("PROG: cannot write: it is the image being read\n"));
    ExpectImageUnchanged();
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    EXPECT_EQ(IsSymlink(work.File("PROG")), wasSymlink);
    Names names = {"MUSMOD", "PROG", "image.d88"};
    if (c.image == "PROG") names.pop_back();
    EXPECT_EQ(work.List(), names);
  }
}

// A write cut short by the file-size limit stands for a full disk: the file
// that was there stays as it was, and nothing else is left.
TEST_F(D88CutTest, AWriteThatFailsPartWayKeepsTheOldFile) {
  const Bytes old(1000, 0x11);
  struct Case {
    const char* what;
    bool hadProg;
  };
  const Case cases[] = {{"an old PROG", true}, {"no PROG before", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    work.PutImage(d88test::BuildImage({Standard()}));
    if (c.hadProg) {
      d88test::WriteFile(work.File("PROG"), old);
      ASSERT_EQ(chmod(work.File("PROG").c_str(), 0640), 0);
    }
    d88test::RunOptions options;
    options.fileSizeLimit = 16384;  // above MUSMOD's 12,288, below PROG's
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    // Wine turns EFBIG into a device failure, which reads as EIO.
    const int reason = d88test::ToolIsWindows() ? EIO : EFBIG;
    EXPECT_EQ(outcome.err, d88test::Text(std::string("PROG: cannot write: ") +
                                         std::strerror(reason) + "\n"));
    if (c.hadProg) {
      EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == old);
      EXPECT_EQ(ModeOf(work.File("PROG")), 0640);
      EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    } else {
      EXPECT_EQ(work.List(), (Names{"MUSMOD", "image.d88"}));
    }
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    ExpectImageUnchanged();
  }
}

TEST_F(D88CutTest, ReplacesARegularFileOrTheFileALinkLeadsTo) {
  work.PutImage(d88test::BuildImage({Standard()}));
  d88test::TempDir elsewhere;
  const std::string target = elsewhere.File("kept");
  d88test::WriteFile(work.File("PROG"), Bytes(100000, 0x11));
  ASSERT_EQ(chmod(work.File("PROG").c_str(), 0604), 0);
  d88test::WriteFile(target, Bytes(10, 0x22));
  ASSERT_EQ(symlink(target.c_str(), work.File("MUSMOD").c_str()), 0);

  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"});
  SCOPED_TRACE(outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
  EXPECT_EQ(ModeOf(work.File("PROG")), NewFileMode());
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

// The new file is made beside the one a link leads to, so a directory there
// that cannot be written fails the file even though the file itself could be.
TEST_F(D88CutTest, ALinkIntoADirectoryThatCannotBeWrittenFails) {
  const std::string refused = d88test::TryDropOverride();
  if (!refused.empty()) GTEST_SKIP() << "cannot drop the override: " << refused;
  work.PutImage(d88test::BuildImage({Standard()}));
  d88test::TempDir elsewhere;
  const Bytes old(10, 0x22);
  d88test::WriteFile(elsewhere.File("kept"), old);
  ASSERT_EQ(symlink(elsewhere.File("kept").c_str(), work.File("PROG").c_str()),
            0);
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0555), 0);
  d88test::RunOptions withoutOverride;
  withoutOverride.privilege = d88test::Privilege::kWithoutOverride;
  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, withoutOverride);
  SCOPED_TRACE(outcome);
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0700), 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
  EXPECT_EQ(outcome.err, d88test::Text(std::string("PROG: cannot write: ") +
                                       std::strerror(EACCES) + "\n"));
  EXPECT_TRUE(d88test::ReadFile(elsewhere.File("kept")) == old);
  EXPECT_EQ(elsewhere.List(), Names{"kept"});
  EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
  EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
}

TEST_F(D88CutTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  work.PutImage(d88test::BuildImage({Standard()}));
  d88test::RunOptions options;
  options.outputPath = "/dev/full";
  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
  SCOPED_TRACE(outcome);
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
// them and the messages meant for them would go astray.
TEST_F(D88CutTest, ClosedStandardDescriptorsAreNeverTakenByFiles) {
  // All three last: Wine cannot start a program without any of them.
  const std::vector<int> closedSets[] = {{1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closedSets) {
    SCOPED_TRACE(closed.size() == 2 ? "output and error" : "all three");
    if (d88test::ToolIsWindows() && closed.size() == 3) {
      GTEST_SKIP() << "Wine loses its own server connection with descriptors "
                      "0, 1 and 2 all closed";
    }
    Renew();
    work.PutImage(d88test::BuildImage({Standard()}));
    d88test::RunOptions options;
    options.closed = closed;
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == kProg);
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    ExpectImageUnchanged();
  }
}

}  // namespace
