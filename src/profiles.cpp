#include "profiles.h"

#include <utility>
#include <vector>

#include "fsutil.h"
#include "host.h"
#include "jsonio.h"
#include "text.h"
#include "pack.h"

namespace {

// The writer recurses once per level; a player's file is never nested
// anywhere near this deep, a hostile one could be nested deep enough to
// exhaust the stack.
constexpr size_t kMaxJsonDepth = 512;

const JsonStyle kProfilesStyle{2, /*sortKeys*/ true, /*escapeHtml*/ false, /*finalNewline*/ true};

// The player's file is read leniently: one byte that is not UTF-8 must not
// make the whole document count as "not JSON" and lose every other profile.
Result<Json> readDocument(std::string_view bytes) {
  return parseJson(sanitizeUtf8(bytes));
}

bool deeperThan(const Json& root, size_t limit) {
  std::vector<std::pair<const Json*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace

std::string profileTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // The calendar by arithmetic: Windows' gmtime knows no time before 1970.
  auto ms = floor<milliseconds>(t);
  auto day = floor<days>(ms);
  year_month_day date{day};
  hh_mm_ss time{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

bool hasProfile(const std::string& path, const std::string& key) {
  Result<std::string> data = readFile(path);
  if (data.err) return false;
  Result<Json> doc = readDocument(data.value);
  if (doc.err || !doc.value.is_object()) return false;
  auto profiles = doc.value.find("profiles");
  return profiles != doc.value.end() && profiles->is_object() && profiles->contains(key);
}

Result<std::string> editProfiles(std::string_view old, const Pack& pack, const std::string& icon,
                                 const std::string& packDir, int64_t memoryGB,
                                 bool installerProfile, const std::string& now) {
  Result<Json> parsed = readDocument(old);
  Json doc = !parsed.err && parsed.value.is_object() ? std::move(parsed.value) : Json::object();

  Json profiles = Json::object();
  if (auto it = doc.find("profiles"); it != doc.end() && it->is_object()) profiles = std::move(*it);

  Json profile;
  if (auto it = profiles.find(pack.ID); it != profiles.end() && it->is_object()) {
    profile = std::move(*it);
  } else {
    profile = Json::object();
    profile["created"] = now;
  }
  profile["name"] = pack.Name + " " + pack.Version;
  profile["type"] = "custom";
  profile["lastVersionId"] = pack.VersionName;
  profile["gameDir"] = packDir;
  profile["icon"] = "data:image/png;base64," + base64(icon);
  profile["lastUsed"] = now;
  profile["javaArgs"] = fmt::format(
      "-Xmx{}G -Xms2G -XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=200", memoryGB);
  profiles[pack.ID] = std::move(profile);

  // Only the profile that NeoForge's own installer added during this run, and
  // only while it is exactly what that installer writes.
  if (installerProfile) {
    auto it = profiles.find("NeoForge");
    if (it != profiles.end() && it->is_object()) {
      auto last = it->find("lastVersionId");
      auto gameDir = it->find("gameDir");
      bool ours = last != it->end() && last->is_string() &&
                  last->get_ref<const std::string&>() == pack.versionID() &&
                  (gameDir == it->end() || gameDir->is_null());
      if (ours) profiles.erase(it);
    }
  }
  doc["profiles"] = std::move(profiles);

  if (deeperThan(doc, kMaxJsonDepth)) {
    return {"", errorf("JSON вложен глубже {} уровней", kMaxJsonDepth)};
  }
  return {writeJson(doc, kProfilesStyle), Error()};
}

Error addProfile(const std::string& path, const Pack& pack, const std::string& icon,
                 const std::string& packDir, int64_t memoryGB, bool installerProfile) {
  Result<std::string> old = readFile(path);
  if (old.err) return old.err;
  Result<std::string> out = editProfiles(old.value, pack, icon, packDir, memoryGB, installerProfile,
                                         profileTime(host().now()));
  // Every edit, so the backup holds the file as it was before the latest one.
  (void)writeBackup(path, old.value);  // best effort: the edit itself doesn't depend on it
  if (out.err) return out.err;
  return replaceFile(path, out.value, 0644, ".tmp");
}
