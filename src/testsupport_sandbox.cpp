/*
 * Supports tests that run the installer as a separate program: an environment that points it at a
 * test folder, a local web server for its downloads, and a comparison of folder trees. A test can
 * take a treeSnapshot before and after a run and pass both to treeChanges. StaticSite serves from
 * a thread of its own for as long as the object lives.
 */
#include "testsupport_sandbox.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "fsutil.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> treeSnapshot(const std::string& root,
                                                const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) {
      // Without this, the contents of a skipped folder would still be visited, as skip matches
      // whole relative names.
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    // Looks at the entry itself, so a link is recorded by its target text. The prefixes keep kinds
    // apart: a file holding "d" is "f:d", a folder "d".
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
  // The union of both key sets catches added and removed names too, and the set returns them
  // sorted and once each.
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

std::map<std::string, std::string> e2eEnv(const std::string& dir, const std::string& gameDir,
                                          const std::string& updateURL) {
  makeDirs(dir + "/tmp");
  makeDirs(dir + "/bin");
  return {{"HOME", dir + "/home"},
          {"XDG_DATA_HOME", dir + "/data"},
          {"BRISVALDINE_MC_DIR", gameDir},
          {"BRISVALDINE_UPDATE_URL", updateURL},
          {"PATH", dir + "/bin:/usr/bin:/bin"},
          {"TMPDIR", dir + "/tmp"},
          {"-JAVA_HOME", ""},
          {"-BRISVALDINE_OFFLINE", ""}};
}

ProgramRun runE2E(const std::string& mode, const std::map<std::string, std::string>& env) {
  return runProgram(e2eInstallerBinary(), {"--cli", mode}, env);
}

#include <httplib.h>

#include <stdexcept>
#include <thread>

struct StaticSite::Impl {
  httplib::Server server;
  std::thread thread;
};

StaticSite::StaticSite(const std::string& root, int port) : impl_(new Impl) {
  impl_->server.set_mount_point("/", root);
  // The fixed port may be held for a while by another suite on this machine.
  bool bound = false;
  // 600 tries 200 ms apart wait about two minutes before giving up.
  for (int i = 0; i < 600 && !(bound = impl_->server.bind_to_port("127.0.0.1", port)); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!bound) {
    // The destructor does not run when a constructor throws, so impl_ is freed here.
    delete impl_;
    throw std::runtime_error("port " + std::to_string(port) + " busy");
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

StaticSite::~StaticSite() {
  // stop ends the listening loop; join would otherwise wait for it forever.
  impl_->server.stop();
  impl_->thread.join();
  delete impl_;
}
