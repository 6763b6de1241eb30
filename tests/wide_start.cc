// wide_start PROGRAM ARGUMENT...: starts the Windows program PROGRAM with the
// ARGUMENTs, in which "\uXXXX" stands for the UTF-16 unit XXXX (hexadecimal),
// and ends with its exit status. A Windows program takes its arguments as
// UTF-16, and no POSIX argument vector that Wine converts can spell one with
// a surrogate unpaired; this, run under Wine, hands them on as they are.
// PROGRAM may be a POSIX path. Its standard streams are this program's own.
// When it cannot start PROGRAM it says so on standard error, in a line that
// starts with "wide_start: ", and ends with status 125.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kCannotStart = 125;

int ReadHexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::wstring Unescape(const wchar_t* argument) {
  std::wstring units;
  for (const wchar_t* at = argument; *at != L'\0'; ++at) {
    int code = 0;
    int digits = 0;
    if (at[0] == L'\\' && at[1] == L'u') {
      while (digits < 4 && ReadHexDigit(at[2 + digits]) >= 0) {
        code = code * 16 + ReadHexDigit(at[2 + digits]);
        ++digits;
      }
    }
    if (digits == 4) {
      units += static_cast<wchar_t>(code);
      at += 5;
    } else {
      units += *at;
    }
  }
  return units;
}

// Quoted as the C runtime splits a command line: backslashes are literal
// except before a quote, where each is doubled and the quote escaped.
void AppendQuoted(const std::wstring& argument, std::wstring* line) {
  *line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, L'\\');
  *line += L'"';
}

// Wine names a POSIX path's file by the DOS path it gives for it.
std::wstring FindProgramPath(const wchar_t* given) {
  if (given[0] != L'/') return given;
  using ToDos = wchar_t*(__cdecl*)(const char*);
  const ToDos toDos =
      reinterpret_cast<ToDos>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) return given;
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, given, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return given;
  std::string posixPath(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, given, -1, &posixPath[0], size, nullptr,
                          nullptr) != size) {
    return given;
  }
  wchar_t* dos = toDos(posixPath.c_str());
  if (dos == nullptr) return given;
  std::wstring path = dos;
  HeapFree(GetProcessHeap(), 0, dos);
  return path;
}

int Fail(const char* step) {
  std::fprintf(stderr, "wide_start: %s failed: error %lu\n", step,
               GetLastError());
  return kCannotStart;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "wide_start: no program to start\n");
    return kCannotStart;
  }
  const std::wstring program = FindProgramPath(argv[1]);
  std::wstring line;
  AppendQuoted(program, &line);
  for (int i = 2; i < argc; ++i) {
    line += L' ';
    AppendQuoted(Unescape(argv[i]), &line);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                            STD_ERROR_HANDLE};
  HANDLE* handles[] = {&startup.hStdInput, &startup.hStdOutput,
                       &startup.hStdError};
  for (int i = 0; i < 3; ++i) {
    *handles[i] = GetStdHandle(kStreams[i]);
    if (*handles[i] != nullptr && *handles[i] != INVALID_HANDLE_VALUE &&
        !SetHandleInformation(*handles[i], HANDLE_FLAG_INHERIT,
                              HANDLE_FLAG_INHERIT)) {
      return Fail("SetHandleInformation");
    }
  }
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &started)) {
    return Fail("CreateProcessW");
  }
  DWORD status = 0;
  if (WaitForSingleObject(started.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(started.hProcess, &status)) {
    return Fail("waiting for the program");
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<int>(status);
}
