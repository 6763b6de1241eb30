// Runs the built d88cut as a user would and checks how it writes its files:
// each flushed before it takes its name, and named in one step; what an
// interruption or a kill -9 leaves; a write past the file-size limit; the
// image never written, whatever leads to it; and what is written in place
// (devices, FIFOs, files whose directory refuses the new file or its
// renaming).
//
// The tool under test is D88CUT_PATH, or the program named by the D88CUT
// environment variable when it is set.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Outcome;
using Names = std::vector<std::string>;

std::string ToolPath() { return d88test::ToolPath("D88CUT", D88CUT_PATH); }

const char kBothCut[] = "cutting ... PROG\ncutting ... MUSMOD\n";
const char kIsImage[] = "PROG: cannot write: it is the image being read\n";
const Bytes kProg = d88test::ExpectedRun(10, 57344);
const Bytes kMusmod = d88test::ExpectedRun(24, 12288);
const Bytes kOldProg(100, 0x11);
const Bytes kOldMusmod(10, 0x22);

Bytes StandardImage() {
  return d88test::BuildImage({d88test::StandardDisk(40, false)});
}

// The inode of `path` itself, not of what a link leads to; 0 when none.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class D88CutOutputTest : public testing::Test {
 protected:
  void ExpectImageUnchanged() const {
    EXPECT_TRUE(work.ImageUnchanged()) << "the image was changed";
  }

  d88test::WorkDir work;
};

// ---------------------------------------------------------------------------
// Under strace: the order of the calls, interruptions and kills at a chosen
// call.

// The lines of the file `path`.
// One system call of strace's log: its name, the strings among its
// arguments (the file names), its result, and its whole line for reports.
struct Call {
  std::string name;
  std::vector<std::string> strings;
  std::string result;
  std::string line;
};

// The calls of a log that strace wrote with -f, in order; its other lines
// (signals) are left out.
std::vector<Call> CallsOf(const std::string& path) {
  std::vector<Call> calls;
  for (const std::string& line : d88test::LinesOf(path)) {
    size_t at = line.find_first_not_of("0123456789 ");
    const size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos) continue;
    Call call;
    call.name = line.substr(at, open - at);
    if (call.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
        std::string::npos) {
      continue;
    }
    for (at = open; at < line.size(); ++at) {
      if (line[at] != '"') continue;
      std::string text;
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\') ++at;  // an escape is never the string's end
        if (at < line.size()) text += line[at];
      }
      call.strings.push_back(text);
    }
    const size_t equals = line.rfind(" = ");
    if (equals != std::string::npos) call.result = line.substr(equals + 3);
    call.line = line;
    calls.push_back(call);
  }
  return calls;
}

bool IsRename(const Call& call) { return call.name.rfind("rename", 0) == 0; }

// Whether `call` gives a file the name `name`: a link or a rename to it.
bool GivesName(const Call& call, const std::string& name) {
  return (call.name == "linkat" || IsRename(call)) && !call.strings.empty() &&
         call.strings.back() == name;
}

// Whether `name` is a temporary name the tool gives a file of `files` (a
// regular expression): "." and the file's name, "." and 8 characters.
bool IsTemporaryName(const std::string& name,
                     const std::string& files = "PROG|MUSMOD") {
  return std::regex_match(name, std::regex("\\.(" + files + ")\\.[0-9a-z]{8}"));
}

// Whether the run that `calls` logs made a file without a name.
bool MakesUnnamedFiles(const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    if (call.line.find("O_TMPFILE") != std::string::npos &&
        call.result.rfind("-1", 0) != 0) {
      return true;
    }
  }
  return false;
}

// Whether `directory` takes a file without a name, as the test itself finds.
bool TakesUnnamedFiles(const std::string& directory) {
#if defined(O_TMPFILE)
  const int fd =
      open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  (void)directory;
  return false;
#endif
}

// The strace injection that refuses the tool its first unnamed file, PROG's,
// as a system that cannot make one does, so that a named temporary is used;
// empty when the run that `calls` logs tried none.
std::string RefuseUnnamedFile(const std::vector<Call>& calls) {
  int opens = 0;
  for (const Call& call : calls) {
    if (call.name != "openat") continue;
    ++opens;
    if (call.line.find("O_TMPFILE") != std::string::npos) {
      return "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(opens);
    }
  }
  return "";
}

// Where in `calls` PROG's new file is made, unnamed or as a named temporary;
// calls.size() when it never is.
size_t MakingOfProg(const std::vector<Call>& calls) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].line.find("O_TMPFILE") != std::string::npos ||
        (calls[i].name == "openat" && !calls[i].strings.empty() &&
         IsTemporaryName(calls[i].strings.back(), "PROG"))) {
      return i;
    }
  }
  return calls.size();
}

// Whether the run that `run` logs, killed at the last call it logs, was
// killed at the probe's call `killed`: the calls from the making of PROG's
// new file on are the probe's, name by name. strace counts a call's
// occurrences from the process's start, so a run lands on the probe's step
// only when its start-up made the calls the probe's did (see RunTraced);
// from the making of the file on, the calls are the tool's own.
bool KilledAt(const std::vector<Call>& run, const std::vector<Call>& probe,
              size_t killed) {
  const size_t made = MakingOfProg(probe);
  const size_t start = MakingOfProg(run);
  if (made > killed || start == run.size() ||
      run.size() - start != killed - made + 1) {
    return false;
  }
  for (size_t i = 0; start + i < run.size(); ++i) {
    if (run[start + i].name != probe[made + i].name) return false;
  }
  return true;
}

