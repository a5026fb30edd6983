// Child processes on Windows: CreateProcessW with a command line quoted so
// that the child's argv is exactly our words, and an explicit list of the
// handles it inherits (the output pipe and the null device, nothing else of
// ours: above all not the control server's listening socket). No console
// window opens for a console program.
#include <windows.h>

#include "host.h"
#include "winutil.h"

namespace {

// One word as the C runtime's and CommandLineToArgvW's rules read it back:
// quoted when it is empty or has blanks or quotes, a quote escaped with a
// backslash, and backslashes doubled where a quote follows them.
void appendQuoted(std::wstring& line, const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line;
  std::wstring p = widen(program);
  for (wchar_t& c : p) {
    if (c == L'/') c = L'\\';  // the system finds the program by its path
  }
  appendQuoted(line, p);
  for (const auto& a : args) {
    line += L' ';
    appendQuoted(line, widen(a));
  }
  return line;
}

HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// Starts the child with exactly the standard handles given, inheriting those
// and nothing else; the process handle in pi on success.
Error start(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
            HANDLE in, HANDLE out, HANDLE err, DWORD flags, PROCESS_INFORMATION& pi) {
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
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return winError("exec", program, GetLastError());
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, count * sizeof(HANDLE),
                                 nullptr, nullptr)) {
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
                           flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                           dir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi);
  DWORD code = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) return winError("exec", program, code);
  return Error();
}

}  // namespace

ProcessResult Host::run(const std::string& dir, const std::string& program,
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
                  : start(dir, program, args, nulIn, writeEnd, nulOut ? nulOut : writeEnd, CREATE_NO_WINDOW, pi);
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

bool Host::spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  HANDLE nulIn = openNul(GENERIC_READ);
  HANDLE nulOut = openNul(GENERIC_WRITE);
  PROCESS_INFORMATION pi{};
  Error err = nulIn == INVALID_HANDLE_VALUE || nulOut == INVALID_HANDLE_VALUE
                  ? winError("open", "NUL", GetLastError())
                  : start("", program, args, nulIn, nulOut, nulOut,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB, pi);
  if (err && nulIn != INVALID_HANDLE_VALUE && nulOut != INVALID_HANDLE_VALUE) {
    // A job that forbids breaking away: started inside it instead.
    err = start("", program, args, nulIn, nulOut, nulOut, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, pi);
  }
  if (nulIn != INVALID_HANDLE_VALUE) CloseHandle(nulIn);
  if (nulOut != INVALID_HANDLE_VALUE) CloseHandle(nulOut);
  if (err) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}
