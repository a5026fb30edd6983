// The Windows machine half (host_windows.cpp) on the real system, as
// host_test.cpp checks the POSIX one: children run through the system's own
// cmd.exe, and the registry and process list answer for real.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host.h"
#include "testsupport_paths.h"
#include "winutil.h"

namespace {

TEST(HostRunWindows, CaptureAndOutcome) {
  struct Case {
    const char* what;
    std::string command;
    Capture capture;
    std::string output;
    int exitStatus;
  } cases[] = {
      // cmd's echo keeps the blank before a redirection: "b ".
      {"both streams in order", "echo a& echo b 1>&2& echo c", Capture::StdoutAndStderr,
       "a\r\nb \r\nc\r\n", 0},
      {"stdout alone", "echo a& echo b 1>&2& echo c", Capture::StdoutOnly, "a\r\nc\r\n", 0},
      {"exit status kept with the output", "echo x& exit 7", Capture::StdoutOnly, "x\r\n", 7},
      // An NTSTATUS code (0xC0000005, an access violation) is no status a
      // program chose.
      {"abnormal end", "echo y& exit -1073741819", Capture::StdoutOnly, "y\r\n", -1},
  };
  for (const auto& c : cases) {
    ProcessResult r = host().run("", "cmd.exe", {"/c", c.command}, c.capture);
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what;
    EXPECT_EQ(bool(r.err), c.exitStatus != 0) << c.what;
    if (c.exitStatus == -1) {
      EXPECT_EQ(r.err.text(), "cmd.exe: ended abnormally: 0xC0000005") << c.what;
    }
  }
  ProcessResult missing =
      host().run("", "brisvaldine-no-such-program", {}, Capture::StdoutAndStderr);
  EXPECT_TRUE(missing.err);
  EXPECT_EQ(missing.exitStatus, -1);
}

TEST(HostRunWindows, WorkingFolder) {
  TempDir dir;
  ProcessResult r = host().run(dir.path(), "cmd.exe", {"/c", "cd"}, Capture::StdoutOnly);
  EXPECT_FALSE(r.err) << r.err.text();
  std::string want = dir.path();
  std::replace(want.begin(), want.end(), '/', '\\');
  EXPECT_EQ(r.output, want + "\r\n");
}

// The environment comes from the process itself, in UTF-8 both ways.
TEST(HostMachineWindows, Environment) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"BRISVALDINE_HOST_TEST", widen("а б").c_str()));
  EXPECT_EQ(host().env("BRISVALDINE_HOST_TEST"), "а б");
  ASSERT_TRUE(SetEnvironmentVariableW(L"BRISVALDINE_HOST_TEST", nullptr));
  EXPECT_EQ(host().env("BRISVALDINE_HOST_TEST"), "");
}

// What only Windows answers natively: the known folders (with "/"), the
// registry and the process list.
TEST(HostMachineWindows, SystemsOwnCalls) {
  for (KnownFolder f : {KnownFolder::Home, KnownFolder::RoamingAppData, KnownFolder::LocalAppData,
                        KnownFolder::ProgramFiles}) {
    std::string path = host().knownFolder(f);
    EXPECT_FALSE(path.empty()) << int(f);
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  }

  const std::wstring key = L"Software\\BrisvaldineHostTest";
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());  // a test run cut short may have left it
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (key + L"\\21.0.5").c_str(), L"Path", REG_SZ,
                            L"C:\\Игрок\\jre", DWORD(sizeof(L"C:\\Игрок\\jre"))),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (key + L"\\17").c_str(), L"Path", REG_SZ, L"x",
                            DWORD(sizeof(L"x"))),
            ERROR_SUCCESS);
  EXPECT_EQ(host().registryValue(RegistryRoot::CurrentUser, "Software\\BrisvaldineHostTest\\21.0.5",
                                 "Path"),
            "C:\\Игрок\\jre");
  EXPECT_EQ(host().registryValue(RegistryRoot::CurrentUser, "Software\\BrisvaldineHostTest\\21.0.5",
                                 "Other"),
            std::nullopt);
  EXPECT_EQ(host().registrySubkeys(RegistryRoot::CurrentUser, "Software\\BrisvaldineHostTest"),
            (std::vector<std::string>{"17", "21.0.5"}));
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  EXPECT_EQ(host().registryValue(RegistryRoot::CurrentUser, "Software\\BrisvaldineHostTest\\21.0.5",
                                 "Path"),
            std::nullopt);

  auto list = host().processes();
  ASSERT_FALSE(list.err) << list.err.text();
  auto self = std::find_if(list.value.begin(), list.value.end(), [](const RunningProcess& p) {
    return p.id == int64_t(GetCurrentProcessId());
  });
  ASSERT_NE(self, list.value.end()) << "this process is not in the list";
  EXPECT_TRUE(self->imagePath.ends_with("unit_tests.exe")) << self->imagePath;
}

}  // namespace
