/*
 * Finds a usable Java by running candidates and reading the version they print, or downloads a
 * runtime and puts it through the same check. javaMajor is the test both ways share: its failures
 * come out as 0, which is below the required major, so callers need no separate error path.
 * downloadJava settles the folder and the executable's path, then downloadJavaTo fetches, unpacks
 * and checks.
 */
#include "java.h"

#include <unistd.h>

#include <charconv>
#include <regex>

#include "download.h"
#include "fsutil.h"
#include "host.h"
#include "progress.h"
#include "untar.h"

namespace {

// The download address and its progress text spell out 21 themselves, so they have to change along
// with this.
constexpr int kRequiredMajor = 21;

// The quoted version that "java -version" prints, old numbering (1.8.0_392)
// and new (21.0.5) alike.
const std::regex versionPattern(R"(version "(\d+)(?:\.(\d+))?)");

// Gives 0 when the number doesn't fit an int, so an absurdly long version counts as unusable.
int parseInt(const std::string& digits) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return v;
}

// "/x" or, on Windows, "C:/x".
bool absolutePath(const std::string& p) {
  return (!p.empty() && p[0] == '/') ||
         (p.size() >= 3 && p[1] == ':' && p[2] == '/' &&
          ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')));
}

}  // namespace

int javaMajor(const std::string& javaPath) {
  if (javaPath.empty() || !exists(javaPath)) return 0;
  // A bare name would be looked up on PATH; the path means this folder's file.
  std::string program = javaPath.find('/') == std::string::npos ? "./" + javaPath : javaPath;
  // Both streams are captured because runtimes print their version on stderr.
  ProcessResult r = host().run("", program, {"-version"}, Capture::StdoutAndStderr);
  if (r.err) return 0;
  std::smatch m;
  if (!std::regex_search(r.output, m, versionPattern)) return 0;
  int major = parseInt(m[1].str());
  // Old numbering keeps the real major second: 1.8.0_392 gives 8, while 21.0.5 returns 21 at once.
  // A bare "1" stays 1.
  if (major != 1) return major;
  return m[2].matched ? parseInt(m[2].str()) : 1;
}

std::string findJavaIn(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (javaMajor(c) >= kRequiredMajor) return c;
  }
  return "";
}

std::string findJava(const std::string& gameDir, const std::string& packID) {
  return findJavaIn(host().javaCandidates(gameDir, packID));
}

Result<std::string> downloadJavaTo(const InstallRun& run, const std::string& tmpDir,
                                   const std::string& jreDir, const std::string& javaPath) {
  // A .tar.gz, or a .zip for Windows.
  std::string archive = joinPath({tmpDir, std::string("jre.") + host().names().javaArchive});
  std::string url = run.tunables.adoptiumApi +
                    fmt::format("/v3/binary/latest/21/ga/{}/{}/jre/hotspot/normal/eclipse",
                                host().names().adoptiumOS, host().names().adoptiumArch);
  Error err = download(run.agent(), url, archive, "", [&](int64_t received, int64_t total) {
    // Without an announced length there is nothing to divide by, so the progress line stays as it
    // was. With 2621440 of 3145728 bytes it reads 2 of 3 MB, at about 83.3 percent.
    if (total < 1) return;
    run.progress.set(
        fmt::format("Скачиваю Java 21 · {} из {} МБ", received / 1048576, total / 1048576),
        double(received) * 100 / double(total));
  });
  if (err) return {"", err};

  run.progress.set("Распаковываю Java", -1);
  // The old runtime goes only after the download has succeeded, so a failed download leaves it in
  // place.
  removeAll(jreDir);
  err = archive.ends_with(".zip") ? unzipStrip(archive, jreDir) : untarStrip(archive, jreDir);
  if (err) return {"", err};
  // An archive can unpack without error and still hold no java, or one older than 21.
  if (javaMajor(javaPath) < kRequiredMajor)
    return {"", Error::make("скачанная Java не запускается")};
  return {javaPath, Error()};
}

Result<std::string> downloadJava(const InstallRun& run, const std::string& tmpDir) {
  std::string tools = toolsDir(run.pack.ID);
  // Without it the runtime folder would be relative to wherever we run, and
  // the old one is deleted before unpacking.
  if (tools.empty()) return {"", Error::make("не найдена папка установщика")};
  std::string jreDir = joinPath({tools, "jre"});
  std::string exe = host().downloadedJavaExecutable(run.pack.ID);
  // A relative name is taken as lying inside the jre folder, not in the current directory.
  if (!absolutePath(exe)) exe = joinPath({jreDir, exe});
  return downloadJavaTo(run, tmpDir, jreDir, exe);
}
