/*
 * Each helper wraps a few system calls and reports failure through its result alone: 0, false or
 * an empty list.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

#include "testsupport_files.h"

mode_t fileMode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  // The mask drops the file type and keeps setuid, setgid and sticky along with the permissions:
  // 0100644 gives 0644.
  return st.st_mode & 07777;
}

bool setFileMode(const std::string& path, mode_t mode) {
  return chmod(path.c_str(), mode) == 0;
}

mode_t setUmask(mode_t mask) {
  return umask(mask);
}

bool setFileTime(const std::string& path, std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  // Splits the count into whole seconds and the rest: 1500000000 ns gives 1 s and 500000000 ns.
  times[0].tv_sec = time_t(ns / 1'000'000'000);
  times[0].tv_nsec = long(ns % 1'000'000'000);
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool makeFolder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0;
}

bool makeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

bool setImmutable(const std::string& path, bool on) {
#ifdef FS_IOC_GETFLAGS
  // Opening read-only is enough for the flag calls, and an immutable file could not be opened for
  // writing when the flag is to be cleared.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The current flags are read first and one bit is changed, so the file's other flags survive.
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
#else
  (void)path;  // no such flag on this system
  (void)on;
  return false;
#endif
}

std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // d_type describes the entry itself, so a link to a folder is DT_LNK and gets no slash.
    out.push_back(e->d_type == DT_DIR ? name + "/" : name);
  }
  closedir(d);
  return out;
}
