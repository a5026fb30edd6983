// The machine on Windows: children through CreateProcessW, the environment,
// known folders, the registry, the process list (Toolhelp32, with each
// process's command line from ntdll or its memory), a polite close (WM_CLOSE to a process's
// windows), the shell's open (ShellExecuteW) and the alert (MessageBoxW),
// folder walks that never enter a link or junction. WindowsSystem's rules make it a whole Host.
//
// Children: a command line quoted so that the child's argv is exactly our
// words, and an explicit list of the handles it inherits (the output pipe and
// the null device, nothing else of ours: above all not the control server's
// listening socket). No console window opens for a console program.
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "fsutil.h"
#include "host.h"
#include "host_systems.h"
#include "winutil.h"

namespace {

HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                     nullptr);
}

// Starts the child with exactly the standard handles given, inheriting those
// and nothing else; the process handle in pi on success.
Error start(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err, DWORD flags,
            PROCESS_INFORMATION& pi) {
  HANDLE inherit[3] = {in, out, err};
  DWORD count = 0;
  HANDLE list[3];
  for (HANDLE h : inherit) {
    bool seen = false;
    for (DWORD i = 0; i < count; i++) seen = seen || list[i] == h;
    if (!seen) list[count++] = h;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attrBuf(size, '\0');
  auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size))
    return winError("exec", program, GetLastError());
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    DWORD code = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    return winError("exec", program, code);
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attrs;
  std::wstring line = commandLine(program, args);
  std::wstring wdir = widen(dir);
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                           flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                           nullptr, dir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi);
  DWORD code = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) return winError("exec", program, code);
  return Error();
}

// The machine half; the system half comes from WithSystem.
class WindowsHost : public Host {
 public:
  // Every pause is divided by pauseDivisor (the loopback build's tests).
  explicit WindowsHost(int pauseDivisor = 1);
  ProcessResult run(const std::string& dir, const std::string& program,
                    const std::vector<std::string>& args, Capture capture) override;
  bool spawnDetached(const std::string& program, const std::vector<std::string>& args) override;
  Result<std::thread> startThread(std::function<void()> fn) override;
  std::chrono::system_clock::time_point now() override;
  void sleep(std::chrono::milliseconds d) override;
  std::string env(const std::string& name) override;
  std::string knownFolder(KnownFolder which) override;
  std::string systemPath(const std::string& absolute) override;
  std::vector<std::string> findFiles(const std::string& root, const std::string& name,
                                     int maxDepth) override;
  std::optional<std::string> registryValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override;
  std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key) override;
  Result<std::vector<RunningProcess>> processes() override;
  bool askToClose(int64_t id) override;
  bool shellOpen(const std::string& target) override;
  bool alert(const std::string& title, const std::string& message) override;
  int64_t physicalMemory() override;

 private:
  int pauseDivisor_;
};

std::string knownFolderPath(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &p) == S_OK && p) out = narrowPath(p);
  CoTaskMemFree(p);
  return out;
}

// The folder an environment variable names when it names one by a full path
// (a drive's or a share's), or else the known folder id.
std::string folderFromEnv(const char* name, REFKNOWNFOLDERID id) {
  std::string v = narrowPath(widen(envVar(name)));
  bool full = (v.size() > 2 && v[1] == ':' && v[2] == '/') || v.starts_with("//");
  return full ? v : knownFolderPath(id);
}

HKEY rootKey(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void walk(const std::string& dir, int depth, const std::string& name, int maxDepth,
          std::vector<std::string>& out) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(widen(dir + "/*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::pair<std::string, DWORD>> entries;
  do {
    std::string n = narrow(fd.cFileName);
    if (n != "." && n != "..") entries.emplace_back(std::move(n), fd.dwFileAttributes);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(entries.begin(), entries.end());
  for (const auto& [n, attrs] : entries) {
    std::string path = dir + "/" + n;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) && n == name) out.push_back(path);
      continue;  // a link or junction is never entered
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth + 1 < maxDepth) walk(path, depth + 1, name, maxDepth, out);
    } else if (n == name) {
      out.push_back(path);
    }
  }
}

using QueryProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryProcess queryProcess() {
  static const QueryProcess query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return query;
}

// The command line from the process's own parameters, read out of its memory
// (its environment block's pointer, then the parameters, then the text).
std::string commandLineFromMemory(DWORD id) {
  QueryProcess query = queryProcess();
  if (!query) return "";
  HANDLE proc = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!proc) return "";
  std::string out;
  PROCESS_BASIC_INFORMATION info{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  SIZE_T n = 0;
  if (query(proc, ProcessBasicInformation, &info, sizeof info, nullptr) >= 0 &&
      info.PebBaseAddress && ReadProcessMemory(proc, info.PebBaseAddress, &peb, sizeof peb, &n) &&
      ReadProcessMemory(proc, peb.ProcessParameters, &params, sizeof params, &n) &&
      params.CommandLine.Length <= 65534) {
    std::wstring text(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (ReadProcessMemory(proc, params.CommandLine.Buffer, text.data(),
                          text.size() * sizeof(wchar_t), &n) &&
        n == text.size() * sizeof(wchar_t)) {
      out = narrow(text);
    }
  }
  CloseHandle(proc);
  return out;
}

// The command line a process was started with; "" when the system does not
// say. Windows 8.1 and later answer ProcessCommandLineInformation to a handle
// with limited query rights; wine 8 does not know it, and there (or where
// it fails otherwise) the process's memory is read instead.
std::string processCommandLine(HANDLE limited, DWORD id) {
  QueryProcess query = queryProcess();
  constexpr auto kCommandLine = PROCESSINFOCLASS(60);  // ProcessCommandLineInformation
  ULONG size = 0;
  if (query) query(limited, kCommandLine, nullptr, 0, &size);  // fails, saying the size needed
  if (size < sizeof(UNICODE_STRING) || size > (1u << 20)) return commandLineFromMemory(id);
  // Aligned for the UNICODE_STRING at its start; the text follows it.
  std::vector<uint64_t> buf((size + 7) / 8);
  if (query(limited, kCommandLine, buf.data(), ULONG(buf.size() * 8), &size) < 0) {
    return commandLineFromMemory(id);
  }
  auto* line = reinterpret_cast<UNICODE_STRING*>(buf.data());
  const char* begin = reinterpret_cast<const char*>(buf.data());
  const char* text = reinterpret_cast<const char*>(line->Buffer);
  // The text must lie inside what the call filled in.
  if (!text || text < begin || text + line->Length > begin + buf.size() * 8) return "";
  return narrow(std::wstring_view(line->Buffer, line->Length / sizeof(wchar_t)));
}

struct CloseRequest {
  DWORD id;
  bool asked;
};

BOOL CALLBACK askWindowToClose(HWND window, LPARAM param) {
  auto* r = reinterpret_cast<CloseRequest*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == r->id && PostMessageW(window, WM_CLOSE, 0, 0)) r->asked = true;
  return TRUE;  // on to the next window
}

}  // namespace

Host& realHost() {
  // Never destroyed: a detached thread may still ask for the time while the
  // process exits.
  static Host* real = new WithSystem<BRISVALDINE_HOST_SYSTEM, WindowsHost>;
  return *real;
}

Host& pacedRealHost(int divisor) {
  // Never destroyed, as the real host.
  return *new WithSystem<BRISVALDINE_HOST_SYSTEM, WindowsHost>(divisor);
}

// What the program prints is UTF-8: the command line's console is told so
// where main attaches it (console_windows.cpp).
WindowsHost::WindowsHost(int pauseDivisor) : pauseDivisor_(pauseDivisor) {}