// Whether the run that `log` logs had PROG's unnamed file refused, as
// RefuseUnnamedFile asks: counted from the start, a refusal may now and then
// fall on another call (see KilledAt), and the run is made again.
bool RefusedUnnamedFile(const std::string& log) {
  const std::vector<Call> calls = CallsOf(log);
  const size_t made = MakingOfProg(calls);
  return made < calls.size() &&
         calls[made].line.find("O_TMPFILE") != std::string::npos &&
         calls[made].result.rfind("-1 EOPNOTSUPP", 0) == 0;
}

// Runs the tool on image.d88 in `cwd` under strace, which logs every call
// to `log` and makes the `injections` (strace's -e inject=...). The run
// starts without address randomisation, which is what makes a sanitizer's
// start-up make a call more or less now and then, so that an injection
// counted from the start falls on the same step in every run.
Outcome RunTraced(const std::string& strace, const std::string& cwd,
                  const std::string& log,
                  const std::vector<std::string>& injections,
                  d88test::RunOptions options = d88test::RunOptions()) {
  options.fixedAddresses = true;
  // LeakSanitizer cannot work under a tracer; a sanitizer build then leaves
  // leaks to the other tests.
  std::vector<std::string> args = {"-f", "-qq", "-E",
                                   "ASAN_OPTIONS=detect_leaks=0"};
  for (const std::string& injection : injections) {
    if (injection.empty()) continue;
    args.push_back("-e");
    args.push_back(injection);
  }
  args.insert(args.end(), {"-o", log, ToolPath(), "image.d88"});
  return d88test::RunTool(strace, cwd, args, options);
}

// Whether two logs hold the same calls, name by name.
bool SameCalls(const std::vector<Call>& one, const std::vector<Call>& other) {
  return std::equal(
      one.begin(), one.end(), other.begin(), other.end(),
      [](const Call& a, const Call& b) { return a.name == b.name; });
}

// The calls of a traced run with `injections` in `work` (set up afresh by
// `prepare` before each run), once two runs in a row have made the same
// ones: an injection aimed from them counts from a start-up that repeats.
// False when five runs in a row each differed from the one before, which
// says nothing of the tool.
bool TakeSteadyProbe(const std::string& strace, const d88test::WorkDir& work,
                     const std::string& log,
                     const std::vector<std::string>& injections,
                     const std::function<void()>& prepare,
                     std::vector<Call>* calls) {
  calls->clear();
  for (int run = 0; run < 5; ++run) {
    prepare();
    if (RunTraced(strace, work.path(), log, injections).status != 0) {
      return false;
    }
    std::vector<Call> made = CallsOf(log);
    if (run > 0 && SameCalls(made, *calls)) return true;
    *calls = std::move(made);
  }
  return false;
}

// Each file reaches the disk before it takes its name, so that after a
// crash the name holds the old bytes or all the new ones, and it takes the
// name in one step. A file made without a name is linked straight to a
// free name and never has another; over an old file it is linked under a
// temporary name and renamed over it at once, not a call between the two.
// Where no such file can be made, a named temporary is renamed.
TEST_F(D88CutOutputTest, EachFileIsFlushedThenNamedInOneStep) {
  std::string why;
  const std::string strace = d88test::FindStrace(&why);
  if (strace.empty()) GTEST_SKIP() << why;
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "over old files" : "no files before");
    work.Renew();
    work.PutImage(StandardImage());
    if (replacing) {
      d88test::WriteFile(work.File("PROG"), kOldProg);
      d88test::WriteFile(work.File("MUSMOD"), kOldMusmod);
    }
    d88test::TempDir traces;
    const std::string log = traces.File("calls");
    const Outcome outcome = RunTraced(strace, work.path(), log, {});
    SCOPED_TRACE(outcome);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<Call> calls = CallsOf(log);
    const bool unnamed = MakesUnnamedFiles(calls);
    // Only an unnamed file leaves nothing behind a kill, so the tool makes
    // one wherever the directory takes it.
    EXPECT_EQ(unnamed, TakesUnnamedFiles(work.path()));

    Names named;           // the final names, in the order given
    bool flushed = false;  // since a file last took its final name
    for (size_t i = 0; i < calls.size(); ++i) {
      const Call& call = calls[i];
      if (call.name == "fsync" || call.name == "fdatasync") flushed = true;
      for (const std::string& text : call.strings) {
        EXPECT_FALSE(unnamed && !replacing && IsTemporaryName(text))
            << "a new file had a temporary name: " << call.line;
      }
      if (call.name != "linkat" && !IsRename(call)) continue;
      ASSERT_FALSE(call.strings.empty()) << call.line;
      const std::string& name = call.strings.back();
      if (IsTemporaryName(name)) {
        ASSERT_LT(i + 1, calls.size()) << call.line;
        const Call& next = calls[i + 1];
        EXPECT_TRUE(IsRename(next) && next.strings.size() == 2 &&
                    next.strings[0] == name)
            << "the link\n  " << call.line << "\nis followed by\n  "
            << next.line;
        continue;
      }
      EXPECT_TRUE(flushed) << "named before it was flushed: " << call.line;
      flushed = false;
      named.push_back(name);
      if (unnamed) {
        EXPECT_EQ(call.name == "linkat", !replacing) << call.line;
      }
    }
    EXPECT_EQ(named, (Names{"PROG", "MUSMOD"}));
  }
}

