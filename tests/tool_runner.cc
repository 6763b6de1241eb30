#include "tests/tool_runner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace d88test {
namespace {

std::string Launcher() {
  const char* launcher = getenv("D88_LAUNCHER");
  return launcher != nullptr ? launcher : "";
}

std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Quoted(const std::string& text) {
  return testing::PrintToString(text);
}

// A captured stream in a report: escaped, and only its start when it is a
// listing thousands of lines long, which the failing check shows itself.
std::string Shown(const std::string& text) {
  constexpr size_t kShownBytes = 4096;
  if (text.size() <= kShownBytes) return Quoted(text);
  return Quoted(text.substr(0, kShownBytes)) + "... (" +
         std::to_string(text.size()) + " bytes in all)";
}

// The steps of a child between fork and exec, any of which can fail.
enum class Step : int32_t {
  kOpenOut,
  kOpenErr,
  kOpenIn,
  kRedirect,
  kDropBounding,
  kLowerAmbient,
  kReadCapabilities,
  kSetCapabilities,
  kChdir,
  kExec,
  kOpenOutputPath,
  kClose,
  kLimitFileSize,
  kSetSignals,
};

// What a child that failed writes to its parent before it exits.
struct ChildFailure {
  Step step;
  int32_t error;
};

// The child's standard streams are taken by then, so its failure goes
// through a pipe that a successful exec closes.
[[noreturn]] void FailChild(int report, Step step) {
  const ChildFailure failure = {step, errno};
  const ssize_t written = write(report, &failure, sizeof failure);
  static_cast<void>(written);  // the exit status is all that is left
  _exit(127);
}

// The capabilities a privilege gives up.
struct Capabilities {
  int list[2];
  int count;
};

Capabilities DroppedBy(Privilege privilege) {
  if (privilege == Privilege::kWithoutOwnership) {
    return {{CAP_FOWNER, CAP_CHOWN}, 2};
  }
  return {{CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, 2};
}

// Gives up the capabilities of `privilege` for good: from the bounding set,
// or root's next program would start with them again, and from the sets
// held now. Only async-signal-safe calls: it runs after fork.
void DropCapabilities(int report, Privilege privilege) {
  const Capabilities dropped = DroppedBy(privilege);
  for (int i = 0; i < dropped.count; ++i) {
    const int capability = dropped.list[i];
    // Without CAP_SETPCAP the bounding set stays, which matters only to
    // root: any other user's programs start with no capabilities at all.
    if (prctl(PR_CAPBSET_READ, capability, 0, 0, 0) == 1 &&
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 &&
        (errno != EPERM || geteuid() == 0)) {
      FailChild(report, Step::kDropBounding);
    }
    // EINVAL: a kernel without ambient capabilities, so none to lower.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0) != 0 &&
        errno != EINVAL) {
      FailChild(report, Step::kLowerAmbient);
    }
  }
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    FailChild(report, Step::kReadCapabilities);
  }
  for (int i = 0; i < dropped.count; ++i) {
    const int capability = dropped.list[i];
    __user_cap_data_struct& word = data[CAP_TO_INDEX(capability)];
    word.effective &= ~CAP_TO_MASK(capability);
    word.permitted &= ~CAP_TO_MASK(capability);
    word.inheritable &= ~CAP_TO_MASK(capability);
  }
  if (syscall(SYS_capset, &header, data) != 0) {
    FailChild(report, Step::kSetCapabilities);
  }
}

// Debian's Wine comes without its preloader, which reserves the addresses
// Windows programs expect before anything else can take them. Without it the
// process's heap, which Linux places up to 1 GiB past the loader at random,
// may cover the shared user data page at 0x7FFE0000, and Wine then fails to
// start ("failed to map the shared user data: c0000018"). Without
// randomisation the heap starts right after Wine's loader, far below. A
// system that refuses (a seccomp filter) leaves the start to chance, and
// such a failure is still told apart from the tool's. RunOptions'
// fixedAddresses asks for the same.
void FixAddresses() {
  const int current = personality(0xFFFFFFFF);
  if (current != -1)
    personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE);
}

