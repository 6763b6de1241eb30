// Runs a built tool as a user would, in a directory of the test's, and
// captures what it leaves: standard output and error byte for byte, the exit
// status, and the files in the directory.
//
// The tool under test is the path given at build time, or the one in the
// environment variable the caller names. D88_LAUNCHER, when set, names a
// program that starts it (an emulator); the tool's path is then its first
// argument, and the tool's own argv[0] is whatever that program gives it.
// D88_TOOL_PLATFORM=windows says that the tool is a Windows build, whose
// messages end their lines with "\r\n"; under a launcher it runs under
// Wine, whose debug channels (WINEDEBUG) write to the tool's standard error
// too, and which is started without address randomisation.

#ifndef TESTS_TOOL_RUNNER_H_
#define TESTS_TOOL_RUNNER_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace d88test {

struct Outcome {
  int status = -1;  // -1 when the tool did not exit normally
  int signal = 0;   // the signal that ended it; 0 when it exited
  std::string out;
  std::string err;
  // The lines of Wine's debug channels, taken out of `err` (or of `out`
  // when errors go there), so that those hold only what the tool wrote.
  std::string wineLog;
  // The argument vector and the directory it ran in, for reports.
  std::string command;
  // Why the harness could not start the tool, as "step: reason", or why
  // what ran was not the tool's run (under Wine: Wine failed to start it, or
  // its process failed on its way out); empty when it ran, and only then are
  // the fields above the tool's. A run that fails this way has already
  // failed the current test.
  std::string harness;
};

// All of `outcome`, byte for byte, for a failure message: SCOPED_TRACE(
// outcome) after a run makes every failure in its scope show what the run
// did, whichever field the failing check looked at.
std::ostream& operator<<(std::ostream& stream, const Outcome& outcome);

// Takes out of `stream` every line that Wine's debug channels wrote
// ("0024:err:module:import_dll ...\n", with or without the thread number)
// and returns them. The tool's own lines never look like that; Wine writes
// each of its lines whole, so they start where the tool's lines end.
std::string TakeWineLines(std::string* stream);

// What Wine itself failed at in a run under it, as "what: the line that
// says so"; empty when nothing of that shows. Such a run ended before the
// tool started (Wine could not build its first thread's memory) or after it
// had finished (the dynamic loader of Wine's process failed on its way
// out), so its status is Wine's, not the tool's. RunTool makes it the run's
// `harness`.
std::string FindWineFailure(const Outcome& outcome);

// What the tool may do to files.
enum class Privilege {
  kAsCaller,
  // Only what their permission bits allow the user: without the override
  // capabilities CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so that even
  // root, keeping its uid, is refused a directory it may not write.
  kWithoutOverride,
  // Without CAP_FOWNER and CAP_CHOWN, so that even root may neither give a
  // file away nor rename over another user's file in a sticky directory
  // that is not its own.
  kWithoutOwnership,
};

// The tool: the program named by `variable` when set, else `builtPath`.
std::string ToolPath(const char* variable, const char* builtPath);

// The program `name` as found on PATH, a regular file that may be run;
// empty when there is none.
std::string FindOnPath(const std::string& name);

// "ファイルをオープンできません.\n" in Shift_JIS, the 30 bytes both tools
// write for an image that cannot be opened, spelled out apart from the
// tools' own copy so that a change to theirs shows.
extern const char kOpenFailure[];

// strace, when it can trace the tool here; otherwise empty, with why in
// `why`.
std::string FindStrace(std::string* why);

// The file mode bits of `path`, following links; -1 when it cannot be read.
int ModeOf(const std::string& path);

// The lines of the file `path` (a log), without their line ends; none when
// it cannot be read.
std::vector<std::string> LinesOf(const std::string& path);

// "/dev/full" when it is the kernel's full device (character device 1, 7),
// so that what a test sends there is refused and lands nowhere; empty when
// it is not. Checked before and after a run that writes to it.
std::string FullDevice();

// True when the tool runs under a launcher, which sets argv[0] itself.
bool HasLauncher();

// True when the tool is a Windows build.
bool ToolIsWindows();

// True when the tool is a WebAssembly build (D88_TOOL_PLATFORM=wasi), run
// under Node's WASI: its files have no owners or permission bits, and Node
// opens /dev/null on any standard descriptor closed at its start, so the
// tool never sees one closed.
bool ToolIsWasi();