// A link chain that runs through other directories is followed by opening
// each directory in turn, and each is closed once the chain has left it.
TEST_F(D88CutOutputTest, EveryDirectoryOpenedOnTheWayIsClosed) {
  std::string why;
  const std::string strace = d88test::FindStrace(&why);
  if (strace.empty()) GTEST_SKIP() << why;
  work.Renew();
  work.PutImage(StandardImage());
  for (const char* folder : {"one", "two", "three"}) {
    ASSERT_EQ(mkdir(work.File(folder).c_str(), 0700), 0);
  }
  d88test::WriteFile(work.File("three/prog"), kOldProg);
  ASSERT_EQ(symlink("../three/prog", work.File("two/link").c_str()), 0);
  ASSERT_EQ(symlink("../two/link", work.File("one/link").c_str()), 0);
  ASSERT_EQ(symlink("one/link", work.File("PROG").c_str()), 0);
  d88test::TempDir traces;
  const std::string log = traces.File("calls");
  const Outcome outcome = RunTraced(strace, work.path(), log, {});
  SCOPED_TRACE(outcome);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(d88test::ReadFile(work.File("three/prog")).size(), 57344u);
  std::set<std::string> open;  // directory descriptors not yet closed
  int opened = 0;
  for (const Call& call : CallsOf(log)) {
    if (call.name == "openat" &&
        call.line.find("O_DIRECTORY") != std::string::npos &&
        call.result.rfind("-1", 0) != 0) {
      open.insert(call.result.substr(0, call.result.find(' ')));
      ++opened;
    } else if (call.name == "close") {
      const size_t from = call.line.find("close(") + 6;
      open.erase(call.line.substr(from, call.line.find(')', from) - from));
    }
  }
  EXPECT_GE(opened, 2) << "the chain should open two directories";
  EXPECT_TRUE(open.empty()) << "left open: " << *open.begin();
}

// A kill -9 at any system call from the making of PROG's new file to just
// past its naming leaves the old PROG or all of the new one, never part of
// it. Besides, it can leave only what the README says: over an old PROG,
// killed at the rename and there alone, a whole copy named ".PROG." and 8
// characters; through a named temporary (where no unnamed file can be
// made), that temporary, whole or in part.
TEST_F(D88CutOutputTest, AKillAtAnyStepLeavesTheOldFileOrAllOfTheNewOne) {
  std::string why;
  const std::string strace = d88test::FindStrace(&why);
  if (strace.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    bool replacing;  // an old PROG is there
    bool named;      // the unnamed file is refused
  } cases[] = {
      {"a new PROG", false, false},
      {"over an old PROG", true, false},
      {"over an old PROG through a named temporary", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&] {
      work.Renew();
      work.PutImage(StandardImage());
      if (c.replacing) d88test::WriteFile(work.File("PROG"), kOldProg);
    };
    d88test::TempDir traces;
    const std::string probeLog = traces.File("probe");
    std::vector<Call> calls;
    ASSERT_TRUE(TakeSteadyProbe(strace, work, probeLog, {}, prepare, &calls))
        << "the harness: no two traced runs in a row made the same calls, "
           "so no step of the tool's can be aimed at";
    if (!MakesUnnamedFiles(calls)) {
      GTEST_SKIP() << "no file can be made without a name here";
    }
    std::vector<std::string> injections;
    if (c.named) {
      // Counted from the start, as the kills below are.
      injections.push_back(RefuseUnnamedFile(calls));
      ASSERT_TRUE(TakeSteadyProbe(strace, work, probeLog, injections, prepare,
                                  &calls) &&
                  RefusedUnnamedFile(probeLog))
          << "the harness: the refusal aimed at PROG's unnamed file fell on "
             "another call";
    }
    const size_t made = MakingOfProg(calls);
    size_t named = calls.size();
    for (size_t i = made + 1; i < calls.size() && named == calls.size(); ++i) {
      if (GivesName(calls[i], "PROG")) named = i;
    }
    ASSERT_LT(named, calls.size()) << "PROG never took its name";

    std::map<std::string, int> seen;  // the calls so far, by name
    int leftTemporary = 0;
    for (size_t i = 0; i < calls.size() && i <= named + 2; ++i) {
      const int occurrence = ++seen[calls[i].name];
      // strace keeps one injection for each call, the last given: the
      // refused open needs the one for openat.
      if (i < made || (c.named && calls[i].name == "openat")) continue;
      SCOPED_TRACE("killed on entering " + calls[i].line);
      std::vector<std::string> kill = injections;
      kill.push_back("inject=" + calls[i].name +
                     ":signal=SIGKILL:when=" + std::to_string(occurrence));
      // A run killed elsewhere says nothing of this step; should a start-up
      // still make a call more or less than the probe's, the run is made
      // again.
      Outcome outcome;
      bool there = false;
      for (int attempt = 0; attempt < 5 && !there; ++attempt) {
        prepare();
        outcome = RunTraced(strace, work.path(), traces.File("run"), kill);
        there = KilledAt(CallsOf(traces.File("run")), calls, i);
      }
      SCOPED_TRACE(outcome);
      ASSERT_TRUE(there) << "the harness: five traced runs in a row were "
                            "killed elsewhere than at this step, so they say "
                            "nothing of the tool";
      EXPECT_EQ(outcome.signal, SIGKILL);
      const std::map<std::string, Bytes> files = work.Files();
      if (files.count("PROG") == 0) {
        EXPECT_FALSE(c.replacing) << "the old PROG is gone";
      } else {
        const Bytes& prog = files.at("PROG");
        EXPECT_TRUE(prog == kProg || (c.replacing && prog == kOldProg))
            << "PROG holds " << prog.size() << " bytes of neither";
      }
      Names others;
      for (const auto& file : files) {
        if (file.first != "PROG") others.push_back(file.first);
      }
      if (others.empty()) continue;
      ASSERT_EQ(others.size(), 1u) << others[0] << " and more";
      const std::string& left = others[0];
      EXPECT_TRUE(IsTemporaryName(left, "PROG")) << left;
      EXPECT_TRUE(c.replacing) << "a new PROG left " << left;
      const Bytes& bytes = files.at(left);
      if (c.named) {
        EXPECT_TRUE(bytes.size() <= kProg.size() &&
                    std::equal(bytes.begin(), bytes.end(), kProg.begin()))
            << left << " holds other bytes than PROG's";
      } else {
        ++leftTemporary;
        EXPECT_TRUE(bytes == kProg) << left << " is not all of PROG";
        EXPECT_TRUE(IsRename(calls[i])) << left << " outlived a kill there";
        EXPECT_TRUE(files.count("PROG") == 1 && files.at("PROG") == kOldProg)
            << "PROG was replaced and " << left << " left";
      }
    }
    // The README's instant is real: the rename is killed before it is made.
    if (c.replacing && !c.named) {
      EXPECT_EQ(leftTemporary, 1);
    }
  }
}