std::string DescribeStep(Step step, const std::string& program,
                         const std::string& cwd) {
  switch (step) {
    case Step::kOpenOut:
      return "open the file for standard output";
    case Step::kOpenErr:
      return "open the file for standard error";
    case Step::kOpenIn:
      return "open /dev/null";
    case Step::kRedirect:
      return "dup2";
    case Step::kDropBounding:
      return "prctl(PR_CAPBSET_DROP)";
    case Step::kLowerAmbient:
      return "prctl(PR_CAP_AMBIENT_LOWER)";
    case Step::kReadCapabilities:
      return "capget";
    case Step::kSetCapabilities:
      return "capset";
    case Step::kChdir:
      return "chdir " + cwd;
    case Step::kExec:
      return "exec " + program;
    case Step::kOpenOutputPath:
      return "open the file named for standard output";
    case Step::kClose:
      return "close a standard descriptor";
    case Step::kLimitFileSize:
      return "limit the file size";
    case Step::kSetSignals:
      return "set the signals' actions";
  }
  return "step " + std::to_string(static_cast<int32_t>(step));
}

// Waits for `child` and returns why it failed before exec ("" when it did
// not), from the read end of its report pipe, which this closes. `status`
// gets the exit status, -1 when it did not exit normally, and `signal` the
// signal that ended it, 0 when none did.
std::string AwaitChild(pid_t child, int report, const std::string& program,
                       const std::string& cwd, int* status, int* signal,
                       const std::function<void(pid_t)>* during = nullptr) {
  ChildFailure failure;
  size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = read(report, reinterpret_cast<char*>(&failure) + got,
                           sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(report);
  if (got == 0 && during != nullptr && *during) (*during)(child);
  int waited = 0;
  pid_t reaped;
  do {
    reaped = waitpid(child, &waited, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != child) return std::string("waitpid: ") + std::strerror(errno);
  *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  *signal = WIFSIGNALED(waited) ? WTERMSIG(waited) : 0;
  if (got == sizeof failure) {
    return DescribeStep(failure.step, program, cwd) + ": " +
           std::strerror(failure.error);
  }
  if (got != 0) return "a partial report from the child";
  return "";
}

// What RunOptions asks of the child once its streams are in place. Only
// async-signal-safe calls: it runs after fork.
void ApplyOptions(int report, const RunOptions& options, bool underWine) {
  if (!options.outputPath.empty()) {
    const int out = open(options.outputPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0 || dup2(out, 1) < 0) {
      FailChild(report, Step::kOpenOutputPath);
    }
  }
  if (options.errorsIntoOutput && dup2(1, 2) < 0) {
    FailChild(report, Step::kRedirect);
  }
  for (const int fd : options.closed) {
    if (close(fd) != 0) FailChild(report, Step::kClose);
  }
  sigset_t interruptions;
  sigemptyset(&interruptions);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    bool ignored = false;
    for (const int given : options.ignoredSignals) ignored |= given == number;
    if (sigaddset(&interruptions, number) != 0 ||
        signal(number, ignored ? SIG_IGN : SIG_DFL) == SIG_ERR) {
      FailChild(report, Step::kSetSignals);
    }
  }
  if (sigprocmask(SIG_UNBLOCK, &interruptions, nullptr) != 0) {
    FailChild(report, Step::kSetSignals);
  }
  if (options.fileSizeLimit > 0) {
    const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                          static_cast<rlim_t>(options.fileSizeLimit)};
    if (signal(SIGXFSZ, underWine ? SIG_IGN : SIG_DFL) == SIG_ERR ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      FailChild(report, Step::kLimitFileSize);
    }
  }
}