Result<std::thread> WindowsHost::startThread(std::function<void()> fn) {
  try {
    return {std::thread(std::move(fn)), Error()};
  } catch (const std::exception& e) {  // std::system_error, or std::bad_alloc for its state
    return {std::thread(), errorf("поток не запустился: {}", e.what())};
  }
}

std::chrono::system_clock::time_point WindowsHost::now() {
  return std::chrono::system_clock::now();
}

void WindowsHost::sleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d / pauseDivisor_);
}

std::string WindowsHost::systemPath(const std::string& absolute) {
  return absolute;
}

std::string WindowsHost::env(const std::string& name) {
  return envVar(name.c_str());
}

std::string WindowsHost::knownFolder(KnownFolder which) {
  switch (which) {
    case KnownFolder::Home: {
      std::string h = knownFolderPath(FOLDERID_Profile);
      return h.empty() ? narrowPath(widen(env("USERPROFILE"))) : h;
    }
    // The variables the system sets for them at logon, as HOME on POSIX: a
    // program started with others (a test's scratch folders) keeps to them.
    // Wine's known folders would not follow them.
    case KnownFolder::RoamingAppData: return folderFromEnv("APPDATA", FOLDERID_RoamingAppData);
    case KnownFolder::LocalAppData: return folderFromEnv("LOCALAPPDATA", FOLDERID_LocalAppData);
    case KnownFolder::ProgramFiles: return knownFolderPath(FOLDERID_ProgramFiles);
  }
  return "";
}

std::vector<std::string> WindowsHost::findFiles(const std::string& root, const std::string& name,
                                                int maxDepth) {
  std::vector<std::string> out;
  std::string dir = cleanPath(root);
  DWORD a = GetFileAttributesW(widen(dir).c_str());
  // The root is no exception: a link or junction in its place is not entered.
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
      (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return out;
  }
  walk(dir, 0, name, maxDepth, out);
  return out;
}

