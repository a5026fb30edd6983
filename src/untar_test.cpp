/*
 * Builds small archives in a temporary folder, unpacks them with untarStrip or unzipStrip and
 * compares the resulting tree, contents, links and modes with what is expected. An Error tests
 * true when it holds a failure, so ASSERT_FALSE around an unpacking call means that it succeeded.
 * Refused entries are skipped without an error, which is why the tests with hostile names expect
 * success and then look at what was written. Broken archives, in contrast, must return an error
 * that names the archive.
 */
#include "untar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fsutil.h"
#include "testsupport_files.h"
#include "testsupport_paths.h"
#include "testsupport_tar.h"

namespace {

namespace fs = std::filesystem;

// Everything below root, as sorted relative names ("/" after folders).
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string n = it->path().lexically_relative(root).generic_string();
    // A link to a folder is listed without "/", and the iterator does not descend into it. So "d"
    // in an expected list is a link, while "l/" is a real folder.
    if (it->is_directory() && !it->is_symlink()) n += "/";
    names.push_back(n);
  }
  // Directory iteration has no fixed order; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives "" when path is missing or is no link, so a comparison fails instead of throwing.
std::string linkOf(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// Fixes the umask at 022 for the test and restores the old one after it. The exact modes expected
// below depend on it: under 077, a file created with 0755 would come out as 0700.
class UmaskGuard {
 public:
  UmaskGuard() : old_(setUmask(022)) {}
  ~UmaskGuard() { setUmask(old_); }

 private:
  mode_t old_;
};

// One leading "./" is not counted as the first element, so "./top" leaves nothing. Only one slash
// goes with the dropped element, hence "a//b" gives "/b"; entryParts drops the empty part later.
TEST(StripFirst, Names) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"top/Contents/Home/bin/java", "Contents/Home/bin/java"},
      {"./top/Contents/Home/bin/java", "Contents/Home/bin/java"},
      {"jdk-21.0.5+11-jre/bin/java", "bin/java"},
      {"top/", ""},
      {"top", ""},
      {"./top", ""},
      {"./", ""},
      {"", ""},
      {"a//b", "/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripFirst(c.in), c.want) << c.in;
}

// The normal shape of a runtime archive, in each tar dialect.
TEST(UntarStrip, RuntimeLayoutInEveryFormat) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make, nor permission bits");
  UmaskGuard mask;
  for (TarFormat f : {TarFormat::Ustar, TarFormat::Pax, TarFormat::Gnu}) {
    TempDir t;
    // This name has 138 characters, more than the 100-byte name field of a tar header, so it also
    // tests how each dialect stores long names.
    std::string long_name = "jdk/legal/" + std::string(120, 'n') + "/LICENSE";
    writeTarGz(t / "jre.tar.gz",
               {{TarEntry::Dir, "jdk/", "", 0755},
                {TarEntry::Dir, "jdk/bin/", "", 0755},
                {TarEntry::File, "jdk/bin/java", "#!/bin/sh\n", 0755},
                {TarEntry::File, "jdk/lib/modules", std::string(300000, 'm'), 0644},
                {TarEntry::File, "jdk/lib/readonly", "r", 0400},
                {TarEntry::File, "jdk/lib/setuid", "s", 04755},
                {TarEntry::Symlink, "jdk/lib/java", "../bin/java"},
                {TarEntry::File, long_name, "gpl", 0644}},
               f);
    std::string dest = t / "out/jre";
    ASSERT_FALSE(untarStrip(t / "jre.tar.gz", dest)) << int(f);
    EXPECT_EQ(readFile(dest + "/bin/java").value, "#!/bin/sh\n");
    // 300000 bytes need at least five rounds of the 65536-byte buffer in writeEntry.
    EXPECT_EQ(readFile(dest + "/lib/modules").value.size(), 300000u);
    EXPECT_EQ(fileMode(dest + "/bin/java"), 0755);
    // The owner can always read and write an unpacked file: 0400 | 0600 is 0600. The next line
    // shows that bits above 0777 are dropped, so 04755 becomes 0755.
    EXPECT_EQ(fileMode(dest + "/lib/readonly"), 0600);
    EXPECT_EQ(fileMode(dest + "/lib/setuid"), 0755);
    EXPECT_EQ(fileMode(dest + "/bin"), 0755);
    EXPECT_EQ(linkOf(dest + "/lib/java"), "../bin/java");
    EXPECT_EQ(readFile(dest + "/legal/" + std::string(120, 'n') + "/LICENSE").value, "gpl");
  }
}