// Interrupted as the new PROG is flushed, the run ends by the signal, as a
// shell expects, and leaves the old PROG and MUSMOD alone: nothing of the
// new file stays, named or not. strace itself raises the signal on the
// tool's entering that fsync, so that it falls there, however fast or slow
// the machine. A file made without a name leaves nothing even when killed;
// where the system cannot make one (refused here by strace), the named
// temporary is removed by the tool. From the naming on, an interruption
// waits until the name is given: the new PROG is whole and nothing else is
// left. A signal ignored at start stays ignored.
TEST_F(D88CutOutputTest, AnInterruptedRunLeavesOnlyTheOldFiles) {
  std::string why;
  const std::string strace = d88test::FindStrace(&why);
  if (strace.empty()) GTEST_SKIP() << why;
  const auto prepare = [&] {
    work.Renew();
    work.PutImage(StandardImage());
    d88test::WriteFile(work.File("PROG"), kOldProg);
    d88test::WriteFile(work.File("MUSMOD"), kOldMusmod);
  };
  d88test::TempDir traces;
  std::vector<Call> probe;
  ASSERT_TRUE(
      TakeSteadyProbe(strace, work, traces.File("probe"), {}, prepare, &probe))
      << "the harness: no two traced runs in a row made the same calls, so "
         "no step of the tool's can be aimed at";
  const bool unnamed = MakesUnnamedFiles(probe);
  const std::string refusal = RefuseUnnamedFile(probe);

  enum Left { kOld, kNewProg, kBothNew };
  const struct {
    const char* what;
    int signal;
    const char* at;  // the call it is raised on, the first of its name
    bool named;      // the unnamed file is refused
    bool ignored;
    Left left;
  } cases[] = {
      {"SIGTERM", SIGTERM, "fsync", false, false, kOld},
      {"SIGINT", SIGINT, "fsync", false, false, kOld},
      {"SIGHUP", SIGHUP, "fsync", false, false, kOld},
      {"SIGKILL", SIGKILL, "fsync", false, false, kOld},
      {"SIGTERM with a named temporary", SIGTERM, "fsync", true, false, kOld},
      {"SIGINT with a named temporary", SIGINT, "fsync", true, false, kOld},
      {"SIGHUP with a named temporary", SIGHUP, "fsync", true, false, kOld},
      {"SIGTERM ignored", SIGTERM, "fsync", false, true, kBothNew},
      {"SIGTERM as PROG is linked", SIGTERM, "linkat", false, false, kNewProg},
      {"SIGTERM as a named temporary is renamed", SIGTERM, "rename", true,
       false, kNewProg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A named temporary cannot outlive SIGKILL, and is never linked.
    if (!unnamed && !c.named && (c.signal == SIGKILL || c.left == kNewProg)) {
      continue;
    }
    // The rename is the first call whose name says so, whichever it is.
    std::string at = c.at;
    for (const Call& call : probe) {
      if (at == "rename" && IsRename(call)) at = call.name;
    }
    d88test::RunOptions options;
    if (c.ignored) options.ignoredSignals = {c.signal};
    Outcome outcome;
    bool refused = !c.named;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || !refused);
         ++attempt) {
      prepare();
      outcome = RunTraced(
          strace, work.path(), traces.File("run"),
          {c.named ? refusal : "",
           "inject=" + at + ":signal=" + std::to_string(c.signal) + ":when=1"},
          options);
      refused = !c.named || RefusedUnnamedFile(traces.File("run"));
    }
    SCOPED_TRACE(outcome);
    ASSERT_TRUE(refused) << "the harness: five runs in a row refused "
                            "another call than PROG's unnamed file";
    if (c.ignored) {
      EXPECT_EQ(outcome.status, 0);
    } else {
      // strace ends by the signal that ended the tool.
      EXPECT_EQ(outcome.signal, c.signal);
    }
    EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) ==
                (c.left == kOld ? kOldProg : kProg));
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) ==
                (c.left == kBothNew ? kMusmod : kOldMusmod));
    EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    ExpectImageUnchanged();
  }
  if (!unnamed) {
    GTEST_SKIP() << "SIGKILL and the linking left out: no file can be made "
                    "without a name here";
  }
}

