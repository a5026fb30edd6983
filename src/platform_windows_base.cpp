// The host operations that read the machine, the Windows way: the profile
// folder, PATH with its extensions, and walking a folder without entering
// links or junctions.
#include <windows.h>

#include <algorithm>

#include "fsutil.h"
#include "platform.h"
#include "platform_ops.h"
#include "winutil.h"

// Looks up the user's profile folder, the file a program name means on PATH, and entries of a
// given name under a folder. The three lookups share no state and can be called in any order.
// Failure shows only as an empty string or list, never as an error. Backslashes in the profile
// folder and in PATH entries become "/" before use.
std::string home() {
  std::string h = envVar("USERPROFILE");
  for (char& c : h) {
    if (c == '\\') c = '/';
  }
  return h;
}

namespace {

// "C:/bin" and "//server/share" pass; "C:bin" and "/bin" don't, because they depend on the current
// folder or drive.
bool absoluteWindowsPath(std::string_view p) {
  return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
         p.substr(0, 2) == "\\\\" || p.substr(0, 2) == "//";
}

bool regularFile(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string findOnPath(const std::string& name) {
  std::string path = envVar("PATH");
  if (path.empty() || name.empty() || name.find_first_of("/\\:") != std::string::npos) return "";
  // A name without an extension is tried with each of PATHEXT's, as the
  // command prompt does.
  std::vector<std::string> names;
  if (name.find('.') != std::string::npos) names.push_back(name);
  std::string exts = envVar("PATHEXT");
  if (exts.empty()) exts = ".COM;.EXE;.BAT;.CMD";
  if (name.find('.') == std::string::npos) {
    std::string_view rest = exts;
    for (;;) {
      size_t semi = rest.find(';');
      std::string ext(rest.substr(0, semi));
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (!ext.empty()) names.push_back(name + ext);
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  std::string_view rest = path;
  for (;;) {
    size_t semi = rest.find(';');
    std::string dir(rest.substr(0, semi));
    // Entries may be quoted, and the quotes are not part of the folder's name.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    for (char& c : dir) {
      if (c == '\\') c = '/';
    }
    // Only absolute folders, as on other systems.
    if (absoluteWindowsPath(dir)) {
      // All names are tried in one folder before the next, so PATH order outranks extension order.
      for (const auto& n : names) {
        std::string candidate = joinPath({dir, n});
        if (regularFile(candidate)) return candidate;
      }
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return "";
}

namespace {

// depth is dir's own level, 0 for the root. With maxDepth 8 folders at depths 0 to 7 are listed,
// so a match lies at most eight levels down. A folder that cannot be listed adds nothing.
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
  // Closed before descending, so the recursion holds no search handles open.
  FindClose(h);
  // Sorted by name, so the result doesn't depend on the order the file system lists entries in.
  std::sort(entries.begin(), entries.end());
  for (const auto& [n, attrs] : entries) {
    std::string path = dir + "/" + n;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link to a file still counts as a match by its own name.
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

}  // namespace

std::vector<std::string> walkForName(const std::string& root, const std::string& name, int maxDepth) {
  std::vector<std::string> out;
  std::string dir = cleanPath(root);
  DWORD a = GetFileAttributesW(widen(dir).c_str());
  // A root that is missing, a plain file or itself a link gives an empty list.
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return out;
  }
  walk(dir, 0, name, maxDepth, out);
  return out;
}