// What an archive from the network must not be able to do.
TEST(UntarStrip, HostileEntriesStayInside) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  UmaskGuard mask;
  TempDir t;
  // Refused names are dropped before any folder is made for them, so neither "a/" nor "dev/"
  // appears below. "jdk/a/b..c" goes too, as the check looks for ".." anywhere in the name. The
  // link "jdk/lib/far" is left out because its target, resolved from lib, lies above the
  // destination.
  writeTarGz(t / "jre.tar.gz", {{TarEntry::Dir, "./jdk/", "", 0755},
                                {TarEntry::File, "./jdk/bin/java", "j", 0755},
                                {TarEntry::File, "toplevel.txt", "skipped"},
                                {TarEntry::File, "jdk/a/../../x", "escape"},
                                {TarEntry::File, "jdk/a/b..c", "dots"},
                                {TarEntry::Symlink, "jdk/lib/home", "../bin"},
                                {TarEntry::Symlink, "jdk/lib/etc", "/etc"},
                                {TarEntry::Symlink, "jdk/lib/far", "../../.."},
                                {TarEntry::Hardlink, "jdk/bin/hard", "jdk/bin/java"},
                                {TarEntry::CharDevice, "jdk/dev/null0", ""},
                                {TarEntry::Fifo, "jdk/dev/fifo", ""},
                                // Each link alone looks inside; together "d/l" would be the
                                // destination's parent.
                                {TarEntry::Symlink, "jdk/d", "."},
                                {TarEntry::Symlink, "jdk/d/l", ".."},
                                {TarEntry::File, "jdk/d/l/x", "two-link escape"},
                                // Lexically inside, but "d" is the destination itself.
                                {TarEntry::Symlink, "jdk/up", "d/.."},
                                {TarEntry::File, "jdk/up/y", "through up"},
                                // A file entry over an existing link replaces the link.
                                {TarEntry::Symlink, "jdk/over", "bin/java"},
                                {TarEntry::File, "jdk/over", "own file"}});
  std::string dest = t / "out/jre";
  ASSERT_FALSE(untarStrip(t / "jre.tar.gz", dest));

  // The three extra names are jre.tar.gz, out/ and out/jre/. One more would mean that an entry
  // landed outside dest.
  EXPECT_EQ(tree(t.path()).size(), tree(dest).size() + 3) << "nothing beside the destination";
  // "l/x" and "up/y" are there because the links "l" and "up" were refused, and the later file
  // entries then created plain folders under those names. "jdk/d/l/x" first passes through "d",
  // which leads back to dest, so its folder is "l/" and not "d/l/".
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"bin/", "bin/java", "d", "l/", "l/x", "lib/",
                                                  "lib/home", "over", "up/", "up/y"}));
  EXPECT_EQ(linkOf(dest + "/d"), ".");
  EXPECT_EQ(linkOf(dest + "/lib/home"), "../bin");
  EXPECT_EQ(readFile(dest + "/over").value, "own file");
  // Still "j": the file entry "jdk/over" replaced the link and did not write into the file it
  // pointed to.
  EXPECT_EQ(readFile(dest + "/bin/java").value, "j");
}

TEST(UntarStrip, MultiMemberGzip) {
  TempDir t;
  std::string tar = tarBytes({{TarEntry::File, "top/bin/java", std::string(5000, 'j'), 0755},
                              {TarEntry::File, "top/release", "JAVA_VERSION=\"21.0.5\""}});
  // The tar is cut without regard to entry borders and each half compressed by itself. A reader
  // that stopped at the end of the first gzip member would lose the rest.
  size_t half = tar.size() / 2;
  ASSERT_FALSE(
      writeFile(t / "a.tar.gz", gzipBytes(tar.substr(0, half)) + gzipBytes(tar.substr(half))));
  ASSERT_FALSE(untarStrip(t / "a.tar.gz", t / "jre"));
  EXPECT_EQ(readFile(t / "jre/bin/java").value, std::string(5000, 'j'));
  EXPECT_EQ(readFile(t / "jre/release").value, "JAVA_VERSION=\"21.0.5\"");
}