// Runs `program` with `argv`; `underWine` when it is Wine starting the tool.
Outcome Run(const std::string& program, const std::string& cwd,
            const std::vector<std::string>& argv, const RunOptions& options,
            bool underWine) {
  TempDir capture;
  const std::string outPath = capture.File("out");
  const std::string errPath = capture.File("err");
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // With descriptor 2 closed, Wine's debug channels would write into
  // whatever Wine opened in its place, its server's socket among them.
  const bool quietWine =
      underWine && std::find(options.closed.begin(), options.closed.end(), 2) !=
                       options.closed.end();
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!quietWine || std::strncmp(*variable, "WINEDEBUG=", 10) != 0)
      environment.push_back(*variable);
  }
  if (quietWine) environment.push_back("WINEDEBUG=-all");
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  Outcome outcome;
  int report[2];
  pid_t child = -1;
  if (pipe2(report, O_CLOEXEC) != 0) {
    outcome.harness = std::string("pipe2: ") + std::strerror(errno);
  } else if ((child = fork()) < 0) {
    outcome.harness = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
  }
  if (child == 0) {
    close(report[0]);
    const int flags = O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC;
    const int out = open(outPath.c_str(), flags, 0600);
    if (out < 0) FailChild(report[1], Step::kOpenOut);
    const int err = open(errPath.c_str(), flags, 0600);
    if (err < 0) FailChild(report[1], Step::kOpenErr);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) FailChild(report[1], Step::kOpenIn);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      FailChild(report[1], Step::kRedirect);
    }
    if (options.privilege != Privilege::kAsCaller) {
      DropCapabilities(report[1], options.privilege);
    }
    ApplyOptions(report[1], options, underWine);
    if (underWine || options.fixedAddresses) FixAddresses();
    if (chdir(cwd.c_str()) != 0) FailChild(report[1], Step::kChdir);
    execve(program.c_str(), args.data(), envp.data());
    FailChild(report[1], Step::kExec);
  }
  if (child > 0) {
    close(report[1]);
    outcome.harness =
        AwaitChild(child, report[0], program, cwd, &outcome.status,
                   &outcome.signal, &options.whileRunning);
  }
  // Whatever the child left is kept, even from a start that failed, so that
  // a report shows all of it.
  for (const std::string& arg : argv) outcome.command += Quoted(arg) + " ";
  outcome.command += "in " + cwd;
  outcome.out = AsText(ReadFile(outPath));
  outcome.err = AsText(ReadFile(errPath));
  if (underWine) {
    outcome.wineLog = TakeWineLines(&outcome.err);
    if (options.errorsIntoOutput)
      outcome.wineLog += TakeWineLines(&outcome.out);
    if (outcome.harness.empty()) outcome.harness = FindWineFailure(outcome);
  }
  if (!outcome.harness.empty()) {
    ADD_FAILURE() << "the harness could not run " << program << ": "
                  << outcome.harness << "\n"
                  << outcome;
  }
  return outcome;
}

// Whether a line of Wine's debug channels starts at `line` of `text`:
// "[THREAD:]CLASS:CHANNEL:FUNCTION ", the thread in hexadecimal.
bool IsWineLine(const std::string& text, size_t line) {
  size_t at = line;
  while (at < text.size() &&
         std::isxdigit(static_cast<unsigned char>(text[at])))
    ++at;
  at = at > line && at < text.size() && text[at] == ':' ? at + 1 : line;
  bool classed = false;
  for (const char* kind : {"fixme:", "err:", "warn:", "trace:"}) {
    const size_t length = std::strlen(kind);
    if (text.compare(at, length, kind) == 0) {
      at += length;
      classed = true;
      break;
    }
  }
  if (!classed) return false;
  const size_t channel = at;
  while (
      at < text.size() &&
      (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
    ++at;
  if (at == channel || at == text.size() || text[at] != ':') return false;
  const size_t function = ++at;
  while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
  return at > function && at < text.size() && text[at] == ' ';
}

// Whether D88_TOOL_PLATFORM says the tool was built for `name`.
bool ToolPlatformIs(const char* name) {
  const char* platform = getenv("D88_TOOL_PLATFORM");
  return platform != nullptr && std::string(platform) == name;
}

}  // namespace

std::string FullDevice() {
  struct stat info;
  const bool full = stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode) &&
                    major(info.st_rdev) == 1 && minor(info.st_rdev) == 7;
  return full ? "/dev/full" : "";
}

