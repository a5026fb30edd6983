#include "java.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "fsutil.h"
#include "installer.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_java.h"
#include "testsupport_paths.h"
#include "testsupport_tar.h"
#include "untar.h"

namespace {

// A stand-in java: prints text on stderr for -version (where runtimes print
// their version), leaves a mark that it ran, and exits with status.
StandInJava javaSaying(const std::string& text, int status = 0, const std::string& mark = "") {
  StandInJava j;
  j.version = text;
  j.versionStatus = status;
  j.mark = mark;
  return j;
}

void writeExecutable(const std::string& path, const StandInJava& java) {
  ASSERT_FALSE(writeStandInJava(path, java));
}

TEST(JavaMajor, VersionTable) {
  TempDir t;
  struct Case {
    std::string output;
    int status;
    int want;
  } cases[] = {
      {"openjdk version \"21.0.5\" 2024-10-15 LTS", 0, 21},
      {"java version \"1.8.0_392\"", 0, 8},
      {"openjdk version \"17\" 2021-09-14", 0, 17},
      {"openjdk version \"22-ea\" 2024-03-19", 0, 22},
      {"openjdk version \"1\"", 0, 1},
      {"Picked up JAVA_TOOL_OPTIONS: -Xmx1g\nopenjdk version \"23.0.1\" 2024-10-15", 0, 23},
      {"Error: could not find libjava.so", 0, 0},
      {"openjdk version \"21.0.5\"", 1, 0},
      {"openjdk version \"99999999999999999999\"", 0, 0},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string path = t / exeName("java" + std::to_string(i++));
    writeExecutable(path, javaSaying(c.output, c.status));
    EXPECT_EQ(javaMajor(path), c.want) << c.output;
  }
  // What the version was asked with.
  std::string path = t / exeName("asked");
  writeExecutable(path, javaSaying("openjdk version \"21\"", 0, t / "args"));
  EXPECT_EQ(javaMajor(path), 21);
  EXPECT_EQ(readFile(t / "args").value, "-version\n");
}

TEST(JavaMajor, MissingOrUnrunnableStartsNothing) {
  TempDir t;
  FakeHost counting;
  counting.runRealPrograms();
  EXPECT_EQ(javaMajor(t / exeName("no/such/java")), 0);
  EXPECT_EQ(javaMajor(""), 0);
  EXPECT_EQ(counting.calls().size(), 0u);
  ASSERT_FALSE(writeFile(t / exeName("java"), "not executable", 0644));
  EXPECT_EQ(javaMajor(t / exeName("java")), 0);
  EXPECT_EQ(counting.calls().size(), 1u);
}

TEST(FindJava, FirstQualifyingCandidateWinsAndLaterOnesAreNotRun) {
  TempDir t;
  std::string a = t / exeName("a/java"), b = t / exeName("b/java"), c = t / exeName("c/java"),
              d = t / exeName("d/java"), e = t / exeName("e/java");
  writeExecutable(a, javaSaying("openjdk version \"17.0.9\"", 0, t / "a.ran"));
  writeExecutable(c, javaSaying("openjdk version \"21.0.5\"", 0, t / "c.ran"));
  writeExecutable(d, javaSaying("openjdk version \"22\"", 0, t / "d.ran"));
  writeExecutable(e, javaSaying("java version \"1.8.0_392\"", 0, t / "e.ran"));

  EXPECT_EQ(findJavaIn({a, b, c, d}), c);
  EXPECT_TRUE(exists(t / "a.ran"));
  EXPECT_TRUE(exists(t / "c.ran"));
  EXPECT_FALSE(exists(t / "d.ran"));

  EXPECT_EQ(findJavaIn({e, a, t / "missing"}), "");
  EXPECT_EQ(findJavaIn({}), "");
}

TEST(WalkForName, DepthLinksAndOrder) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  TempDir t;
  std::string root = t / "runtime";
  std::string deep = root;
  for (int i = 1; i <= 8; i++) {
    deep += "/d" + std::to_string(i);
    ASSERT_FALSE(makeDirs(deep));
    ASSERT_FALSE(writeFile(deep + "/java", "", 0755));  // at depth i + 1
  }
  ASSERT_FALSE(makeDirs(root + "/b/bin"));
  ASSERT_FALSE(writeFile(root + "/b/bin/java", ""));
  ASSERT_FALSE(writeFile(root + "/b/bin/javac", ""));
  ASSERT_FALSE(makeDirs(root + "/a"));
  ASSERT_TRUE(makeSymlink("../b/bin/java", root + "/a/java"));
  ASSERT_TRUE(makeSymlink("b", root + "/c"));  // a linked folder is not entered
  ASSERT_FALSE(makeDirs(root + "/java"));      // a folder named java is no file

