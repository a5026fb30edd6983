// Running programs and setting the environment in tests, the Windows way:
// CreateProcessW with a UTF-16 environment block, both outputs captured.
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "testsupport_host.h"
#include "testsupport_paths.h"
#include "winutil.h"

namespace {

// Reads until the pipe's last write end is closed, when ReadFile fails, and then closes h; the
// caller must not close it again.
std::string readAll(HANDLE h) {
  std::string s;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  CloseHandle(h);
  return s;
}

// Names compared as the system compares them: Path is PATH.
struct NoCase {
  // Names that differ only in case count as the same key, so assigning to PATH when Path is
  // present changes the value and keeps the spelling Path.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// The environment block CreateProcessW takes, from NAME=value entries: names
// sorted as the system sorts them, a later entry of a name replacing an earlier one.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::map<std::wstring, std::wstring, NoCase> vars;
  for (const auto& e : entries) {
    // The search starts at 1 because Windows keeps entries whose names begin with "=":
    // "=C:=C:\dir" splits into "=C:" and "C:\dir".
    size_t eq = e.find('=', 1);
    if (eq != std::string::npos) vars[widen(e.substr(0, eq))] = widen(e.substr(eq + 1));
  }
  std::wstring block;
  for (const auto& [k, v] : vars) block += k + L"=" + v + L'\0';
  // Each entry ends with a NUL and one more ends the block: A=1, NUL, B=2, NUL, NUL.
  return block + L'\0';
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  // The environment: ours with env's changes ("-NAME" removes NAME).
  std::wstring envBlock = environmentBlock(ourEnvironmentWith(env));

  std::wstring line;
  // CreateProcessW takes one string rather than a list, so every argument is quoted into it, with
  // the program's name first as its argv[0].
  appendQuoted(line, widen(program));
  for (const auto& a : args) {
    line += L' ';
    appendQuoted(line, widen(a));
  }

  // Handles made with sa can be inherited, which the child needs for its standard streams.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outR, outW, errR, errW;
  if (!CreatePipe(&outR, &outW, &sa, 0)) return {};
  if (!CreatePipe(&errR, &errW, &sa, 0)) {
    CloseHandle(outR);
    CloseHandle(outW);
    return {};
  }
  // Our read ends are kept from the child; otherwise it would hold a reader of its own output, and
  // closing ours would not break the pipe.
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
  // The program's path is given apart from the command line, so no search for it takes place.
  // CreateProcessW may write into the command line, hence the modifiable line.data().
  BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, envBlock.data(), nullptr,
                           &si, &pi);
  // The child has its own copies by now. If ours stayed open, readAll would not see the end of
  // either pipe.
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
  // Stderr is read on a second thread so that neither pipe can fill up and block the program while
  // we wait on the other.
  std::thread errReader([&] { errText = readAll(errR); });
  r.out = readAll(outR);
  errReader.join();
  r.err = errText;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // Codes from 0xC0000000 up are the system's for a crash, such as 0xC0000005 for an access
  // violation; they become -1, as an end by a signal does on POSIX.
  r.status = code >= 0xC0000000u ? -1 : int(code);
  return r;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  std::string old = envVar(name);
  // An empty old value is not kept, so the destructor removes the variable instead of setting it
  // to nothing.
  if (!old.empty()) old_ = old;
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
  // The C runtime keeps a copy of its own, which getenv reads.
  _putenv_s(name, value ? value->c_str() : "");
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(widen(name_).c_str(), old_ ? widen(*old_).c_str() : nullptr);
  // An empty value makes _putenv_s remove the variable from the runtime's copy.
  _putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
}

std::string consoleLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "a\nb" becomes "a\r\nb". A "\r" already there is kept, so "\r\n" turns into "\r\r\n", as in
    // text mode.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string folderInTheWayWords() {
  return "Permission denied";
}

std::string systemName() {
  return "windows";
}