std::string FindWineFailure(const Outcome& outcome) {
  // Wine builds the first thread's memory, the shared user data at its
  // fixed address among it, before it loads the tool.
  const size_t start = outcome.wineLog.find(":virtual_alloc_first_teb ");
  if (start != std::string::npos) {
    const size_t line = outcome.wineLog.rfind('\n', start) + 1;
    return "Wine could not start the tool: " +
           outcome.wineLog.substr(line,
                                  outcome.wineLog.find('\n', start) - line);
  }
  // The dynamic loader of Wine's own process, which the tool never writes
  // as.
  const std::string kLoader = "Inconsistency detected by ld.so: ";
  for (const std::string* stream : {&outcome.err, &outcome.out}) {
    const size_t found = stream->find(kLoader);
    if (found != std::string::npos &&
        (found == 0 || (*stream)[found - 1] == '\n')) {
      return "the dynamic loader of Wine's process failed: " +
             stream->substr(found, stream->find('\n', found) - found);
    }
  }
  return "";
}

std::string TakeWineLines(std::string* stream) {
  std::string kept;
  std::string taken;
  size_t line = 0;
  while (line < stream->size()) {
    const size_t newline = stream->find('\n', line);
    const size_t end =
        newline == std::string::npos ? stream->size() : newline + 1;
    (IsWineLine(*stream, line) ? taken : kept)
        .append(*stream, line, end - line);
    line = end;
  }
  *stream = kept;
  return taken;
}

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
  stream << "the run: " << outcome.command << "\n";
  if (!outcome.harness.empty()) {
    stream << "not started by the harness: " << outcome.harness << "\n";
  }
  if (outcome.signal != 0) {
    stream << "ended by signal " << outcome.signal << "\n";
  } else {
    stream << "exit status " << outcome.status << "\n";
  }
  stream << "standard output: " << Shown(outcome.out) << "\n"
         << "standard error: " << Shown(outcome.err) << "\n";
  if (HasLauncher() && ToolIsWindows()) {
    stream << "Wine's log:" << (outcome.wineLog.empty() ? " empty" : "\n")
           << outcome.wineLog;
  }
  return stream;
}

std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

std::string FindStrace(std::string* why) {
  if (HasLauncher()) {
    *why =
        "the tool runs under a launcher, whose own system calls would be "
        "traced too";
    return "";
  }
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) {
    *why = "strace is not on PATH";
    return "";
  }
  TempDir traces;
  const Outcome probe =
      RunTool(strace, traces.path(), {"-o", "/dev/null", "true"});
  if (!probe.harness.empty() || probe.status != 0) {
    *why = "strace cannot trace a program here: " + probe.harness + probe.err;
    return "";
  }
  return strace;
}

int ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                        : -1;
}

