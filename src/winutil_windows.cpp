/*
 * Carries the program's text across the Windows API boundary and back. The functions share no
 * state, and widen and narrow sit under the rest: error messages, environment values and
 * command-line words pass through one or the other. Both ask the system for the length first, then
 * fill a string of that size.
 */
#include "winutil.h"

#include <cstdlib>

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  // An explicit input length means n counts no terminator; a failed call gives an empty string.
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string narrowPath(std::wstring_view utf16) {
  std::string s = narrow(utf16);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

Error winError(const std::string& op, const std::string& path, DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? narrow(std::wstring_view(buf, n)) : "";
  if (buf) LocalFree(buf);
  // System messages usually end in a full stop and line break, which would spoil a one-line error.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(code);
  return Error::make(op + " " + path + ": " + text);
}

std::string envVar(const char* name) {
  std::wstring w = widen(name);
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), v.data(), n);
  // The first call counts the terminator, the second does not: "abc" gives 4, then 3, so this
  // drops the trailing null.
  v.resize(n);
  return narrow(v);
}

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
    // Backslashes are held back until the next character is known: one before a quote becomes
    // three, one before a letter stays one.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote comes next, so a trailing run is doubled to keep that quote unescaped.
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
