/*
 * Checks runs of d88cut against what d88info says of the same images. The images are listed in
 * batches by d88info, and its reasons for absent regions are kept by image and region. Each image
 * is then cut in a fresh directory, and the status, both output streams and the files left are
 * compared with the case. The expected standard error is built in the order of d88::RegionTable
 * from the case's own lines and d88info's reasons. Listings are matched to images by position
 * alone, so names and cases must keep one order.
 */
#include "tests/cut_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "d88/region.h"
#include "tests/tool_runner.h"

namespace d88test {

// The two differ in length and in byte, so one file's content standing in the other's place fails
// the comparison.
const Bytes kOlderProg(100, 0x11);
const Bytes kOlderMusmod(10, 0x22);

namespace {

// The lines of `text`, each without its end, "\r\n" from a Windows build
// included.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty lines inside the text are kept, since ReadInfoWords counts listings by them, but a final
  // line end adds none: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What d88info's listing of an image says of the regions it finds absent.
struct InfoWords {
  std::map<std::string, std::string> reasons;  // after "absent; ", by region
  std::string notD88;  // why it does not look like a D88 image, or empty
};

// The words of each of `names` in `dir`, listed in one run of d88info.
std::vector<InfoWords> ReadInfoWords(const std::string& info,
                                     const std::string& dir,
                                     const std::vector<std::string>& names) {
  const Outcome listing = RunTool(info, dir, names);
  SCOPED_TRACE(listing);
  EXPECT_EQ(listing.status, 0) << "d88info could not list the images";
  std::vector<InfoWords> words(names.size());
  size_t image = 0;
  bool heading = true;  // the next line starts a listing
  for (const std::string& line : SplitLines(listing.out)) {
    if (line.empty()) {
      ++image;
      heading = true;
      continue;
    }
    // A listing too many would index past `words`. Stopping here leaves `image` equal to the
    // number of names, so the count check after the loop fails.
    if (image >= names.size()) break;
    const std::string unlike =
        names[image] + ": does not look like a D88 image: ";
    if (heading && line.rfind(unlike, 0) == 0) {
      words[image].notD88 = line.substr(unlike.size());
    }
    heading = false;
    for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
         ++entry) {
      const std::string verdict =
          std::string("  ") + entry->name + ": absent; ";
      if (line.rfind(verdict, 0) == 0) {
        words[image].reasons[entry->name] = line.substr(verdict.size());
      }
    }
  }
  // Empty lines stand only between listings: three images give two of them, so `image` ends at 2.
  EXPECT_EQ(image + 1, names.size()) << "not a listing for each image";
  return words;
}

void ExpectCut(const std::string& cut, const CutCase& c, const InfoWords& words,
               bool older) {
  SCOPED_TRACE(older ? "over older files" : "in an empty directory");
  WorkDir work;
  work.PutImage(c.image);
  if (older) {
    WriteFile(work.File("PROG"), kOlderProg);
    WriteFile(work.File("MUSMOD"), kOlderMusmod);
  }
  const std::vector<std::string> given = SplitLines(c.expected.err);
  std::string err;
  std::map<std::string, Bytes> files = c.expected.files;
  size_t used = 0;
  bool toldNotD88 = false;
  for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
       ++entry) {
    const std::string name = entry->name;
    // Picks the case's lines region by region, so they may be given in any order of regions; those
    // of one region keep their order.
    for (const std::string& line : given) {
      if (line.rfind(name + ": ", 0) != 0) continue;
      err += line + "\n";
      ++used;
    }
    if (c.expected.files.count(name) != 0) continue;
    const auto reason = words.reasons.find(name);
    EXPECT_NE(reason, words.reasons.end())
        << name << " is not written, yet d88info does not find it absent";
    // For a file unlike a D88 image, one line at the first region not cut replaces the reasons of
    // them all.
    if (reason != words.reasons.end() && words.notD88.empty()) {
      err += name + ": not cut: " + reason->second + "\n";
    } else if (reason != words.reasons.end() && !toldNotD88) {
      err += "d88cut: " + work.imageName() +
             ": does not look like a D88 image: " + words.notD88 + "\n";
      toldNotD88 = true;
    }
    if (older) {
      err += name + ": the " + name + " here was left as it was\n";
      files[name] = name == "PROG" ? kOlderProg : kOlderMusmod;
    }
  }
  EXPECT_EQ(used, given.size()) << "a line expected names no region";

  const Outcome outcome = RunTool(cut, work.path(), {work.imageName()});
  SCOPED_TRACE(outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, Text(c.expected.out));
  EXPECT_EQ(outcome.err, Text(err));
  const std::map<std::string, Bytes> left = work.Files();
  EXPECT_EQ(left.size(), files.size());
  for (const auto& [name, bytes] : files) {
    // Fatal, because at() below would throw for a name that is not there.
    ASSERT_EQ(left.count(name), 1u) << name;
    EXPECT_TRUE(left.at(name) == bytes) << name << " differs";
  }
  EXPECT_TRUE(work.ImageUnchanged()) << "the image was changed";
}

}  // namespace

void ExpectCutsAsTold(const std::string& cut, const std::string& info,
                      const std::vector<CutCase>& cases) {
  // Enough images at a time to spare most of d88info's starts, few enough
  // that they take little room.
  constexpr size_t kBatch = 32;
  // With 70 cases the batches are 0-31, 32-63 and 64-69; `words` restarts at 0 in each, hence i -
  // first.
  for (size_t first = 0; first < cases.size(); first += kBatch) {
    const size_t end = std::min(cases.size(), first + kBatch);
    TempDir listed;
    std::vector<std::string> names;
    for (size_t i = first; i < end; ++i) {
      names.push_back("image-" + std::to_string(i) + ".d88");
      WriteFile(listed.File(names.back()), cases[i].image);
    }
    const std::vector<InfoWords> words =
        ReadInfoWords(info, listed.path(), names);
    for (size_t i = first; i < end; ++i) {
      SCOPED_TRACE(cases[i].what);
      ExpectCut(cut, cases[i], words[i - first], false);
      if (cases[i].overOlder) ExpectCut(cut, cases[i], words[i - first], true);
      // A failed ASSERT leaves only ExpectCut, so the remaining cases are stopped here.
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

void ExpectCutAsTold(const std::string& cut, const std::string& info,
                     const Bytes& image, const ExpectedCut& expected) {
  // `overOlder` keeps its default of true, so both directories are checked.
  ExpectCutsAsTold(cut, info, {{"", image, expected}});
}

}  // namespace d88test