std::vector<std::string> LinesOf(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ToolPath(const char* variable, const char* builtPath) {
  const char* chosen = getenv(variable);
  return chosen != nullptr && *chosen ? chosen : builtPath;
}

bool HasLauncher() { return !Launcher().empty(); }

bool ToolIsWindows() { return ToolPlatformIs("windows"); }

bool ToolIsWasi() { return ToolPlatformIs("wasi"); }

std::string Text(const std::string& lines) {
  if (!ToolIsWindows()) return lines;
  std::string text;
  for (char c : lines) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

bool IsUsage(const std::string& err, const std::string& tool,
             const std::string& rest) {
  if (!HasLauncher()) return err == Text("Usage: " + tool + rest + "\n");
  const std::string tail =
      tool.substr(tool.find_last_of('/') + 1) + Text(rest + "\n");
  return err.rfind("Usage: ", 0) == 0 && err.size() >= tail.size() &&
         err.compare(err.size() - tail.size(), tail.size(), tail) == 0;
}

Outcome RunTool(const std::string& tool, const std::string& cwd,
                const std::vector<std::string>& args,
                const RunOptions& options) {
  std::vector<std::string> argv;
  const std::string launcher = Launcher();
  if (!launcher.empty()) argv.push_back(launcher);
  argv.push_back(tool);
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv[0], cwd, argv, options, !launcher.empty() && ToolIsWindows());
}

Outcome RunToolWithArgv(const std::string& tool, const std::string& cwd,
                        const std::vector<std::string>& argv) {
  return Run(tool, cwd, argv, RunOptions(), false);
}

std::string WhyNoUtf16Arguments() {
  if (!ToolIsWindows() || !HasLauncher()) {
    return "only a Windows build, run under Wine, takes UTF-16 arguments";
  }
  const char* starter = getenv("D88_WIDE_START");
  if (starter == nullptr || *starter == '\0') {
    return "D88_WIDE_START names no program to start the tool with them";
  }
  return "";
}

Outcome RunToolWithUnits(const std::string& tool, const std::string& cwd,
                         const std::vector<std::u16string>& args) {
  // As wide_start reads them: "\uXXXX" for every unit but printable ASCII,
  // and for the backslash.
  std::vector<std::string> spelled = {tool};
  for (const std::u16string& arg : args) {
    std::string text;
    for (const char16_t unit : arg) {
      if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
        text += static_cast<char>(unit);
      } else {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04X",
                      static_cast<unsigned>(unit));
        text += escape;
      }
    }
    spelled.push_back(text);
  }
  Outcome outcome = RunTool(getenv("D88_WIDE_START"), cwd, spelled);
  // wide_start's own failures, never the tool's.
  const std::string kStarter = "wide_start: ";
  if (outcome.harness.empty() && outcome.status == 125 &&
      outcome.err.compare(0, kStarter.size(), kStarter) == 0) {
    outcome.harness = outcome.err.substr(0, outcome.err.find_first_of("\r\n"));
    ADD_FAILURE() << "the harness could not run " << tool << ": "
                  << outcome.harness << "\n"
                  << outcome;
  }
  return outcome;
}

std::string TryDropOverride(Privilege privilege) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return std::string("pipe2: ") + std::strerror(errno);
  }
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return std::string("fork: ") + std::strerror(error);
  }
  if (child == 0) {
    close(report[0]);
    DropCapabilities(report[1], privilege);
    _exit(0);
  }
  close(report[1]);
  int status = -1;
  int signal = 0;
  const std::string failure =
      AwaitChild(child, report[0], "", "", &status, &signal);
  if (failure.empty() && status != 0) {
    return "the child ended with status " + std::to_string(status);
  }
  return failure;
}

std::optional<std::string> ReadSourceFile(const std::string& name) {
  const std::string path = D88_SOURCE_DIR "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> ManualPages() {
  std::vector<std::string> pages;
  const std::string docs = D88_SOURCE_DIR "/docs";
  DIR* dir = opendir(docs.c_str());
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot list " << docs << ": " << std::strerror(errno);
  } else {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) {
        pages.push_back("docs/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(pages.begin(), pages.end());
  pages.insert(pages.begin(), "README.md");
  return pages;
}

void WorkDir::PutImage(const Bytes& image, const std::string& name) {
  image_ = name;
  imageBytes = image;
  WriteFile(dir->File(name), image);
}

std::map<std::string, Bytes> WorkDir::Files() const {
  std::map<std::string, Bytes> files;
  for (const std::string& name : dir->List()) {
    if (name != image_) files[name] = ReadFile(dir->File(name));
  }
  return files;
}

bool WorkDir::ImageUnchanged() const {
  return ReadFile(dir->File(image_)) == imageBytes;
}

}  // namespace d88test
