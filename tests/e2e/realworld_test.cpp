// Real launcher files, as players and modpacks keep them, from the folder of
// collected samples beside the project (../shared/realworld). The samples
// stay there: the tests read them by path and skip when the folder is absent.
// BRISVALDINE_REALWORLD names another folder of the same layout.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fsutil.h"
#include "host.h"
#include "jsonio.h"
#include "pack.h"
#include "profiles.h"
#include "serversdat.h"
#include "testsupport_paths.h"

namespace {

std::string corpusDir() {
  std::string env = host().env("BRISVALDINE_REALWORLD");
  return !env.empty() ? env : sourceDir() + "/../shared/realworld";
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Objects compare by their members, whatever the order.
std::string canon(const Json& v) {
  return writeJson(v, JsonStyle{0, true});
}

const std::string kName = "Брисвальдина";
const std::string kIP = "play.brisvaldine.example";

class RealWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    pack_.ID = "brisvaldine";
    pack_.Name = kName;
    pack_.Version = "1.0.2";
    pack_.VersionName = "Brisvaldine";
    pack_.NeoForge = "21.1.268";
  }
  Pack pack_;
};

// Every real profiles file gets the pack's profile and keeps all else: each
// other profile and member as it was, the old bytes in ".bak".
TEST_F(RealWorld, ProfilesFiles) {
  std::string dir = corpusDir() + "/profiles";
  std::vector<std::string> names = filesIn(dir);
  if (names.empty()) GTEST_SKIP() << "no samples in " << dir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Result<std::string> old = readFile(dir + "/" + name);
    ASSERT_FALSE(old.err) << old.err.text();
    Result<Json> before = parseJson(sanitizeUtf8(old.value));
    ASSERT_FALSE(before.err) << before.err.text();
    ASSERT_TRUE(before.value.is_object());

    TempDir t;
    std::string path = t / "launcher_profiles.json";
    ASSERT_FALSE(writeFile(path, old.value));
    ASSERT_FALSE(addProfile(path, pack_, "", "/mc/brisvaldine", 4, false));
    EXPECT_EQ(readFile(path + ".bak").value, old.value);
    Result<Json> after = parseJson(readFile(path).value);
    ASSERT_FALSE(after.err) << after.err.text();
    ASSERT_TRUE(after.value["profiles"]["brisvaldine"].is_object());
    EXPECT_EQ(after.value["profiles"]["brisvaldine"]["lastVersionId"], "Brisvaldine");

    Json profilesBefore =
        before.value.contains("profiles") ? before.value["profiles"] : Json::object();
    if (profilesBefore.is_object()) {
      for (auto it = profilesBefore.begin(); it != profilesBefore.end(); ++it) {
        EXPECT_TRUE(hasProfile(path, it.key())) << it.key();
        if (it.key() != "brisvaldine") {
          EXPECT_EQ(canon(after.value["profiles"][it.key()]), canon(it.value())) << it.key();
        }
      }
      EXPECT_EQ(after.value["profiles"].size(),
                profilesBefore.size() + (profilesBefore.contains("brisvaldine") ? 0 : 1));
    }
    Json restBefore = before.value, restAfter = after.value;
    restBefore.erase("profiles");
    restAfter.erase("profiles");
    EXPECT_EQ(canon(restAfter), canon(restBefore));
  }
}

// Every real server list gets the pack's entry first in its list and keeps
// every other byte; only a file cut inside the list's own count is refused,
// untouched.
TEST_F(RealWorld, ServerLists) {
  std::string dir = corpusDir() + "/servers";
  std::vector<std::string> names = filesIn(dir);
  if (names.empty()) GTEST_SKIP() << "no samples in " << dir;
  const std::string entry = serverEntry(kName, kIP);
  const std::string head = std::string("\x0A\x00\x00\x09\x00\x07", 6) + "servers";
  int spliced = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Result<std::string> old = readFile(dir + "/" + name);
    ASSERT_FALSE(old.err) << old.err.text();
    TempDir t;
    std::string path = t / "servers.dat";
    ASSERT_FALSE(writeFile(path, old.value));
    Error err = addServer(path, kName, kIP);
    if (old.value.size() == 17 && old.value.rfind(head, 0) == 0) {
      // The one sample cut inside the list's count.
      EXPECT_EQ(err.text(), "обрезанный NBT");
      EXPECT_EQ(readFile(path).value, old.value);
      EXPECT_FALSE(exists(path + ".bak"));
      continue;
    }
    ASSERT_FALSE(err) << err.text();
    std::string now = readFile(path).value;
    EXPECT_EQ(readFile(path + ".bak").value, old.value);
    // In every sample the list is the root's first member, so the entry goes
    // just after its header, and the header says one more element.
    ASSERT_EQ(old.value.rfind(head, 0), 0u);
    size_t p = head.size();
    int32_t count = int32_t(
        uint32_t(uint8_t(old.value[p + 1])) << 24 | uint32_t(uint8_t(old.value[p + 2])) << 16 |
        uint32_t(uint8_t(old.value[p + 3])) << 8 | uint32_t(uint8_t(old.value[p + 4])));
    int32_t want = std::max(count, 0) + 1;
    std::string header = {'\x0A', char(want >> 24), char(want >> 16), char(want >> 8), char(want)};
    EXPECT_EQ(now, old.value.substr(0, p) + header + entry + old.value.substr(p + 5));
    // A second run finds the address and writes nothing.
    ASSERT_FALSE(addServer(path, kName, kIP));
    EXPECT_EQ(readFile(path).value, now);
    spliced++;
  }
  EXPECT_EQ(spliced, int(names.size()) - 1);
}

}  // namespace
