// Replays the fuzzers' seed corpus through the same checks the harnesses
// run, so every build tests them without clang or libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fsutil.h"
#include "testsupport_fuzz.h"
#include "testsupport_paths.h"

namespace {

void replay(const std::string& name, std::string (*entry)(std::string_view)) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(sourceDir() + "/fuzz/corpus/" + name)) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << name;
  for (const std::string& f : files) {
    Result<std::string> data = readFile(f);
    ASSERT_FALSE(data.err) << data.err.text();
    EXPECT_EQ(entry(data.value), "") << f;
  }
}

TEST(FuzzCorpus, ServerList) {
  replay("serverlist", fuzzServerList);
}
TEST(FuzzCorpus, Profiles) {
  replay("profiles", fuzzProfiles);
}
TEST(FuzzCorpus, Manifest) {
  replay("manifest", fuzzManifest);
}

}  // namespace
