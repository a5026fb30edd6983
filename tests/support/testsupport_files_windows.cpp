/*
 * Gives the same helpers through Windows' wide-character calls: paths pass through widen on the
 * way in, and names found in a folder through narrow on the way out.
 */
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "testsupport_files.h"
#include "winutil.h"

mode_t fileMode(const std::string& path) {
  struct _stat64 st;
  if (_wstat64(widen(path).c_str(), &st) != 0) return 0;
  return mode_t(st.st_mode & 0777);
}

bool setFileMode(const std::string& path, mode_t mode) {
  // Only the owner's write bit counts: 0644 makes the file writable, 0555 makes it read-only.
  return _wchmod(widen(path).c_str(), (mode & 0200) ? _S_IREAD | _S_IWRITE : _S_IREAD) == 0;
}

mode_t setUmask(mode_t mask) {
  return mode_t(_umask(mask));
}

bool setFileTime(const std::string& path, std::chrono::system_clock::time_point t) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so folders can be given a
  // time too.
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns steps from 1601-01-01, 11644473600 s before 1970.
  auto ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / 100 +
      11644473600LL * 10'000'000;
  // The tick count is split into its low and high 32 bits. 1970-01-01 itself is 116444736000000000
  // ticks.
  FILETIME ft{DWORD(ticks & 0xffffffff), DWORD(uint64_t(ticks) >> 32)};
  // The null leaves the creation time alone.
  BOOL ok = SetFileTime(h, nullptr, &ft, &ft);
  CloseHandle(h);
  return ok;
}

bool makeFolder(const std::string& path, mode_t) {
  return CreateDirectoryW(widen(path).c_str(), nullptr);
}

bool makeHardLink(const std::string& existing, const std::string& path) {
  // CreateHardLinkW takes the new name first, the reverse of this function's order.
  return CreateHardLinkW(widen(path).c_str(), widen(existing).c_str(), nullptr);
}

bool setImmutable(const std::string&, bool) {
  return false;  // Windows has no such flag
}

std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(widen(dir + "/*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  // FindFirstFileW has already filled fd with the first entry, so the loop handles it before
  // asking for the next.
  do {
    std::string name = narrow(fd.cFileName);
    if (name == "." || name == "..") continue;
    // A link to a folder carries the directory attribute as well, so the reparse point test is
    // what keeps it from getting a slash.
    bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                  !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    out.push_back(folder ? name + "/" : name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}