std::optional<std::string> WindowsHost::registryValue(RegistryRoot root, const std::string& key,
                                                      const std::string& name) {
  std::wstring k = widen(key), n = widen(name);
  // RRF_RT_REG_SZ alone: a REG_EXPAND_SZ value comes expanded, as REG_SZ
  // (asking for REG_EXPAND_SZ too needs RRF_NOEXPAND, or the call refuses).
  DWORD size = 0;
  if (RegGetValueW(rootKey(root), k.c_str(), n.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring v(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(v.size() * sizeof(wchar_t));
  if (RegGetValueW(rootKey(root), k.c_str(), n.c_str(), RRF_RT_REG_SZ, nullptr, v.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  v.resize(wcsnlen(v.c_str(), v.size()));
  return narrow(v);
}

std::vector<std::string> WindowsHost::registrySubkeys(RegistryRoot root, const std::string& key) {
  std::vector<std::string> out;
  HKEY h;
  if (RegOpenKeyExW(rootKey(root), widen(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return out;
  wchar_t name[256];  // the longest key name the registry allows, and its NUL
  for (DWORD i = 0;; i++) {
    DWORD len = 256;
    if (RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(narrow(std::wstring_view(name, len)));
  }
  RegCloseKey(h);
  return out;
}

Result<std::vector<RunningProcess>> WindowsHost::processes() {
  std::vector<RunningProcess> list;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return {{}, winError("list", "processes", GetLastError())};
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    RunningProcess p;
    p.id = e.th32ProcessID;
    // The full path where the system lets us ask for it; the bare name else.
    p.imagePath = narrowPath(e.szExeFile);
    if (HANDLE proc = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID)) {
      wchar_t buf[32768];
      DWORD len = 32768;
      if (QueryFullProcessImageNameW(proc, 0, buf, &len))
        p.imagePath = narrowPath(std::wstring_view(buf, len));
      p.commandLine = processCommandLine(proc, e.th32ProcessID);
      CloseHandle(proc);
    }
    list.push_back(std::move(p));
  }
  CloseHandle(snap);
  return {std::move(list), Error()};
}

// What taskkill without /F does: every top-level window of the process is
// sent the close message, as its close button would.
bool WindowsHost::askToClose(int64_t id) {
  if (id <= 0 || id > int64_t(MAXDWORD)) return false;
  CloseRequest r{DWORD(id), false};
  EnumWindows(askWindowToClose, reinterpret_cast<LPARAM>(&r));
  return r.asked;
}

bool WindowsHost::shellOpen(const std::string& target) {
  HINSTANCE r =
      ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool WindowsHost::alert(const std::string& title, const std::string& message) {
  return MessageBoxW(nullptr, widen(message).c_str(), widen(title).c_str(),
                     MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
}

int64_t WindowsHost::physicalMemory() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  return GlobalMemoryStatusEx(&m) ? int64_t(m.ullTotalPhys) : 0;
}

// The POSIX rules' PATH search (host_linux.cpp and host_darwin.cpp use it),
// for the test binary, which checks every system's rules here too.
std::string findOnPath(Host& h, const std::string& name) {
  std::string path = h.env("PATH");
  if (path.empty() || name.empty() || name.find('/') != std::string::npos) return "";
  std::string_view rest = path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = joinPath({dir, name});
      if (exists(candidate) && !isDir(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return "";
}

ProcessResult WindowsHost::run(const std::string& dir, const std::string& program,
                               const std::vector<std::string>& args, Capture capture) {
  ProcessResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    r.err = winError("pipe", program, GetLastError());
    return r;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // ours alone
  HANDLE nulIn = openNul(GENERIC_READ);
  HANDLE nulOut = capture == Capture::StdoutAndStderr ? nullptr : openNul(GENERIC_WRITE);
  PROCESS_INFORMATION pi{};
  Error err = nulIn == INVALID_HANDLE_VALUE || nulOut == INVALID_HANDLE_VALUE
                  ? winError("open", "NUL", GetLastError())
                  : start(dir, program, args, nulIn, writeEnd, nulOut ? nulOut : writeEnd,
                          CREATE_NO_WINDOW, pi);
  // The child has its copies: with ours closed the pipe ends when it exits.
  CloseHandle(writeEnd);
  if (nulIn != INVALID_HANDLE_VALUE) CloseHandle(nulIn);
  if (nulOut && nulOut != INVALID_HANDLE_VALUE) CloseHandle(nulOut);
  if (err) {
    CloseHandle(readEnd);
    r.err = err;
    return r;
  }
  CloseHandle(pi.hThread);
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) r.output.append(buf, n);
  CloseHandle(readEnd);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // NTSTATUS errors (an access violation is 0xC0000005, a kill from the task
  // manager 1): the first ones are no exit status a program chose.
  if (code >= 0xC0000000u) {
    r.err = errorf("{}: ended abnormally: 0x{:08X}", program, unsigned(code));
  } else {
    r.exitStatus = int(code);
    if (r.exitStatus != 0) r.err = errorf("exit status {}", r.exitStatus);
  }
  return r;
}

bool WindowsHost::spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  HANDLE nulIn = openNul(GENERIC_READ);
  HANDLE nulOut = openNul(GENERIC_WRITE);
  PROCESS_INFORMATION pi{};
  Error err =
      nulIn == INVALID_HANDLE_VALUE || nulOut == INVALID_HANDLE_VALUE
          ? winError("open", "NUL", GetLastError())
          : start("", program, args, nulIn, nulOut, nulOut,
                  DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB, pi);
  if (err && nulIn != INVALID_HANDLE_VALUE && nulOut != INVALID_HANDLE_VALUE) {
    // A job that forbids breaking away: started inside it instead.
    err = start("", program, args, nulIn, nulOut, nulOut,
                DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, pi);
  }
  if (nulIn != INVALID_HANDLE_VALUE) CloseHandle(nulIn);
  if (nulOut != INVALID_HANDLE_VALUE) CloseHandle(nulOut);
  if (err) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}