// ---------------------------------------------------------------------------
// A write that fails part way.

// A write cut short by the file-size limit (`ulimit -f 20`, SIGXFSZ left at
// its default action, as a shell leaves it) stands for a full disk: the run
// says why and goes on to MUSMOD, which fits; the file that was there stays
// as it was, and nothing else is left, whether the new file had no name or
// a named temporary (forced here by strace).
TEST_F(D88CutOutputTest, AWriteThatFailsPartWayKeepsTheOldFile) {
  const Bytes old(1000, 0x11);
  const struct {
    const char* what;
    bool hadProg;
    bool named;  // the unnamed file is refused
  } cases[] = {
      {"an old PROG", true, false},
      {"no PROG before", false, false},
      {"an old PROG, through a named temporary", true, true},
      {"no PROG before, through a named temporary", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The only way Windows and WASI have, taken by the cases before.
    if (c.named && (d88test::ToolIsWindows() || d88test::ToolIsWasi())) {
      continue;
    }
    std::string strace;
    std::string refusal;
    d88test::TempDir traces;
    if (c.named) {
      std::string why;
      strace = d88test::FindStrace(&why);
      if (strace.empty()) GTEST_SKIP() << "the named temporary: " << why;
    }
    const auto prepare = [&] {
      work.Renew();
      work.PutImage(StandardImage());
      if (c.hadProg) {
        d88test::WriteFile(work.File("PROG"), old);
        chmod(work.File("PROG").c_str(), 0640);
      }
    };
    if (c.named) {
      std::vector<Call> probe;
      ASSERT_TRUE(TakeSteadyProbe(strace, work, traces.File("probe"), {},
                                  prepare, &probe))
          << "the harness: no two traced runs in a row made the same calls";
      refusal = RefuseUnnamedFile(probe);
    }
    d88test::RunOptions options;
    options.fileSizeLimit = 20 * 1024;  // above MUSMOD's 12,288, below PROG's
    Outcome outcome;
    if (!c.named) {
      prepare();
      outcome =
          d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
    } else {
      // strace's log is a file of the limit's too: only the opens, few
      // enough to fit, are logged.
      const std::string log = traces.File("opens");
      bool refused = false;
      for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
        prepare();
        outcome = RunTraced(strace, work.path(), log, {"trace=openat", refusal},
                            options);
        refused = RefusedUnnamedFile(log);
      }
      ASSERT_TRUE(refused) << "the harness: five runs in a row refused "
                              "another call than PROG's unnamed file";
    }
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    // Wine turns EFBIG into a device failure, which reads as EIO.
    const int reason = d88test::ToolIsWindows() ? EIO : EFBIG;
    EXPECT_EQ(
        outcome.err,
        d88test::Text(
            std::string("PROG: cannot write: ") + std::strerror(reason) + "\n" +
            (c.hadProg ? "PROG: the PROG here was left as it was\n" : "")));
    if (c.hadProg) {
      EXPECT_TRUE(d88test::ReadFile(work.File("PROG")) == old);
      EXPECT_EQ(d88test::ModeOf(work.File("PROG")), 0640);
      EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    } else {
      EXPECT_EQ(work.List(), (Names{"MUSMOD", "image.d88"}));
    }
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    ExpectImageUnchanged();
  }
}

// ---------------------------------------------------------------------------
// The image, by whatever leads to it.

// A loop device over a file for as long as this lives, set to detach itself
// once nothing holds it open, so that it goes even with a test that dies.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& file);
  ~LoopDevice() {
    if (fd < 0) return;
    ioctl(fd, LOOP_CLR_FD, 0);
    close(fd);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Sends what was written to the device on to its file.
  void Flush() const { fsync(fd); }

  std::string path;  // empty when there is none
  std::string why;   // and why
  dev_t device = 0;

 private:
  int fd = -1;
};

LoopDevice::LoopDevice(const std::string& file) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int backing = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (control < 0 || backing < 0) {
    why = std::string(control < 0 ? "/dev/loop-control: " : "the image: ") +
          std::strerror(errno);
  }
  // Another process may take a free device first; another is then asked for.
  for (int attempt = 0; attempt < 10 && why.empty() && fd < 0; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      why = std::string("LOOP_CTL_GET_FREE: ") + std::strerror(errno);
      break;
    }
    const std::string name = "/dev/loop" + std::to_string(number);
    const int opened = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (opened < 0) {
      why = name + ": " + std::strerror(errno);
      break;
    }
    if (ioctl(opened, LOOP_SET_FD, backing) != 0) {
      if (errno != EBUSY)
        why = std::string("LOOP_SET_FD: ") + std::strerror(errno);
      close(opened);
      continue;
    }
    fd = opened;
    loop_info64 info = {};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    struct stat node;
    if (ioctl(fd, LOOP_SET_STATUS64, &info) != 0 || fstat(fd, &node) != 0) {
      why = std::string("LOOP_SET_STATUS64: ") + std::strerror(errno);
      break;
    }
    path = name;
    device = node.st_rdev;
  }
  if (control >= 0) close(control);
  if (backing >= 0) close(backing);
}