TEST(UntarStrip, BrokenArchivesFail) {
  TempDir t;
  std::string tar = tarBytes({{TarEntry::File, "top/bin/java", std::string(200000, 'x'), 0755}});
  std::string gz = gzipBytes(tar);

  std::string corrupt = gz;
  // Starting at byte 40 leaves the 10-byte gzip header intact, so the data is still taken for gzip
  // and the damage shows while unpacking. The size check is needed because one repeated letter
  // compresses to very little.
  for (size_t i = 40; i < 240 && i < corrupt.size(); i++) corrupt[i] = char(corrupt[i] ^ 0x5a);
  std::string truncated = gz.substr(0, gz.size() / 2);

  // The cases break different layers: the first two the compressed stream, the next two have no
  // gzip layer at all, and the last is sound gzip around a tar that ends long before the 200000
  // bytes its entry announces.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"corrupt", corrupt},
      {"truncated", truncated},
      {"plain tar", tar},
      {"not an archive", "<html>Not Found</html>"},
      {"truncated tar", gzipBytes(tar.substr(0, 1000))},
  };
  for (const auto& c : cases) {
    std::string path = t / (std::string(c.name) + ".tar.gz");
    ASSERT_FALSE(writeFile(path, c.bytes));
    // Each case has its own archive and destination, so leftovers of one cannot affect the next.
    Error err = untarStrip(path, t / c.name);
    EXPECT_TRUE(err) << c.name;
    EXPECT_NE(err.text().find(path), std::string::npos) << err.text();
  }
  EXPECT_TRUE(untarStrip(t / "missing.tar.gz", t / "missing"));
  // This holds because unpackStrip opens the archive before it creates the destination.
  EXPECT_FALSE(exists(t / "missing")) << "nothing is created for an archive that can't be opened";
}

TEST(UntarStrip, FileThatCannotBeCreatedFails) {
  TempDir t;
  // The first entry makes "bin" a file, and the second needs a folder of that name. Unlike a
  // refused name, a parent folder that cannot be made for a file entry ends the unpacking with an
  // error.
  writeTarGz(t / "a.tar.gz", {{TarEntry::File, "top/bin", "a file"},
                              {TarEntry::File, "top/bin/java", "under a file"}});
  Error err = untarStrip(t / "a.tar.gz", t / "jre");
  ASSERT_TRUE(err);
  EXPECT_EQ(readFile(t / "jre/bin").value, "a file") << "what was unpacked so far stays";
}

// Adoptium's runtime for Windows is a zip: unpacked the same way, its top
// folder dropped, with the same refusals.
TEST(UnzipStrip, RuntimeLayoutAndHostileEntries) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make, nor permission bits");
  UmaskGuard mask;
  TempDir t;
  ASSERT_FALSE(writeFile(
      t / "jre.zip",
      zipBytes({{TarEntry::Dir, "jdk-21.0.5+11-jre/", "", 0755},
                {TarEntry::File, "jdk-21.0.5+11-jre/bin/java.exe", "MZ", 0755},
                {TarEntry::File, "jdk-21.0.5+11-jre/lib/modules", std::string(300000, 'm'), 0644},
                {TarEntry::File, "jdk-21.0.5+11-jre/lib/readonly", "r", 0400},
                {TarEntry::Symlink, "jdk-21.0.5+11-jre/lib/java", "../bin/java.exe"},
                {TarEntry::File, "toplevel.txt", "skipped"},
                {TarEntry::File, "jdk/a/../../x", "escape"},
                {TarEntry::File, "../x", "top folder dropped"},
                {TarEntry::File, "jdk/a/b..c", "dots"},
                {TarEntry::File, "jdk/C:/Windows/x", "a drive"},
                {TarEntry::File, "jdk/bin/java.exe:hidden", "a second stream"},
                {TarEntry::Symlink, "jdk/lib/etc", "/etc"},
                {TarEntry::Symlink, "jdk/lib/far", "../../.."},
                {TarEntry::Symlink, "jdk/d", "."},
                {TarEntry::Symlink, "jdk/d/l", ".."},
                {TarEntry::File, "jdk/d/l/x", "two-link escape"}})));
  // Neither out nor out/jre exists yet; unpacking has to create both.
  std::string dest = t / "out/jre";
  ASSERT_FALSE(unzipStrip(t / "jre.zip", dest));
  EXPECT_EQ(tree(t.path()).size(), tree(dest).size() + 3) << "nothing beside the destination";
  // "../x" is kept as "x": its ".." is the first element, which is dropped before the check for
  // "..". Entries under "jdk/" and "jdk-21.0.5+11-jre/" end up in the same tree, since the top
  // name is not compared between entries.
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"bin/", "bin/java.exe", "d", "l/", "l/x", "lib/",
                                                  "lib/java", "lib/modules", "lib/readonly", "x"}));
  EXPECT_EQ(readFile(dest + "/bin/java.exe").value, "MZ");
  EXPECT_EQ(readFile(dest + "/x").value, "top folder dropped");  // whatever the top is called
  EXPECT_EQ(readFile(dest + "/lib/modules").value.size(), 300000u);
  EXPECT_EQ(fileMode(dest + "/bin/java.exe"), 0755);
  // As with tar, the owner's read and write bits are added to 0400.
  EXPECT_EQ(fileMode(dest + "/lib/readonly"), 0600);
  EXPECT_EQ(linkOf(dest + "/lib/java"), "../bin/java.exe");
  EXPECT_EQ(linkOf(dest + "/d"), ".");
}

