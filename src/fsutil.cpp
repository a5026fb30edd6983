#include "fsutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  if (joined.empty()) return "";
  return cleanPath(joined);
}

Result<std::string> readFile(const std::string& path) {
  int fd = openFile(path, O_RDONLY);
  if (fd < 0) return {"", errnoError("open", path, errno)};
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int e = errno;
      close(fd);
      return {"", errnoError("read", path, e)};
    }
  }
  close(fd);
  return {std::move(data), Error()};
}

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("write", path, errno);
    }
    data.remove_prefix(size_t(n));
  }
  return Error();
}

namespace {

// The names Windows gives to devices, in every folder and with any
// extension: "nul.jar" is the null device there, not a file.
bool deviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();  // "CON .txt" is CON too
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  // COM0-COM9 and LPT0-LPT9, also with the superscript digits Windows
  // counts among them.
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
    return false;
  std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" ||
         digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

}  // namespace

bool plainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // What Windows refuses or reads otherwise, refused on every system so that
  // a pack behaves the same everywhere: a ':' (an alternate data stream),
  // the other characters it forbids, control characters, a device name, and
  // a trailing dot or blank (dropped there, so "a.jar." would be "a.jar").
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view(":*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !deviceName(name);
}

Error writeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return errnoError("open", path, errno);
  Error err = writeAll(fd, data, path);
  if (close(fd) != 0 && !err) err = errnoError("close", path, errno);
  return err;
}

Error replaceFile(const std::string& path, std::string_view data, mode_t mode,
                  const std::string& suffix, bool sync) {
  Result<Replacement> r = beginReplace(path, mode, suffix);
  if (r.err) return r.err;
  if (Error err = writeAll(r.value.fd, data, r.value.tmp)) {
    abandonReplace(r.value);
    return err;
  }
  return commitReplace(r.value, sync);
}
