#include "testsupport_sandbox.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "fsutil.h"
#include "testsupport_java.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> treeSnapshot(const std::string& root,
                                                const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).generic_string();  // "/" on every system
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "l:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "d";
    } else if (fs::is_regular_file(st)) {
      out[rel] = "f:" + readFile(it->path().string()).value;
    } else {
      out[rel] = "o";
    }
  }
  return out;
}

std::vector<std::string> treeChanges(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::set<std::string> names;
  for (const auto& [k, v] : before) names.insert(k);
  for (const auto& [k, v] : after) names.insert(k);
  std::vector<std::string> changed;
  for (const auto& n : names) {
    auto a = before.find(n);
    auto b = after.find(n);
    if (a == before.end() || b == after.end() || a->second != b->second) changed.push_back(n);
  }
  return changed;
}

// "http://127.0.0.1:1234/pack/pack.json" -> "http://127.0.0.1:1234"
static std::string siteOrigin(const std::string& url) {
  size_t scheme = url.find("://");
  size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

std::map<std::string, std::string> e2eEnv(const std::string& dir, const std::string& gameDir,
                                          const std::string& updateURL) {
  must(makeDirs(dir + "/tmp"));
  must(makeDirs(dir + "/bin"));
  std::map<std::string, std::string> env = {{"BRISVALDINE_MC_DIR", gameDir},
                                            {"BRISVALDINE_UPDATE_URL", updateURL},
                                            {"BRISVALDINE_E2E_SITE", siteOrigin(updateURL)},
                                            // Retry pauses of 20, 30, 40 ms: the real seconds are
                                            // proven once, in process (DownloadRealPauses).
                                            {"BRISVALDINE_E2E_PAUSE_DIVISOR", "100"},
                                            {"-JAVA_HOME", ""},
                                            {"-BRISVALDINE_OFFLINE", ""}};
  // Home dir/home, the installer's folder under dir/data, temporary files
  // in dir/tmp, programs from dir/bin first: each in this system's words.
  addUserFolders(env, dir);
  return env;
}

ProgramRun runE2E(const std::string& mode, const std::map<std::string, std::string>& env) {
  return runProgram(e2eInstallerBinary(), {"--cli", mode}, env);
}

#include <httplib.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "testsupport_httpserver.h"

struct StaticSite::Impl {
  httplib::Server server;
  std::thread thread;
  std::mutex mu;  // guards paths
  std::vector<std::string> paths;
};

StaticSite::StaticSite(const std::string& root) : impl_(new Impl) {
  must(makeDirs(root));
  listenExclusively(impl_->server);
  impl_->server.set_mount_point("/", root);
  impl_->server.set_logger([impl = impl_](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(impl->mu);
    impl->paths.push_back(req.path);
  });
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    delete impl_;
    throw std::runtime_error("no free port for a test site");
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

StaticSite::~StaticSite() {
  impl_->server.stop();
  impl_->thread.join();
  delete impl_;
}

std::vector<std::string> StaticSite::takePaths() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return std::exchange(impl_->paths, {});
}

E2ESandbox::E2ESandbox() : gameDir(dir / "mc") {
  site.root = dir / "site";
  site.baseURL = server.baseURL();
  must(makeDirs(gameDir));
  env = e2eEnv(dir.path(), gameDir, site.baseURL + "/pack/pack.json");
}

std::string E2ESandbox::log() const {
  return readFile(dir / "data/brisvaldine-installer/install.log").value;
}

std::multiset<std::string> recordingStandIns(const E2ESandbox& box, const std::string& recordDir) {
  if (!onPosix()) {
    // Windows: java on the search path and TLauncher's program in the game
    // folder; the process list, closing a window and opening the log are the
    // system's own calls, no programs.
    StandInJava java;
    java.neoforge = box.site.neoforge;
    java.record = recordDir;
    must(writeStandInJava(box.dir / ("bin/" + javaFileName()), java));
    StandInJava launcher;
    launcher.record = recordDir;
    launcher.status = 0;
    must(writeStandInJava(box.gameDir + "/" + exeName("TLauncher"), launcher));
    // java: its version, then NeoForge's installer; the launcher.
    return {"java", "java", "TLauncher"};
  }
  // Scripts on the search path: the process list, a signal, the opener, the
  // launchers and the alert.
  std::string dump =
      "#!/bin/sh\nf=" + recordDir +
      "/$(basename \"$0\").$$\nprintf '%s\\n' \"$0\" \"$@\" > \"$f\"\nenv >> \"$f\"\n";
  for (const char* name : {"ps", "kill", "xdg-open", "tlauncher", "minecraft-launcher", "zenity"}) {
    must(writeFile(box.dir / "bin/" + name, dump, 0755));
  }
  std::string java = standInJavaScript(box.site.neoforge);
  java.insert(java.find('\n') + 1, dump.substr(dump.find('\n') + 1));
  must(writeFile(box.dir / "bin/java", java, 0755));
  // java: its version, then NeoForge's installer; ps before closing the
  // launcher; the launcher; xdg-open for the log.
  return {"java", "java", "ps", "tlauncher", "xdg-open"};
}
