// The file operations that differ between systems, on Windows: every path
// reaches the system as UTF-16, every file is opened binary (the C runtime's
// text mode would fold CRLF and stop reading at 0x1A) and not inherited, and
// a file is replaced with MoveFileExW, the one move that replaces an existing
// file there. Windows has no permission bits to keep, and the links of a game
// folder are left to the system.
#include "fsutil.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "winutil.h"

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int openFile(const std::string& path, int flags, int mode) {
  return _wopen(widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT,
                mode & (_S_IREAD | _S_IWRITE));
}

bool removeFile(const std::string& path) {
  std::wstring w = widen(path);
  if (DeleteFileW(w.c_str())) return true;
  // A read-only file: Windows refuses to delete it where POSIX would not.
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
      !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(w.c_str())) {
    return true;
  }
  errno = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                           : EACCES;
  return false;
}

bool makeDir(const std::string& path) {
  if (CreateDirectoryW(widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
  return false;
}

bool isDir(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isLink(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

int openNoFollow(const std::string& path, int mode) {
  return openFile(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

// Making links needs a privilege players rarely have: left out, as a failure
// is on any system.
bool makeSymlink(const std::string&, const std::string&) {
  return false;
}

std::string realPath(const std::string& path) {
  HANDLE h =
      CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return "";
  }
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
  std::wstring_view v = buf;
  if (v.substr(0, 8) == L"\\\\?\\UNC\\") return "//" + narrowPath(v.substr(8));
  if (v.substr(0, 4) == L"\\\\?\\") v.remove_prefix(4);
  return narrowPath(v);
}

Result<std::string> finalTarget(const std::string& path) {
  return {path, Error()};
}

Result<Replacement> beginReplace(const std::string& path, mode_t mode, const std::string& suffix) {
  Replacement r;
  r.target = path;
  r.tmp = r.target + suffix;
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  r.fd = openFile(r.tmp, flags, mode);
  if (r.fd < 0 && errno == EACCES && removeFile(r.tmp)) {
    // One left by a run killed while it replaced a read-only file: a new one.
    r.fd = openFile(r.tmp, flags, mode);
  }
  if (r.fd < 0) return {{}, errnoError("open", r.tmp, errno)};
  return {std::move(r), Error()};
}

namespace {

// Moves tmp over target. A virus scanner may hold the new file open for a
// moment after it is written: the move is tried again for about two seconds.
// A target a running program holds (a mod jar while the game runs) stays
// refused: the error names the file and says what to do.
Error moveOver(const std::string& tmp, const std::string& target) {
  std::wstring from = widen(tmp);
  std::wstring to = widen(target);
  DWORD code = 0;
  for (int attempt = 0; attempt < 20; attempt++) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Error();
    }
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION &&
        code != ERROR_LOCK_VIOLATION)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
      code == ERROR_LOCK_VIOLATION) {
    return errorf(
        "файл {} занят другой программой (запущена игра или лаунчер?): закройте её и повторите",
        target);
  }
  return winError("rename", tmp, code);
}

}  // namespace

Error commitReplace(Replacement& r, bool sync) {
  Error err;
  if (sync && _commit(r.fd) != 0) err = errnoError("sync", r.tmp, errno);
  if (_close(r.fd) != 0 && !err) err = errnoError("close", r.tmp, errno);
  r.fd = -1;
  if (!err) err = moveOver(r.tmp, r.target);
  if (err) removeFile(r.tmp);  // best effort: a half-written file is of no use
  return err;
}

void abandonReplace(Replacement& r) {
  if (r.fd >= 0) _close(r.fd);  // nothing in it is kept, so its close can't matter
  r.fd = -1;
  removeFile(r.tmp);  // best effort, as in commitReplace
}

Error writeBackup(const std::string& path, std::string_view old) {
  return replaceFile(path + ".bak", old, 0644);
}

Error makeDirs(const std::string& path) {
  if (path.empty()) return Error();
  std::wstring w = widen(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) return Error();
    return errnoError("mkdir", path, ENOTDIR);
  }
  size_t slash = path.find_last_of("/\\");
  // Not the drive ("C:") nor the root of a share.
  if (slash != std::string::npos && slash > 0 && !(slash == 2 && path[1] == ':')) {
    Error err = makeDirs(path.substr(0, slash));
    if (err) return err;
  }
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return winError("mkdir", path, GetLastError());
  }
  return Error();
}

Result<std::string> makeTempDir(const std::string& prefix) {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string base =
      n > 0 && n <= MAX_PATH ? narrowPath(std::wstring_view(buf, n)) : "C:/Windows/Temp";
  while (base.size() > 3 && base.back() == '/') base.pop_back();
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string name = prefix + "-";
    for (int i = 0; i < 6; i++) name += letters[rd() % (sizeof letters - 1)];
    std::string dir = base + "/" + name;
    // The user's temporary folder is the user's own: what is made in it
    // inherits its access rights.
    if (CreateDirectoryW(widen(dir).c_str(), nullptr)) return {dir, Error()};
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return {"", winError("mkdtemp", dir, GetLastError())};
  }
  return {"", errnoError("mkdtemp", base + "/" + prefix + "-XXXXXX", EEXIST)};
}

void removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(widen(path)), ec);
}