// What a case of NeverWritesOverTheImage has made, undone when it goes.
struct Arrangement {
  ~Arrangement() {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    if (heldImage >= 0) close(heldImage);
    if (threeFlags >= 0) fcntl(3, F_SETFD, threeFlags);
  }

  std::string image = "image.d88";  // the tool's argument
  int heldImage = -1;  // the image, held open where its name is gone
  std::unique_ptr<LoopDevice> loop;
  std::string mounted;  // a bind mount
  int threeFlags = -1;  // descriptor 3's flags, to be put back
};

// Whether what `path` names may be a device the tool opens: root may make
// device nodes, and a file system mounted nodev opens none.
std::string WhyNoDeviceNodes(const std::string& path) {
  if (d88test::ToolIsWindows()) return "Windows has no device nodes";
  // Node's WASI shows neither the device a node stands for nor what a loop
  // device reads, so the WebAssembly build cannot tell them apart.
  if (d88test::ToolIsWasi()) return "WASI shows no device numbers";
  if (geteuid() != 0) return "only root makes device nodes and loop devices";
  struct statvfs volume;
  if (statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_NODEV) != 0) {
    return "the test's directory is on a file system mounted nodev";
  }
  return "";
}

// However PROG leads to the image, the image is never written: by its own
// name, a symbolic or hard link, a bind mount, a link into /proc/self/fd
// (the image's name kept, or gone so that the link cannot be followed by
// name), a second node of its block device, or a loop device over it, a
// node of it or a link to one. PROG is refused, MUSMOD still cut, and PROG
// stays what it was.
TEST_F(D88CutOutputTest, NeverWritesOverTheImage) {
  const Bytes image = StandardImage();
  struct Case {
    const char* what;
    // Makes PROG lead to the image; why it cannot here, or "".
    std::function<std::string(Arrangement*)> arrange;
    // The entry PROG is the image itself, not a link or a device over it.
    bool itself;
  };
  const auto progPath = [&] { return work.File("PROG"); };
  // The image, opened by the tool on the lowest descriptor free, is its
  // descriptor 3 when it inherits none there: this process's 3 (make's
  // jobserver, say) is kept from it for the run. The image held here for
  // its name to go is passed on at 10 or above.
  const auto holdImage = [&](Arrangement* a, bool removeName) -> std::string {
    if (d88test::ToolIsWindows() || d88test::ToolIsWasi()) {
      return "the tool's descriptors are its host's, not in /proc/self/fd";
    }
    const int fd = open(work.File("image.d88").c_str(), O_RDONLY);
    a->heldImage = fd < 0 ? -1 : fcntl(fd, F_DUPFD, 10);
    if (fd >= 0) close(fd);
    if (a->heldImage < 0) return std::string("open: ") + std::strerror(errno);
    const int three = fcntl(3, F_GETFD);
    if (three >= 0 && (three & FD_CLOEXEC) == 0) {
      if (fcntl(3, F_SETFD, three | FD_CLOEXEC) != 0) {
        return "descriptor 3 would not be the tool's image";
      }
      a->threeFlags = three;
    }
    if (removeName) {
      unlink(work.File("image.d88").c_str());
      a->image = "/proc/self/fd/" + std::to_string(a->heldImage);
    }
    return symlink("/proc/self/fd/3", progPath().c_str()) == 0
               ? ""
               : std::string("symlink: ") + std::strerror(errno);
  };
  // A loop device over the image, and a node of it as `node` (empty: none).
  const auto loopOver = [&](Arrangement* a,
                            const std::string& node) -> std::string {
    std::string why = WhyNoDeviceNodes(work.path());
    if (!why.empty()) return why;
    a->loop = std::make_unique<LoopDevice>(work.File("image.d88"));
    if (a->loop->path.empty()) return "no loop device: " + a->loop->why;
    if (!node.empty() &&
        mknod(node.c_str(), S_IFBLK | 0600, a->loop->device) != 0) {
      return std::string("mknod: ") + std::strerror(errno);
    }
    return "";
  };
  const Case cases[] = {
      {"the image named PROG",
       [&](Arrangement* a) {
         a->image = "PROG";
         work.PutImage(image, "PROG");
         return unlink(work.File("image.d88").c_str()) == 0
                    ? ""
                    : std::string("unlink: ") + std::strerror(errno);
       },
       true},
      {"PROG a symbolic link to the image",
       [&](Arrangement*) {
         return symlink("image.d88", progPath().c_str()) == 0
                    ? ""
                    : std::string("symlink: ") + std::strerror(errno);
       },
       // Wine shows a POSIX link as the file it leads to.
       d88test::ToolIsWindows()},
      {"PROG a hard link to the image",
       [&](Arrangement*) {
         return link(work.File("image.d88").c_str(), progPath().c_str()) == 0
                    ? ""
                    : std::string("the system refused: ") +
                          std::strerror(errno);
       },
       true},
      // In a mount namespace of this process's own, so that nothing else
      // sees it and nothing of it outlives the test.
      {"PROG a bind mount of the image",
       [&](Arrangement* a) -> std::string {
         if (d88test::ToolIsWindows()) {
           return "Wine's server, which opens the files, lies outside this "
                  "test's mount namespace";
         }
         if (geteuid() != 0) return "only root mounts";
         if (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
           return std::string("no mount namespace of its own: ") +
                  std::strerror(errno);
         }
         d88test::WriteFile(progPath(), Bytes());
         if (mount(work.File("image.d88").c_str(), progPath().c_str(), nullptr,
                   MS_BIND, nullptr) != 0) {
           return std::string("mount: ") + std::strerror(errno);
         }
         a->mounted = progPath();
         return "";
       },
       true},
      {"PROG a link to /proc/self/fd/3, the image's descriptor",
       [&](Arrangement* a) { return holdImage(a, false); }, false},
      {"PROG a link to /proc/self/fd/3, the image's name gone",
       [&](Arrangement* a) { return holdImage(a, true); }, false},
      {"PROG a second node of a loop device over the image, the image",
       [&](Arrangement* a) {
         const std::string why = loopOver(a, progPath());
         if (why.empty()) a->image = a->loop->path;
         return why;
       },
       true},
      {"PROG a node of a loop device over the image",
       [&](Arrangement* a) { return loopOver(a, progPath()); }, false},
      {"PROG a symbolic link to a loop device over the image",
       [&](Arrangement* a) {
         std::string why = loopOver(a, "");
         if (why.empty() &&
             symlink(a->loop->path.c_str(), progPath().c_str()) != 0) {
           why = std::string("symlink: ") + std::strerror(errno);
         }
         return why;
       },
       false},
  };
  std::string leftOut;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    work.Renew();
    work.PutImage(image);
    const std::string prog = progPath();
    Arrangement arrangement;
    const std::string why = c.arrange(&arrangement);
    if (!why.empty()) {
      leftOut += std::string("\n  ") + c.what + ": " + why;
      continue;
    }
    Names names = work.List();
    names.push_back("MUSMOD");
    std::sort(names.begin(), names.end());
    const ino_t node = InodeOf(prog);
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {arrangement.image});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    // What is left of that name is told: the image itself, or whatever
    // leads to it.
    EXPECT_EQ(
        outcome.err,
        d88test::Text(std::string(kIsImage) +
                      (c.itself ? "PROG: PROG here is the image being read\n"
                                : "PROG: the PROG here was left as it was\n")));
    if (arrangement.loop) arrangement.loop->Flush();
    if (arrangement.heldImage >= 0 && arrangement.image != "image.d88") {
      Bytes now(image.size() + 1);
      const ssize_t got =
          pread(arrangement.heldImage, now.data(), now.size(), 0);
      now.resize(got > 0 ? static_cast<size_t>(got) : 0);
      EXPECT_TRUE(now == image) << "the image was changed";
    } else {
      ExpectImageUnchanged();
    }
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    EXPECT_EQ(InodeOf(prog), node) << "PROG is no longer what it was";
    EXPECT_EQ(work.List(), names);
  }
  if (!leftOut.empty()) GTEST_SKIP() << "left out:" << leftOut;
}

