// Running programs and setting the environment in tests, the Windows way:
// CreateProcessW with a UTF-16 environment block, both outputs captured.
#include <io.h>
#include <windows.h>

#include <thread>

#include "testsupport_host.h"
#include "testsupport_paths.h"
#include "winutil.h"

namespace {

std::string readAll(HANDLE h) {
  std::string s;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  CloseHandle(h);
  return s;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  // The environment: ours with env's changes ("-NAME" removes NAME).
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* e = block; *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    size_t eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [k, v] : env) {
    if (!k.empty() && k[0] == '-') {
      vars.erase(widen(k.substr(1)));
    } else {
      vars[widen(k)] = widen(v);
    }
  }
  std::wstring envBlock;
  for (const auto& [k, v] : vars) envBlock += k + L"=" + v + L'\0';
  envBlock += L'\0';

  std::wstring line;
  appendQuoted(line, widen(program));
  for (const auto& a : args) {
    line += L' ';
    appendQuoted(line, widen(a));
  }

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outR, outW, errR, errW;
  if (!CreatePipe(&outR, &outW, &sa, 0)) return {};
  if (!CreatePipe(&errR, &errW, &sa, 0)) {
    CloseHandle(outR);
    CloseHandle(outW);
    return {};
  }
  SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outW;
  si.hStdError = errW;
  PROCESS_INFORMATION pi{};
  std::wstring app = widen(program);
  BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, envBlock.data(), nullptr,
                           &si, &pi);
  CloseHandle(outW);
  CloseHandle(errW);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  ProgramRun r;
  if (!ok) {
    CloseHandle(outR);
    CloseHandle(errR);
    return r;
  }
  CloseHandle(pi.hThread);
  std::string errText;
  std::thread errReader([&] { errText = readAll(errR); });
  r.out = readAll(outR);
  errReader.join();
  r.err = errText;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  r.status = code >= 0xC0000000u ? -1 : int(code);
  return r;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  std::string old = envVar(name);
  if (!old.empty()) old_ = old;
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
  // The C runtime keeps a copy of its own, which getenv reads.
  _putenv_s(name, value ? value->c_str() : "");
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(widen(name_).c_str(), old_ ? widen(*old_).c_str() : nullptr);
  _putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
}

std::string consoleLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool onPosix() {
  return false;
}

void setEnvVar(const std::string& name, std::optional<std::string> value) {
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

bool truncateFile(FILE* f) {
  fflush(f);
  if (_chsize(_fileno(f), 0) != 0) return false;
  rewind(f);
  return true;
}

void addUserFolders(std::map<std::string, std::string>& env, const std::string& dir) {
  // The known folders follow these variables where the system expands them
  // (wine does); the installer's folder is under the local application data.
  env["USERPROFILE"] = dir + "/home";
  env["APPDATA"] = dir + "/home/AppData/Roaming";
  env["LOCALAPPDATA"] = dir + "/data";
  // The system's own folders stay on the search path: they hold its DLLs.
  env["PATH"] = dir + "/bin;" + envVar("PATH");
  env["TMP"] = dir + "/tmp";
  env["TEMP"] = dir + "/tmp";
}
