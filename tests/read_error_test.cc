// A read of the image that fails is never taken for the end of the file.
// strace's fault injection makes each read of the image in turn fail with
// EIO; whichever one fails, d88cut leaves every file either as it was or
// exactly as a good run writes it and ends with status 1, and d88info shows
// nothing that the failed read would have decided.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Outcome;

std::string CutPath() { return d88test::ToolPath("D88CUT", D88CUT_PATH); }
std::string InfoPath() { return d88test::ToolPath("D88INFO", D88INFO_PATH); }

using d88test::kOpenFailure;

// Two disks, the first interleaved and larger than the reader's window, so
// that the disk scan, the lookups and the data each take reads of their own.
Bytes TwoDiskImage() {
  return d88test::BuildImage(
      {d88test::StandardDisk(40, true), d88test::StandardDisk(2, false)});
}

// The standard error of a traced run without strace's own lines.
std::string ToolErrors(const std::string& err) {
  std::istringstream in(err);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("strace: ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

class ReadErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    strace = d88test::FindStrace(&why);
    if (strace.empty()) GTEST_SKIP() << why;
    work.PutImage(TwoDiskImage());
    // strace matches the path it is given after resolving it, as the
    // kernel names the open file.
    char* resolved = realpath(work.File("image.d88").c_str(), nullptr);
    ASSERT_NE(resolved, nullptr) << std::strerror(errno);
    image = resolved;
    free(resolved);
  }

  // Runs `tool` on image.d88 with its `nth` read of the image (pread64, from
  // 1) failing with EIO; with `nth` 0 nothing fails, and `reads` receives
  // how many reads of the image the run made. `combined`: standard error
  // goes into `out` with standard output, as into one log.
  Outcome Run(const std::string& tool, const std::vector<std::string>& args,
              int nth, int* reads = nullptr, bool combined = false) {
    const std::string call = "pread64";
    d88test::TempDir traces;
    const std::string log = traces.File("calls");
    // LeakSanitizer cannot work under a tracer.
    std::vector<std::string> command = {"-f", "-qq",
                                        "-o", log,
                                        "-P", image,
                                        "-e", "trace=" + call,
                                        "-E", "ASAN_OPTIONS=detect_leaks=0"};
    if (nth > 0) {
      command.insert(
          command.end(),
          {"-e", "inject=" + call + ":error=EIO:when=" + std::to_string(nth)});
    }
    command.push_back(tool);
    command.insert(command.end(), args.begin(), args.end());
    d88test::RunOptions options;
    options.errorsIntoOutput = combined;
    Outcome outcome = d88test::RunTool(strace, work.path(), command, options);
    outcome.err = ToolErrors(outcome.err);
    if (combined) outcome.out = ToolErrors(outcome.out);
    if (reads != nullptr) {
      *reads = 0;
      for (const std::string& line : d88test::LinesOf(log)) {
        if (line.find(call + "(") != std::string::npos) ++*reads;
      }
    }
    return outcome;
  }

  std::string strace;
  std::string image;
  d88test::WorkDir work;
};

TEST_F(ReadErrorTest, D88CutWritesNoRegionWhoseReadFailed) {
  int reads = 0;
  const Outcome clean = Run(CutPath(), {"image.d88"}, 0, &reads);
  ASSERT_EQ(clean.status, 0) << clean;
  ASSERT_GT(reads, 2) << "the image should take several reads";
  const Bytes good[] = {d88test::ReadFile(work.File("PROG")),
                        d88test::ReadFile(work.File("MUSMOD"))};
  const char* const names[] = {"PROG", "MUSMOD"};
  const std::string reason = std::strerror(EIO);
  const std::string openFailure = std::string(kOpenFailure) +
                                  "d88cut: image.d88: cannot read: " + reason +
                                  "\n";

  std::set<std::string> seen;  // which kinds of failure the reads gave
  for (int nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth) + " of " +
                 std::to_string(reads) + " fails");
    const Bytes old = {'o', 'l', 'd'};
    for (const char* name : names) d88test::WriteFile(work.File(name), old);
    const Outcome outcome = Run(CutPath(), {"image.d88"}, nth);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(work.ImageUnchanged());

    if (outcome.err == openFailure) {
      seen.insert("open");
      EXPECT_EQ(outcome.out, "");
    }
    std::string out;
    std::string err;
    std::string log;  // both, in the order of the regions
    for (int i = 0; i < 2; ++i) {
      const Bytes now = d88test::ReadFile(work.File(names[i]));
      EXPECT_TRUE(now == old || now == good[i]) << names[i] << " is neither";
      // The old file of that name stays, and is named.
      const std::string name = names[i];
      const std::string line =
          now == good[i]
              ? "cutting ... " + name + "\n"
              : name + ": cannot read image.d88: " + reason + "\n" + name +
                    ": the " + name + " here was left as it was\n";
      (now == good[i] ? out : err) += line;
      log += line;
    }
    if (outcome.err == openFailure) continue;
    EXPECT_EQ(outcome.out, out);
    EXPECT_EQ(outcome.err, err);
    seen.insert(err);
    // The failure follows what was announced before it, in one log too.
    if (!out.empty() && !err.empty()) {
      for (const char* name : names) d88test::WriteFile(work.File(name), old);
      EXPECT_EQ(Run(CutPath(), {"image.d88"}, nth, nullptr, true).out, log);
    }
  }
  // Every stage of the run met a failure: the disk scan and each region.
  EXPECT_EQ(seen, (std::set<std::string>{
                      "open",
                      "PROG: cannot read image.d88: " + reason +
                          "\nPROG: the PROG here was left as it was\n",
                      "MUSMOD: cannot read image.d88: " + reason +
                          "\nMUSMOD: the MUSMOD here was left as it was\n"}));
}

