// Runs the built d88cut in a fresh directory and checks what a user sees:
// standard output and standard error byte for byte, the exit status, the
// files left behind and their bytes, and the image unchanged.
//
// The tool under test is D88CUT_PATH, or the program named by the D88CUT
// environment variable when it is set.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Track;

const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

std::string ToolPath() {
  const char* chosen = getenv("D88CUT");
  return chosen != nullptr && *chosen ? chosen : D88CUT_PATH;
}

std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool in `cwd` with exactly `argv` as its argument vector (the
// program name included, so that it can be anything or missing).
Outcome RunTool(const std::string& cwd, const std::vector<std::string>& argv) {
  d88test::TempDir capture;
  const std::string outPath = capture.File("out");
  const std::string errPath = capture.File("err");
  const std::string tool = ToolPath();
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0 ||
        dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    execv(tool.c_str(), args.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = AsText(d88test::ReadFile(outPath));
  outcome.err = AsText(d88test::ReadFile(errPath));
  return outcome;
}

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
    imageName = name;
    imageBytes = image;
    d88test::WriteFile(work->File(name), image);
    return RunTool(work->path(), {ToolPath(), name});
  }

  // What the working directory holds besides the image, name by name.
  std::map<std::string, Bytes> Files() const {
    std::map<std::string, Bytes> files;
    for (const std::string& name : work->List()) {
      if (name != imageName) files[name] = d88test::ReadFile(work->File(name));
    }
    return files;
  }

  void ExpectImageUnchanged() const {
    EXPECT_TRUE(d88test::ReadFile(work->File(imageName)) == imageBytes)
        << "the image was changed";
  }

  // A fresh working directory.
  void Renew() { work = std::make_unique<d88test::TempDir>(); }

  std::unique_ptr<d88test::TempDir> work = std::make_unique<d88test::TempDir>();
  std::string imageName;
  Bytes imageBytes;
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
      {"no disk header", [] { return Bytes(687, 0x55); }, "", "", {}},
      {"empty file", [] { return Bytes(); }, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    const Outcome outcome = CutImage(c.image());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    const std::map<std::string, Bytes> files = Files();
    EXPECT_EQ(files.size(), c.files.size());
    for (const auto& [name, bytes] : c.files) {
      ASSERT_EQ(files.count(name), 1u) << name;
      EXPECT_TRUE(files.at(name) == bytes) << name << " differs";
    }
    ExpectImageUnchanged();
  }
}

TEST_F(D88CutTest, ReplacesExistingFilesAndTakesPathsWithSpaces) {
  d88test::WriteFile(work->File("PROG"), Bytes(100000, 0x11));
  d88test::WriteFile(work->File("MUSMOD"), Bytes(100000, 0x22));
  const Outcome outcome =
      CutImage(d88test::BuildImage({Standard(true)}), "my disk.d88");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBothCut);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(d88test::ReadFile(work->File("PROG")) == kProg);
  EXPECT_TRUE(d88test::ReadFile(work->File("MUSMOD")) == kMusmod);
  ExpectImageUnchanged();
}

TEST_F(D88CutTest, RefusesAWrongCommandLine) {
  const std::string tool = ToolPath();
  d88test::WriteFile(work->File("image.d88"),
                     d88test::BuildImage({Standard()}));
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  };
  const Case cases[] = {
      {{tool}, "Usage: " + tool + " [d88file]\n"},
      {{"cutter"}, "Usage: cutter [d88file]\n"},
      {{tool, "image.d88", "image.d88"}, "Usage: " + tool + " [d88file]\n"},
      {{}, "Usage: d88cut [d88file]\n"},
      {{tool, "missing.d88"}, kOpenFailure},
      {{tool, "."}, kOpenFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : c.err);
    const Outcome outcome = RunTool(work->path(), c.argv);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(work->List(), std::vector<std::string>{"image.d88"});
  }
  EXPECT_EQ(std::strlen(kOpenFailure), 30u);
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
       [&] { ASSERT_EQ(mkdir(work->File("PROG").c_str(), 0700), 0); },
       std::string("PROG: cannot write: ") + std::strerror(EISDIR) + "\n",
       {{"MUSMOD", 12288}}},
      {"MUSMOD on a full disk",
       [&] {
         ASSERT_EQ(symlink("/dev/full", work->File("MUSMOD").c_str()), 0);
       },
       std::string("MUSMOD: cannot write: ") + std::strerror(ENOSPC) + "\n",
       {{"PROG", 57344}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    c.prepare();
    const Outcome outcome = CutImage(d88test::BuildImage({Standard()}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kBothCut);
    EXPECT_EQ(outcome.err, c.err);
    for (const auto& [name, size] : c.sizes) {
      EXPECT_EQ(d88test::ReadFile(work->File(name)).size(), size) << name;
    }
    ExpectImageUnchanged();
  }
}

}  // namespace