// `lines` as the tool writes them: with "\r\n" for "\n" on Windows.
std::string Text(const std::string& lines);

// Whether `err` is the usage line "Usage: NAME" + `rest` + "\n" that `tool`
// writes when run by RunTool: NAME is `tool` itself, or under a launcher,
// which names the program its own way (a Windows path, say), any name that
// ends with the tool's file name.
bool IsUsage(const std::string& err, const std::string& tool,
             const std::string& rest);

// How RunTool starts the tool besides its arguments; the defaults change
// nothing.
struct RunOptions {
  Privilege privilege = Privilege::kAsCaller;
  // When not empty, standard output goes to this file, opened for writing
  // (/dev/full, say), instead of being captured.
  std::string outputPath;
  // Descriptors among 0, 1 and 2 that the tool starts with closed; nothing
  // is captured of them. Without 2, Wine runs with its channels silent.
  std::vector<int> closed;
  // Standard error goes where standard output goes, as in a log that
  // holds both; `err` is then empty.
  bool errorsIntoOutput = false;
  // When > 0, the largest file the tool may write (RLIMIT_FSIZE), with
  // SIGXFSZ at its default action, as `ulimit -f` leaves it; ignored under
  // Wine, whose own process it would end where Windows fails the write.
  int64_t fileSizeLimit = 0;
  // The tool starts with these of SIGINT, SIGTERM and SIGHUP ignored and the
  // others at their default action, none blocked, whatever this process has.
  std::vector<int> ignoredSignals;
  // When set, called with the process's id once the tool has started; the
  // run is awaited when it returns.
  std::function<void(pid_t)> whileRunning;
  // The tool (and a tracer that starts it) starts without address
  // randomisation, as under Wine, so that one run's start-up makes the same
  // system calls as the next: a sanitizer's start-up reads /proc/self/maps
  // and maps memory as often as the layout it was given asks.
  bool fixedAddresses = false;
};

// Runs `tool` in `cwd` with `args` after the program name, standard input
// empty, started as `options` say.
Outcome RunTool(const std::string& tool, const std::string& cwd,
                const std::vector<std::string>& args,
                const RunOptions& options = RunOptions());

// Runs `tool` with exactly `argv` as its argument vector, program name
// included, so that it can be anything or missing. Not under a launcher.
Outcome RunToolWithArgv(const std::string& tool, const std::string& cwd,
                        const std::vector<std::string>& argv);

// Why RunToolWithUnits cannot run the tool here; empty when it can. Only a
// Windows build takes UTF-16 arguments, through the Windows program
// D88_WIDE_START names (tests/wide_start.cc), run under Wine.
std::string WhyNoUtf16Arguments();

// Runs `tool` in `cwd` with `args`, any UTF-16 units, a surrogate unpaired
// among them; a run that wide_start could not start fails the test.
Outcome RunToolWithUnits(const std::string& tool, const std::string& cwd,
                         const std::vector<std::u16string>& args);

// Why the tool cannot be run with `privilege` (a child of this process
// cannot give the capabilities up, say); empty when it can be. Under Wine
// the files are opened by Wine's server, which `make test-windows` starts
// without the override capabilities too, but with CAP_FOWNER and CAP_CHOWN.
std::string TryDropOverride(Privilege privilege = Privilege::kWithoutOverride);

// A file of the source tree, by its path there; none, having failed the
// current test, when it cannot be read.
std::optional<std::string> ReadSourceFile(const std::string& name);

// The pages of the manual, whose examples the tests hold to what the tools
// and the library are: README.md and every docs/*.md, as paths in the
// source tree.
std::vector<std::string> ManualPages();

// A fresh working directory with an image in it.
class WorkDir {
 public:
  // Writes `image` into the directory as `name`.
  void PutImage(const Bytes& image, const std::string& name = "image.d88");
  // What the directory holds besides the image, name by name.
  std::map<std::string, Bytes> Files() const;
  // False when the image's bytes are no longer the ones written.
  bool ImageUnchanged() const;
  // Starts again with an empty directory.
  void Renew() { dir = std::make_unique<TempDir>(); }

  const std::string& path() const { return dir->path(); }
  std::string File(const std::string& name) const { return dir->File(name); }
  std::vector<std::string> List() const { return dir->List(); }
  const std::string& imageName() const { return image_; }

 private:
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  std::string image_;
  Bytes imageBytes;
};

}  // namespace d88test

#endif  // TESTS_TOOL_RUNNER_H_
