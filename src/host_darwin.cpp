// macOS's rules (host_systems.h): the game and the installer under
// ~/Library/Application Support, the launchers as applications in
// /Applications, and the system's own commands (sysctl, ps, osascript, open,
// java_home) for everything else.
#include <limits>

#include "fsutil.h"
#include "host_systems.h"
#include "text.h"

namespace {

// Whether a character shows as itself: letters, marks, digits, punctuation,
// symbols and the ASCII blank. Controls, format characters, other blanks,
// line and paragraph separators, private use and non-characters do not.
bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0)) return false;
  if (c == 0xAD || c == 0x061C || c == 0x180E) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x1680 || c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if (c >= 0xE0000 && c <= 0xE0FFF) return false;  // tags and variation selectors
  if (c >= 0xF0000) return false;
  return true;
}

// A signed decimal integer that fills the whole text and fits in 64 bits.
bool parseInt64(std::string_view s, int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  // Accumulated as a negative number, which has room for the lowest value.
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    int d = c - '0';
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == std::numeric_limits<int64_t>::min()) return false;
    v = -v;
  }
  out = v;
  return true;
}

}  // namespace

std::string quoteAlertText(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t len = decodeUtf8(s, i, cp);
    if (len == 0) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
      i++;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          out += "\\x";
          out += hex[cp >> 4];
          out += hex[cp & 0xF];
        } else {
          int digits = cp < 0x10000 ? 4 : 8;
          out += digits == 4 ? "\\u" : "\\U";
          for (int k = digits - 1; k >= 0; k--) out += hex[(cp >> (4 * k)) & 0xF];
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

const HostNames& DarwinSystem::names() {
#if defined(__aarch64__)
  static const HostNames n = {"darwin", "darwin", "arm64", "mac", "aarch64", "tar.gz"};
#else
  static const HostNames n = {"darwin", "darwin", "amd64", "mac", "x64", "tar.gz"};
#endif
  return n;
}

// The system allocator's zones already keep a small process small.
void DarwinSystem::tuneMemory(Host&) {}

std::string DarwinSystem::userCacheDir(Host& h) {
  return joinPath({h.knownFolder(KnownFolder::Home), "Library/Application Support"});
}

std::string DarwinSystem::gameDir(Host& h) {
  std::string dir = gameDirOverride(h);
  return dir.empty() ? joinPath({userCacheDir(h), "minecraft"}) : dir;
}

int64_t DarwinSystem::memoryGB(Host& h) {
  ProcessResult r = h.run("", "sysctl", {"-n", "hw.memsize"}, Capture::StdoutOnly);
  if (r.err) return 8;
  int64_t bytes = 0;
  if (!parseInt64(trimSpace(r.output), bytes)) bytes = 0;
  return roundGiB(bytes);
}

std::vector<std::string> DarwinSystem::officialMarks(Host& h, const std::string& gameDir) {
  return {joinPath({gameDir, "launcher_profiles.json"}),
          joinPath({gameDir, "launcher_profiles_microsoft_store.json"}),
          h.systemPath("/Applications/Minecraft.app")};
}

std::vector<std::string> DarwinSystem::tlauncherMarks(Host& h, const std::string& gameDir) {
  return {joinPath({gameDir, "TlauncherProfiles.json"}),
          h.systemPath("/Applications/TLauncher.app"), joinPath({userCacheDir(h), "tlauncher"})};
}

bool DarwinSystem::launcherRunning(Host& h) {
  if (!gameDirOverride(h).empty()) return false;
  ProcessResult ps = h.run("", "ps", {"-axo", "comm="}, Capture::StdoutOnly);
  if (ps.err) return false;
  for (std::string_view line : splitLines(ps.output)) {
    // Any copy of the launcher counts, wherever its bundle lies.
    if (trimSpace(line).ends_with("Minecraft.app/Contents/MacOS/launcher")) return true;
  }
  return false;
}

void DarwinSystem::closeLauncher(Host& h) {
  h.run("", "osascript", {"-e", "quit app \"Minecraft\""}, Capture::StdoutAndStderr);
}

bool DarwinSystem::openLauncher(Host& h, InstallMode mode) {
  ProcessResult r =
      h.run("", "open", {"-a", mode == InstallMode::TLauncher ? "TLauncher" : "Minecraft"},
            Capture::StdoutAndStderr);
  return !r.err;
}

// The system finds the application by its name.
bool DarwinSystem::launcherFound(Host&, InstallMode) {
  return true;
}

// An open jar is no obstacle here: the replace renames over it while the
// game keeps the old one.
bool DarwinSystem::gameRunning(Host&, const std::string&) {
  return false;
}

void DarwinSystem::openPath(Host& h, const std::string& path) {
  h.run("", "open", {path}, Capture::StdoutAndStderr);
}

// open's outcome is not looked at: a Mac always has a browser.
bool DarwinSystem::openBrowser(Host& h, const std::string& url) {
  h.run("", "open", {url}, Capture::StdoutAndStderr);
  return true;
}

void DarwinSystem::showError(Host& h, const std::string& message) {
  h.run("", "osascript",
        {"-e", "display alert \"Ошибка установщика\" message " + quoteAlertText(message) +
                   " as critical"},
        Capture::StdoutAndStderr);
}

std::string DarwinSystem::downloadedJavaExecutable(Host& h, const std::string& packID) {
  return joinPath({toolsDirIn(userCacheDir(h), packID), "jre/Contents/Home/bin/java"});
}

std::vector<std::string> DarwinSystem::javaCandidates(Host& h, const std::string& gameDir,
                                                      const std::string& packID) {
  std::vector<std::string> out;
  ProcessResult sys =
      h.run("", h.systemPath("/usr/libexec/java_home"), {"-v", "21+"}, Capture::StdoutOnly);
  // An empty answer would make a relative "bin/java"; there is nothing to add.
  if (std::string_view jdk = trimSpace(sys.output); !sys.err && !jdk.empty()) {
    out.push_back(joinPath({jdk, "bin/java"}));
  }
  out.push_back(downloadedJavaExecutable(h, packID));
  for (auto& p : h.findFiles(joinPath({gameDir, "runtime"}), "java", 8))
    out.push_back(std::move(p));
  return out;
}