// ---------------------------------------------------------------------------
// Written in place.

// What is neither a regular file nor a link to one is written in place, as
// it is: the null device stays the null device, and a FIFO gets PROG's bytes
// in order.
TEST_F(D88CutOutputTest, DevicesAndFifosAreWrittenInPlace) {
  if (d88test::ToolIsWindows()) {
    GTEST_SKIP() << "Windows has neither /dev/null nor FIFOs";
  }
  const auto isNullDevice = [] {
    struct stat info;
    return stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode) &&
           major(info.st_rdev) == 1 && minor(info.st_rdev) == 3;
  };
  ASSERT_TRUE(isNullDevice()) << "/dev/null is not the null device here";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "PROG a FIFO" : "PROG a link to /dev/null");
    work.Renew();
    work.PutImage(StandardImage());
    const std::string prog = work.File("PROG");
    int reader = -1;
    if (fifo) {
      ASSERT_EQ(mkfifo(prog.c_str(), 0600), 0) << std::strerror(errno);
      // Opened first, so that the tool's open finds a reader, and with room
      // for all of PROG, so that its writes never wait for one.
      reader = open(prog.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0) << std::strerror(errno);
      if (fcntl(reader, F_SETPIPE_SZ, 1 << 20) <
          static_cast<int>(kProg.size())) {
        close(reader);
        GTEST_SKIP() << "a FIFO cannot hold " << kProg.size() << " bytes here";
      }
    } else {
      ASSERT_EQ(symlink("/dev/null", prog.c_str()), 0);
    }
    const Outcome outcome =
        d88test::RunTool(ToolPath(), work.path(), {"image.d88"});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    EXPECT_EQ(outcome.err, "");
    struct stat info;
    ASSERT_EQ(lstat(prog.c_str(), &info), 0);
    if (fifo) {
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
      Bytes got(kProg.size() + 1);
      const ssize_t length = read(reader, got.data(), got.size());
      got.resize(length > 0 ? static_cast<size_t>(length) : 0);
      close(reader);
      EXPECT_TRUE(got == kProg) << "the FIFO gave " << got.size() << " bytes";
    } else {
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      EXPECT_TRUE(isNullDevice()) << "/dev/null was replaced";
    }
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    ExpectImageUnchanged();
  }
}