// The same without links and permission bits, on every system: the layout,
// whatever the top folder is called, and the names that would leave the
// destination or mean something else to Windows refused.
TEST(UnzipStrip, RuntimeLayoutAndHostileNames) {
  TempDir t;
  ASSERT_FALSE(writeFile(
      t / "jre.zip",
      zipBytes({{TarEntry::Dir, "jdk-21.0.5+11-jre/", "", 0755},
                {TarEntry::File, "jdk-21.0.5+11-jre/bin/java.exe", "MZ", 0755},
                {TarEntry::File, "jdk-21.0.5+11-jre/lib/modules", std::string(300000, 'm'), 0644},
                {TarEntry::File, "toplevel.txt", "skipped"},
                {TarEntry::File, "jdk/a/../../x", "escape"},
                {TarEntry::File, "../x", "top folder dropped"},
                {TarEntry::File, "jdk/a/b..c", "dots"},
                {TarEntry::File, "jdk/C:/Windows/x", "a drive"},
                {TarEntry::File, "jdk/bin/java.exe:hidden", "a second stream"}})));
  std::string dest = t / "out/jre";
  // The refused names do not make the call fail; the entries around them are still unpacked.
  ASSERT_FALSE(unzipStrip(t / "jre.zip", dest));
  EXPECT_EQ(tree(t.path()).size(), tree(dest).size() + 3) << "nothing beside the destination";
  // Neither "C:/" nor a file with ":" in its name may appear: for a zip, entryParts drops a name
  // that has a colon anywhere after its first element.
  EXPECT_EQ(tree(dest),
            (std::vector<std::string>{"bin/", "bin/java.exe", "lib/", "lib/modules", "x"}));
  // Still "MZ", so the entry "java.exe:hidden" did not change the file whose name it starts with.
  EXPECT_EQ(readFile(dest + "/bin/java.exe").value, "MZ");
  EXPECT_EQ(readFile(dest + "/x").value, "top folder dropped");
  EXPECT_EQ(readFile(dest + "/lib/modules").value.size(), 300000u);
}

TEST(UnzipStrip, NotAZipFails) {
  TempDir t;
  std::string tarGz = gzipBytes(tarBytes({{TarEntry::File, "top/bin/java.exe", "MZ", 0755}}));
  // A zip keeps its central directory at the end, so the first half of these bytes, used below as
  // "truncated", has none for the reader to go by.
  std::string zip = zipBytes({{TarEntry::File, "top/bin/java.exe", std::string(5000, 'j')}});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a tar.gz", tarGz},
      {"not an archive", "<html>Not Found</html>"},
      {"truncated", zip.substr(0, zip.size() / 2)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::string path = t / (std::string(c.name) + ".zip");
    ASSERT_FALSE(writeFile(path, c.bytes));
    Error err = unzipStrip(path, t / c.name);
    EXPECT_TRUE(err) << c.name;
    // The message must hold the archive's path, which archiveError puts in front of the library's
    // own text.
    EXPECT_NE(err.text().find(path), std::string::npos) << err.text();
  }
  EXPECT_TRUE(unzipStrip(t / "missing.zip", t / "missing"));
  // And the other way round: a zip is no runtime for the tar reader.
  ASSERT_FALSE(writeFile(t / "zip.tar.gz", zip));
  // The bytes have no gzip layer, which untarStrip requires.
  EXPECT_TRUE(untarStrip(t / "zip.tar.gz", t / "zip"));
}

}  // namespace