  // In each folder "d<n+1>" sorts before "java", so deeper finds come first.
  std::vector<std::string> want = {root + "/a/java", root + "/b/bin/java"};
  for (int i = 7; i >= 1; i--) {
    std::string p = root;
    for (int k = 1; k <= i; k++) p += "/d" + std::to_string(k);
    want.push_back(p + "/java");
  }
  EXPECT_EQ(host().findFiles(root, "java", 8), want);
  EXPECT_EQ(host().findFiles(t.path() + "//runtime/./", "java", 8), want);
  EXPECT_EQ(host().findFiles(root, "java", 2),
            (std::vector<std::string>{root + "/a/java", root + "/d1/java"}));
  EXPECT_TRUE(host().findFiles(t / "missing", "java", 8).empty());
}

// The Adoptium API on loopback, serving one archive; the run's tunables
// point at it.
struct FakeAdoptium {
  httplib::Server server;
  std::thread thread;
  std::atomic<int> hits{0};
  std::string body;
  Installer in;
  InstallRun run{in, InstallMode::Official};

  FakeAdoptium() {
    std::string path = std::string("/api/v3/binary/latest/21/ga/") + host().names().adoptiumOS +
                       "/" + host().names().adoptiumArch + "/jre/hotspot/normal/eclipse";
    server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      hits++;
      res.set_content(body, "application/octet-stream");
    });
    // One request per connection: the client's pooled connection would
    // otherwise hold stop() for the server's 5-second keep-alive wait.
    server.set_keep_alive_max_count(1);
    int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    in.tunables.adoptiumApi = "http://127.0.0.1:" + std::to_string(port) + "/api";
  }
  ~FakeAdoptium() {
    server.stop();
    thread.join();
  }
};

// The stand-in and its plan in bin, where the system's runtimes have java.
std::vector<TarEntry> runtimeArchive(const std::string& javaText) {
  return {{TarEntry::Dir, "./jdk-21.0.5+11-jre/", "", 0755},
          {TarEntry::File, "./jdk-21.0.5+11-jre/bin/" + javaFileName(), standInJavaProgram(), 0755},
          {TarEntry::File, standInJavaPlanPath("./jdk-21.0.5+11-jre/bin/" + javaFileName()),
           standInJavaPlan(javaSaying(javaText)), 0644},
          {TarEntry::File, "./jdk-21.0.5+11-jre/lib/modules", std::string(100000, 'm'), 0444},
          {TarEntry::Symlink, "./jdk-21.0.5+11-jre/lib/java", "../bin/java"}};
}

// A runtime archive of the kind the system's download takes (a zip on Windows).
std::string runtimeDownload(const std::vector<TarEntry>& entries) {
  return std::string(host().names().javaArchive) == "zip" ? zipBytes(entries)
                                                          : gzipBytes(tarBytes(entries));
}

std::string binJava(const std::string& jre) {
  return jre + "/bin/" + javaFileName();
}

// The unpacked runtime is found again by the next run's search.
TEST(JavaRuntime, UnpackedArchiveIsFoundAgain) {
  TempDir t;
  writeTarGz(t / "jre.tar.gz", runtimeArchive("openjdk version \"21.0.5\" 2024-10-15"));
  std::string jre = t / "tools/jre";
  ASSERT_FALSE(untarStrip(t / "jre.tar.gz", jre));
  EXPECT_EQ(javaMajor(binJava(jre)), 21);
  EXPECT_EQ(findJavaIn({binJava(t / "none"), binJava(jre)}), binJava(jre));
}

// The next three need the real download() of download.cpp.
TEST(DownloadJava, FromLoopbackUnpackedAndFoundAgain) {
  TempDir t;
  FakeAdoptium site;
  site.body = runtimeDownload(runtimeArchive("openjdk version \"21.0.5\" 2024-10-15"));
  std::string jre = t / "tools/jre";
  ASSERT_FALSE(makeDirs(jre + "/old"));  // a previous runtime is replaced whole
  Result<std::string> r = downloadJavaTo(site.run, t.path(), jre, binJava(jre));
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, binJava(jre));
  EXPECT_EQ(site.hits, 1);
  EXPECT_FALSE(exists(jre + "/old"));
  EXPECT_EQ(site.in.progress.snapshot().Detail, "Распаковываю Java");

  EXPECT_EQ(findJavaIn({binJava(t / "none"), binJava(jre)}), binJava(jre));
  EXPECT_EQ(site.hits, 1);
}