int64_t totalMemoryKB() {
  MEMORYSTATUSEX m{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
  m.dwLength = sizeof m;
  return GlobalMemoryStatusEx(&m) ? int64_t(m.ullTotalPhys / 1024) : 0;
}

bool onPosix() {
  return false;
}

void setEnvVar(const std::string& name, std::optional<std::string> value) {
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

bool truncateFile(FILE* f) {
  // Buffered bytes are written before the cut so they cannot appear after it, and the rewind makes
  // the next write start at 0.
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

// What the reader of a started program's standard output shares with the
// test: the bytes not yet handed out, and whether the pipe has ended. The
// reader owns the pipe and is never waited for (a program's own child could
// hold the pipe open); it ends with the pipe.
struct StartedOutput {
  // Guards bytes and ended; cv is signalled after a change to either.
  std::mutex mu;
  std::condition_variable cv;
  std::string bytes;
  bool ended = false;
};

struct StartedProgram::Impl {
  HANDLE process = nullptr;
  // Shared with the reader thread, which can outlive this object and must still have somewhere to
  // write.
  std::shared_ptr<StartedOutput> out = std::make_shared<StartedOutput>();
  // What read has told the test, not the pipe's state: the reader may have set ended while bytes
  // still wait to be handed out.
  bool closed = false;
};

namespace {}  // namespace

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& env,
                               const std::string& errPath)
    : impl_(new Impl) {
  std::vector<std::string> entries;
  // The child gets only the block built here, not our environment. These entries come first, so
  // one of the same name in env replaces it.
  for (const char* name : {"SystemRoot", "SystemDrive", "windir", "ComSpec", "PATHEXT",
                           "ProgramData", "ALLUSERSPROFILE", "USERNAME", "COMPUTERNAME",
                           "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE", "OS"}) {
    std::string v = envVar(name);
    if (!v.empty()) entries.push_back(std::string(name) + "=" + v);
  }
  entries.insert(entries.end(), env.begin(), env.end());
  std::wstring envBlock = environmentBlock(entries);

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outR, outW;
  if (!CreatePipe(&outR, &outW, &sa, 0)) return;
  SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  // Shared for reading, writing and deleting, so a test can open the file while the program still
  // runs.
  HANDLE err = CreateFileW(widen(errPath).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                           CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outW;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::wstring app = widen(program);
  std::wstring line = commandLine(program, {});
  BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, envBlock.data(), nullptr,
                           &si, &pi);
  // Closed here so that the reader sees the pipe end once the child's side has closed it.
  CloseHandle(outW);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!ok) {
    CloseHandle(outR);
    return;
  }
  CloseHandle(pi.hThread);
  impl_->process = pi.hProcess;
  // Captures its own reference to the output and the pipe's handle, never this, because it is
  // detached and may still run after the StartedProgram is gone.
  std::thread([out = impl_->out, outR] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(outR, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(out->mu);
      out->bytes.append(buf, n);
      out->cv.notify_all();
    }
    CloseHandle(outR);
    // ended is set under the lock, after the last bytes were added, so whoever sees it true also
    // sees all the output.
    std::lock_guard<std::mutex> lock(out->mu);
    out->ended = true;
    out->cv.notify_all();
  }).detach();
}

StartedProgram::~StartedProgram() {
  // Ends the process but does not wait for the reader, which closes the pipe itself.
  kill();
  delete impl_;
}

bool StartedProgram::started() const {
  return impl_->process != nullptr;
}

std::string StartedProgram::read(char stop, std::chrono::milliseconds quiet) {
  StartedOutput& out = *impl_->out;
  std::unique_lock<std::mutex> lock(out.mu);
  for (;;) {
    // With "ab\ncd" waiting and stop '\n', this returns "ab\n" and leaves "cd" for the next call.
    size_t at = out.bytes.find(stop);
    if (at != std::string::npos) {
      std::string s = out.bytes.substr(0, at + 1);
      out.bytes.erase(0, at + 1);
      return s;
    }
    // wait_for gives up the lock so the reader can add bytes. Comparing with the earlier size
    // ignores wake-ups that brought nothing, and each arrival starts the quiet time anew.
    size_t had = out.bytes.size();
    if (out.ended ||
        !out.cv.wait_for(lock, quiet, [&] { return out.ended || out.bytes.size() > had; })) {
      // Reached on the end or on silence; both hand out what is left, but only the end marks the
      // output closed. If the last bytes end with stop, closed turns true on the following call.
      impl_->closed = out.ended;
      return std::exchange(out.bytes, {});
    }
  }
}

bool StartedProgram::closed() const {
  return impl_->closed;
}

int StartedProgram::waitExit(std::chrono::milliseconds limit) {
  if (!impl_->process) return -1;
  // Running past the limit keeps the handle, so the call can be repeated. After an exit the handle
  // is closed and further calls give -1.
  if (WaitForSingleObject(impl_->process, DWORD(limit.count())) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(impl_->process, &code);
  CloseHandle(impl_->process);
  impl_->process = nullptr;
  return code >= 0xC0000000u ? -1 : int(code);
}

void StartedProgram::kill() {
  if (!impl_->process) return;
  TerminateProcess(impl_->process, 1);
  // TerminateProcess only asks for the end, so the wait makes sure the process is gone before its
  // handle is closed.
  WaitForSingleObject(impl_->process, INFINITE);
  CloseHandle(impl_->process);
  impl_->process = nullptr;
}

std::vector<std::string> ourEnvironmentWith(const std::map<std::string, std::string>& env) {
  std::map<std::wstring, std::wstring, NoCase> vars;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of NUL-terminated strings closed by an empty one; each step skips a string
  // and its NUL.
  for (wchar_t* e = block; *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    size_t eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [k, v] : env) {
    if (!k.empty() && k[0] == '-') {
      // The comparison ignores case here too, so "-PATH" removes a variable spelled Path.
      vars.erase(widen(k.substr(1)));
    } else {
      vars[widen(k)] = widen(v);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(narrow(k) + "=" + narrow(v));
  return out;
}