// A directory that refuses new files still lets a file it holds be
// rewritten in place, if that file may be written; a link leads there too.
TEST_F(D88CutOutputTest, ADirectoryThatRefusesNewFilesHasItsFilesRewritten) {
  const std::string refused = d88test::TryDropOverride();
  if (!refused.empty()) GTEST_SKIP() << "cannot drop the override: " << refused;
  const Bytes old(10, 0x22);
  const std::string refusal = std::string("PROG: cannot write: ") +
                              std::strerror(EACCES) +
                              "\nPROG: the PROG here was left as it was\n";
  const struct {
    const char* what;
    bool throughLink;  // PROG leads to a file in another directory
    int mode;          // of the file PROG leads to
    std::string err;
  } cases[] = {
      {"PROG itself", false, 0640, ""},
      {"a link to PROG", true, 0604, ""},
      {"a link to a file that may not be written", true, 0444, refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    work.Renew();
    work.PutImage(StandardImage());
    d88test::TempDir elsewhere;
    const std::string refusing = c.throughLink ? elsewhere.path() : work.path();
    const std::string file =
        c.throughLink ? elsewhere.File("kept") : work.File("PROG");
    d88test::WriteFile(file, old);
    ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(c.mode)), 0);
    if (c.throughLink) {
      ASSERT_EQ(symlink(file.c_str(), work.File("PROG").c_str()), 0);
    }
    d88test::WriteFile(work.File("MUSMOD"), old);
    ASSERT_EQ(chmod(refusing.c_str(), 0555), 0);
    d88test::RunOptions withoutOverride;
    withoutOverride.privilege = d88test::Privilege::kWithoutOverride;
    const Outcome outcome = d88test::RunTool(ToolPath(), work.path(),
                                             {"image.d88"}, withoutOverride);
    SCOPED_TRACE(outcome);
    ASSERT_EQ(chmod(refusing.c_str(), 0700), 0);
    EXPECT_EQ(outcome.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
    EXPECT_EQ(outcome.err, d88test::Text(c.err));
    EXPECT_TRUE(d88test::ReadFile(file) == (c.err.empty() ? kProg : old));
    EXPECT_EQ(d88test::ModeOf(file), c.mode);
    EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
    EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
    EXPECT_EQ(elsewhere.List(), c.throughLink ? Names{"kept"} : Names{});
  }
}

// fs.protected_regular at 2 for as long as this lives, where it can be set;
// it was put back as it was.
class ProtectedRegular {
 public:
  ProtectedRegular() {
    std::ifstream in(kPath);
    in >> before;
    if (!in || before == 2) return;
    std::ofstream out(kPath);
    out << 2 << std::flush;
    set = static_cast<bool>(out);
  }
  ~ProtectedRegular() {
    if (!set) return;
    std::ofstream out(kPath);
    out << before << std::flush;
  }
  ProtectedRegular(const ProtectedRegular&) = delete;
  ProtectedRegular& operator=(const ProtectedRegular&) = delete;

  // The value in force, -1 where there is none.
  int value() const { return set ? 2 : before; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_regular";
  int before = -1;
  bool set = false;
};

// In a sticky directory (as /tmp is) that is not the caller's, another
// user's PROG cannot be renamed over, but it may be written: it is rewritten
// in place, keeping its inode, owner and mode. It is reopened as it is,
// never created: with fs.protected_regular at 2, Debian's default, creating
// it there is refused even to root. MUSMOD, new, is made as anywhere.
TEST_F(D88CutOutputTest, AnotherUsersFileInAStickyDirectoryIsRewritten) {
  if (d88test::ToolIsWindows()) {
    GTEST_SKIP() << "Wine's server renames for the Windows build, and keeps "
                    "CAP_FOWNER";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give the directory and PROG to other "
                    "users";
  }
  const std::string refused =
      d88test::TryDropOverride(d88test::Privilege::kWithoutOwnership);
  if (!refused.empty()) GTEST_SKIP() << "cannot drop CAP_FOWNER: " << refused;
  // Set for the run where this process may, and put back; where it may not,
  // the run meets whatever it is.
  const ProtectedRegular protectedRegular;
  if (protectedRegular.value() != 2) {
    std::cout << "fs.protected_regular stays " << protectedRegular.value()
              << ": it cannot be set to 2 here\n";
  }
  work.PutImage(StandardImage());
  const std::string prog = work.File("PROG");
  d88test::WriteFile(prog, kOldProg);
  ASSERT_EQ(chown(prog.c_str(), 4002, 4002), 0);
  ASSERT_EQ(chmod(prog.c_str(), 0666), 0);
  ASSERT_EQ(chown(work.path().c_str(), 4001, 4001), 0);
  ASSERT_EQ(chmod(work.path().c_str(), 01777), 0);
  const ino_t node = InodeOf(prog);
  d88test::RunOptions options;
  options.privilege = d88test::Privilege::kWithoutOwnership;
  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, options);
  SCOPED_TRACE(outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, d88test::Text(kBothCut));
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(d88test::ReadFile(prog) == kProg);
  EXPECT_EQ(InodeOf(prog), node) << "PROG was replaced, not rewritten";
  struct stat info;
  ASSERT_EQ(lstat(prog.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4002u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_TRUE(d88test::ReadFile(work.File("MUSMOD")) == kMusmod);
  EXPECT_EQ(work.List(), (Names{"MUSMOD", "PROG", "image.d88"}));
  ExpectImageUnchanged();
}

}  // namespace