// On Windows the runtime comes as a zip from Adoptium's windows/x64 address,
// saved as jre.zip and unpacked with the zip reader's checks.
TEST(DownloadJava, WindowsZip) {
  TempDir t;
  FakeHostOf<WindowsSystem> windows;
  windows.runRealPrograms();  // the stand-in java
  FakeAdoptium site;
  std::string top = "jdk-21.0.5+11-jre/";
  site.body =
      zipBytes({{TarEntry::Dir, top, "", 0755},
                {TarEntry::File, top + "bin/" + javaFileName(), standInJavaProgram(), 0755},
                {TarEntry::File, standInJavaPlanPath(top + "bin/" + javaFileName()),
                 standInJavaPlan(javaSaying("openjdk version \"21.0.5\" 2024-10-15")), 0644},
                {TarEntry::File, top + "bin/javaw.exe", "MZ", 0755},
                {TarEntry::File, "jdk/../../escaped", "outside"}});
  std::string jre = t / "tools/jre";
  Result<std::string> r = downloadJavaTo(site.run, t.path(), jre, binJava(jre));
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, binJava(jre));
  EXPECT_EQ(site.hits, 1);
  EXPECT_TRUE(exists(t / "jre.zip"));
  EXPECT_FALSE(exists(t / "jre.tar.gz"));
  EXPECT_EQ(readFile(jre + "/bin/javaw.exe").value, "MZ");
  EXPECT_FALSE(exists(t / "escaped"));
  EXPECT_FALSE(exists(t / "tools/escaped"));

  // A tar.gz where a zip was asked for does not unpack.
  site.body = gzipBytes(tarBytes(runtimeArchive("openjdk version \"21.0.5\"")));
  r = downloadJavaTo(site.run, t.path(), jre, binJava(jre));
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text(), "скачанная Java не запускается");
}

TEST(DownloadJava, ArchiveWithoutRunnableJava) {
  TempDir t;
  FakeAdoptium site;
  std::string jre = t / "jre";
  site.body = runtimeDownload({{TarEntry::File, "top/release", "JAVA_VERSION=\"21\""}});
  Result<std::string> r = downloadJavaTo(site.run, t.path(), jre, binJava(jre));
  EXPECT_EQ(r.err.text(), "скачанная Java не запускается");

  site.body = runtimeDownload(runtimeArchive("openjdk version \"17.0.9\""));
  r = downloadJavaTo(site.run, t.path(), jre, binJava(jre));
  EXPECT_EQ(r.err.text(), "скачанная Java не запускается");
}

TEST(DownloadJava, CorruptArchiveFails) {
  TempDir t;
  FakeAdoptium site;
  site.body = runtimeDownload(runtimeArchive("openjdk version \"21\""));
  for (size_t i = 30; i < 200; i++) site.body[i] = char(site.body[i] ^ 0x33);
  Result<std::string> r = downloadJavaTo(site.run, t.path(), t / "jre", t / "jre/bin/java");
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text(), "скачанная Java не запускается");
}

}  // namespace

namespace {

// While the runtime downloads, the tracker shows whole megabytes of the
// announced length and the percent of it; here every attempt breaks off at
// 2.5 of 3 MiB, so the last line is the last one the download showed.
TEST(DownloadJava, ProgressLineAndPercent) {
  TempDir t;
  TestHttpServer srv;
  std::string path = std::string("/api/v3/binary/latest/21/ga/") + host().names().adoptiumOS + "/" +
                     host().names().adoptiumArch + "/jre/hotspot/normal/eclipse";
  srv.on(path, Reply::cutShort(std::string(3 << 20, 'j'), (5 << 20) / 2));
  Installer in;
  InstallRun run(in, InstallMode::Official);
  in.tunables.adoptiumApi = srv.url("/api");
  Result<std::string> r;
  {
    FakeHost noSleep;
    noSleep.runRealPrograms();
    r = downloadJavaTo(run, t.path(), t / "jre", t / "jre/bin/java");
  }
  ASSERT_TRUE(r.err);
  EXPECT_EQ(srv.count(path), 4);
  EXPECT_EQ(in.progress.snapshot().Detail, "Скачиваю Java 21 · 2 из 3 МБ");
  EXPECT_DOUBLE_EQ(in.progress.snapshot().Percent, 2621440.0 * 100 / 3145728);
  EXPECT_FALSE(exists(t / "jre"));
}

}  // namespace
