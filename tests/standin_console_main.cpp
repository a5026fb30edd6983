// Stands in for a console's shell (cmd.exe) starting a window program in the
// console window tests (tests/console_windows.sh): it starts the program its
// arguments name with no standard handles, as Windows starts a window
// program from a console, waits for it and ends with its status. (Under wine
// the program still shares this one's console; on Windows it would attach
// to it.)
//   standin-console PROGRAM [ARG...]
#include <windows.h>

#include <string>

namespace {

// One word of a command line, quoted so that the C runtime reads it back.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 120;
  std::wstring line;
  for (int i = 1; i < argc; i++) line += (i > 1 ? L" " : L"") + quoted(argv[i]);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;  // and every handle empty
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return 121;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(pi.hProcess, &code);
  return int(code);
}