// A region not cut is said in d88info's words only once d88cut has judged
// whether the image looks like a D88 image at all, which takes reads of its
// own: one that fails there fails the region, as any failed read does, and
// no reason is guessed.
TEST_F(ReadErrorTest, D88CutTellsAFailedReadWhileItJudgesTheImage) {
  // Neither region's track, and only track 79's records well formed, far
  // past the reader's first window.
  d88test::Disk disk = d88test::StandardDisk(40, false);
  disk.tracks.erase(disk.tracks.begin(), disk.tracks.begin() + 30);
  for (d88test::Track& track : disk.tracks) {
    for (d88test::SectorRecord& record : track.records) {
      if (track.number != 79) record.c = static_cast<uint8_t>(record.c + 50);
    }
  }
  work.PutImage(d88test::BuildImage({disk}));
  const std::string musmod =
      "MUSMOD: not cut: first sector not read: track 24 (C 12, H 0, R 1, N "
      "1), absent track\n";
  int reads = 0;
  const Outcome clean = Run(CutPath(), {"image.d88"}, 0, &reads);
  ASSERT_EQ(clean.status, 0) << clean;
  ASSERT_EQ(clean.err,
            "PROG: not cut: first sector not read: track 10 (C 5, H 0, R 1, N "
            "1), absent track\n" +
                musmod);
  ASSERT_GT(reads, 2) << "judging the image should take reads of its own";
  const std::string reason = std::strerror(EIO);
  int judged = 0;  // runs whose failed read fell in the judgement
  for (int nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth) + " of " +
                 std::to_string(reads) + " fails");
    const Outcome outcome = Run(CutPath(), {"image.d88"}, nth);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(work.Files().empty());
    if (outcome.err.rfind(kOpenFailure, 0) == 0) continue;
    // MUSMOD's turn judges the image afresh, and no read fails then.
    EXPECT_EQ(outcome.err,
              "PROG: cannot read image.d88: " + reason + "\n" + musmod);
    ++judged;
  }
  EXPECT_GT(judged, 0);
}

// A second image after it, which strace leaves alone, is listed as it is
// alone, whatever happened to the first.
TEST_F(ReadErrorTest, D88InfoStopsAtTheFailedRead) {
  d88test::WriteFile(work.File("after.d88"), TwoDiskImage());
  const std::string reason = std::string("cannot read: ") + std::strerror(EIO);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "the listing");
    std::vector<std::string> args = {"image.d88"};
    if (json) args.insert(args.begin(), "--json");
    int reads = 0;
    const Outcome clean = Run(InfoPath(), args, 0, &reads);
    ASSERT_EQ(clean.status, 0) << clean;
    ASSERT_GT(reads, 2);
    args.push_back("after.d88");
    const Outcome both = Run(InfoPath(), args, 0);
    ASSERT_EQ(both.status, 0) << both;
    const std::string after = both.out.substr(clean.out.size());
    for (int nth = 1; nth <= reads; ++nth) {
      SCOPED_TRACE("read " + std::to_string(nth) + " fails");
      const Outcome outcome = Run(InfoPath(), args, nth);
      SCOPED_TRACE(outcome);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "d88info: image.d88: " + reason + "\n");
      // The listing keeps what it had shown; no document is ever half, and
      // the image's error line stands in its place.
      if (json) {
        EXPECT_EQ(outcome.out, "{\"file\": \"image.d88\", \"error\": \"" +
                                   reason + "\"}\n" + after);
      } else if (outcome.out == after.substr(1)) {
        // Nothing was listed of the image, so no blank line comes first.
      } else {
        ASSERT_GE(outcome.out.size(), after.size());
        const std::string shown =
            outcome.out.substr(0, outcome.out.size() - after.size());
        EXPECT_EQ(outcome.out.substr(shown.size()), after);
        EXPECT_EQ(clean.out.compare(0, shown.size(), shown), 0);
        EXPECT_LT(shown.size(), clean.out.size());
      }
    }
  }
}

// The summary reads less than the listing, and each read it makes that
// fails gives the image's error line, the reads of the CRC's pass over the
// file among them: it reads by the image's own descriptor.
TEST_F(ReadErrorTest, D88InfoSummaryAndCrcTellAFailedRead) {
  const std::string reason = std::string("cannot read: ") + std::strerror(EIO);
  const std::string header = "disks\tPROG\tMUSMOD\tcrc32\tfile\n";
  const std::string errorLine = "-\terror\terror\t-\timage.d88\n";
  const std::string message = "d88info: image.d88: " + reason + "\n";
  int reads = 0;
  const Outcome clean = Run(InfoPath(), {"-s", "image.d88"}, 0, &reads);
  ASSERT_EQ(clean.status, 0) << clean;
  // The disks, the likeness and the regions in one window; the CRC's pass,
  // and the read that finds the file's end.
  ASSERT_GE(reads, 3);
  for (int nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth) + " fails");
    const Outcome outcome = Run(InfoPath(), {"-s", "image.d88"}, nth);
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, header + errorLine);
    EXPECT_EQ(outcome.err, message);
  }
  // With --crc32, the CRC's pass comes right after the disks are found,
  // before anything is listed.
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"--crc32", "image.d88"};
    if (json) args.insert(args.begin(), "--json");
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE("read " + std::to_string(nth) + " fails");
      const Outcome outcome = Run(InfoPath(), args, nth);
      SCOPED_TRACE(outcome);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, json ? "{\"file\": \"image.d88\", \"error\": \"" +
                                        reason + "\"}\n"
                                  : "");
      EXPECT_EQ(outcome.err, message);
    }
  }
}

}  // namespace
