// The host operations that read the machine the POSIX way: the home folder,
// PATH, and walking a folder without entering links.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "fsutil.h"
#include "platform.h"
#include "platform_ops.h"

std::string home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "";
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return "";
  std::string_view rest = path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Only absolute folders: an empty or relative PATH entry would make the
    // answer depend on whatever folder we happen to run in.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = joinPath({dir, name});
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return "";
}

namespace {

// Walks the folder open as fd (it takes the descriptor). Each folder is
// opened by its name inside its parent with O_NOFOLLOW, so no link is ever
// entered, not even one swapped in during the walk.
void walk(int fd, const std::string& dir, int depth, const std::string& name, int maxDepth,
          std::vector<std::string>& out) {
  DIR* d = fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> entries;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") entries.push_back(std::move(n));
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& n : entries) {
    std::string path = dir == "/" ? "/" + n : dir + "/" + n;
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth + 1 >= maxDepth) continue;
      int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, path, depth + 1, name, maxDepth, out);
    } else if (n == name) {
      out.push_back(path);
    }
  }
  closedir(d);
}

}  // namespace

std::vector<std::string> walkForName(const std::string& root, const std::string& name,
                                     int maxDepth) {
  std::vector<std::string> out;
  std::string dir = cleanPath(root);
  // The root is no exception: a link in its place is not entered either.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) walk(fd, dir, 0, name, maxDepth, out);
  return out;
}
