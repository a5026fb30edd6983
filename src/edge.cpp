/*
 * Gathers possible paths of msedge.exe in order of preference and returns the first that is a file
 * on disk; the other half turns a URL and a data folder into the command line. Paths are compared
 * and returned with forward slashes, and only the profile argument goes back to backslashes.
 */
#include "edge.h"

#include <algorithm>

#include "fsutil.h"

namespace {

const char kEdgeInProgramFiles[] = "Microsoft/Edge/Application/msedge.exe";
const char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

std::string slashes(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// A path as the registry may hold it: in quotes or not.
std::string unquoted(std::string p) {
  // The size check leaves a lone quote as it is, since one character can't be both ends.
  if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
  return p;
}

bool isProgram(const std::string& path) {
  return !path.empty() && exists(path) && !isDir(path);
}

}  // namespace

std::string findEdge(Host& h) {
  std::vector<std::string> candidates;
  for (std::string dir : {h.env("ProgramFiles(x86)"), h.knownFolder(KnownFolder::ProgramFiles),
                          h.env("ProgramFiles")}) {
    // An unset folder adds no candidate.
    if (!dir.empty()) candidates.push_back(joinPath({slashes(dir), kEdgeInProgramFiles}));
  }
  for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    if (auto v = h.registryValue(root, kAppPathsKey, "")) {
      candidates.push_back(slashes(unquoted(*v)));
    }
  }
  for (const auto& c : candidates) {
    if (isProgram(c)) return c;
  }
  return "";
}

std::vector<std::string> edgeArgs(const std::string& url, const std::string& dataDir) {
  std::string profile = joinPath({dataDir, "edge"});
  std::replace(profile.begin(), profile.end(), '/', '\\');
  return {"--app=" + url, "--user-data-dir=" + profile, "--window-size=760,560", "--no-first-run",
          "--no-default-browser-check"};
}
