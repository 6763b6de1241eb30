#include "tests/tool_runner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace d88test {
namespace {

std::string Launcher() {
  const char* launcher = getenv("D88_LAUNCHER");
  return launcher != nullptr ? launcher : "";
}

std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Outcome Run(const std::string& program, const std::string& cwd,
            const std::vector<std::string>& argv, int uid) {
  TempDir capture;
  const std::string outPath = capture.File("out");
  const std::string errPath = capture.File("err");
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(127);
    }
    if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 ||
                     setuid(static_cast<uid_t>(uid)) != 0)) {
      _exit(126);
    }
    if (chdir(cwd.c_str()) != 0) _exit(125);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = AsText(ReadFile(outPath));
  outcome.err = AsText(ReadFile(errPath));
  return outcome;
}

}  // namespace

std::string ToolPath(const char* variable, const char* builtPath) {
  const char* chosen = getenv(variable);
  return chosen != nullptr && *chosen ? chosen : builtPath;
}

bool HasLauncher() { return !Launcher().empty(); }

bool ToolIsWindows() {
  const char* platform = getenv("D88_TOOL_PLATFORM");
  return platform != nullptr && std::string(platform) == "windows";
}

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
                const std::vector<std::string>& args, int uid) {
  std::vector<std::string> argv;
  const std::string launcher = Launcher();
  if (!launcher.empty()) argv.push_back(launcher);
  argv.push_back(tool);
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv[0], cwd, argv, uid);
}

Outcome RunToolWithArgv(const std::string& tool, const std::string& cwd,
                        const std::vector<std::string>& argv) {
  return Run(tool, cwd, argv, -1);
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
