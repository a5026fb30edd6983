/*
 * Exercises fetching, checking and unpacking the settings archive with real files in a temporary
 * folder and a local HTTP server. Each test starts from the built-in pack and archive held in one
 * Installer, changes the address, the sum or the archive bytes there, then calls ensure() and
 * unpack() on that shared state. Results are judged by the files left on disk, the bytes still
 * held in memory and the requests the server logged. Archives other than the built-in one are
 * zipped in memory, some with names that unpacking has to skip.
 */
#include "settingsarchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "digest.h"
#include "fsutil.h"
#include "installer.h"
#include "log.h"
#include "testsupport_files.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

// Makes a sum that differs from sha256Hex's output in letter case alone. The cast matters because
// toupper is undefined for negative values, which a signed char can hold.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Entry {
  std::string name;
  std::string data;
  bool dir = false;
};

// A zip of the entries with their names as given. libarchive on Windows
// writes a backslash in a name as "/", so such a name goes in with "|" in its
// place and gets its backslashes back in the finished bytes (a name is
// outside the checksums).
std::string makeZip(const std::vector<Entry>& entries) {
  // The finished zip has to fit in this 1 MiB buffer. libarchive keeps the written length in used,
  // and closing the archive writes the central directory, so the buffer is cut to size only after
  // the close.
  std::string buf(1 << 20, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    std::string name = e.name;
    std::replace(name.begin(), name.end(), '\\', '|');
    archive_entry_set_pathname(en, name.c_str());
    archive_entry_set_filetype(en, e.dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(en, e.dir ? 0755 : 0600);
    archive_entry_set_size(en, e.dir ? 0 : la_int64_t(e.data.size()));
    archive_write_header(a, en);
    if (!e.dir) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  buf.resize(used);
  for (const auto& e : entries) {
    if (e.name.find('\\') == std::string::npos) continue;
    std::string marked = e.name;
    std::replace(marked.begin(), marked.end(), '\\', '|');
    // A zip stores each name twice, in the entry's own header and in the central directory, so the
    // search goes on after the first hit. "|" and the backslash are one byte each, so no offset or
    // length in the zip shifts.
    for (size_t at = buf.find(marked); at != std::string::npos; at = buf.find(marked, at + 1)) {
      buf.replace(at, marked.size(), e.name);
    }
  }
  return buf;
}

// Every file below root, as relative paths.
void listFiles(const std::string& root, const std::string& rel, std::set<std::string>& out) {
  // folderEntries marks a folder with a trailing "/", which is cut off again before descending. A
  // folder with nothing in it adds nothing to out, so a test that cares about empty folders must
  // check for them separately.
  for (const std::string& n : folderEntries(root + "/" + rel)) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    if (r.ends_with("/")) {
      listFiles(root, r.substr(0, r.size() - 1), out);
    } else {
      out.insert(r);
    }
  }
}

class SettingsArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(loadBuiltinPack(in));
    logDiscard();
  }
  // The run's inputs: the built-in pack and archive.
  Error ensure() {
    // The agent is built from the pack as it stands at the call, after the test's changes. A
    // fetched archive is saved in dir itself, beside the folders the tests unpack into.
    HttpAgent agent{userAgent(in.pack)};
    return ensureSettingsArchive(in.pack, agent, in.settingsArchive, dir.path());
  }
  Error unpack(const std::string& packDir) {
    return unpackSettingsArchive(in.settingsArchive, packDir);
  }

  Installer in;
  FakeHost fakeHost;  // retry pauses pass at once
  TestHttpServer srv;
  TempDir dir;
};

}  // namespace

TEST_F(SettingsArchive, BuiltInNeedsNoNetwork) {
  std::string builtin = in.settingsArchive;
  EXPECT_FALSE(ensure());
  EXPECT_EQ(in.settingsArchive, builtin);
  std::string pack = dir / "brisvaldine";
  ASSERT_FALSE(unpack(pack));
  std::set<std::string> files;
  listFiles(pack, "", files);
  // The whole set is compared, so adding a file to the built-in archive or dropping one means
  // changing this list too.
  EXPECT_EQ(files, (std::set<std::string>{"CustomSkinLoader/CustomSkinLoader.json",
                                          "config/simplebackups-common.toml"}));
}

TEST_F(SettingsArchive, FoldersGetTheUsualMode) {
  SKIP_WITHOUT_POSIX("permission bits");
  std::string pack = dir / "brisvaldine";
  ASSERT_FALSE(unpack(pack));
  // Unpacking skips the archive's folder entries and creates "config" only because a file lies
  // below it, so this mode comes from makeDirs and not from the zip.
  EXPECT_EQ(fileMode(pack + "/config"), 0755u);
}

TEST_F(SettingsArchive, FetchesANewerArchiveOnce) {
  std::string fresh = makeZip({{"config/new.toml", "new"}});
  srv.on("/o.zip", Reply::ok(fresh));
  in.pack.OverridesURL = srv.url("/o.zip");
  in.pack.OverridesSHA256 = sha256Hex(fresh);
  ASSERT_FALSE(ensure());
  EXPECT_EQ(in.settingsArchive, fresh);
  // The first call put the fetched bytes into in.settingsArchive. Their sum now matches, so this
  // call returns before any download and the count stays at 1.
  EXPECT_FALSE(ensure());
  EXPECT_EQ(srv.count("/o.zip"), 1);
  ASSERT_FALSE(unpack(dir / "pack"));
  EXPECT_EQ(readFile(dir / "pack/config/new.toml").value, "new");
}

TEST_F(SettingsArchive, Refusals) {
  std::string builtin = in.settingsArchive;
  std::string fresh = makeZip({{"a.txt", "a"}});
  srv.on("/other.zip", Reply::ok(makeZip({{"b.txt", "b"}})));
  srv.on("/fresh.zip", Reply::ok(fresh));
  struct Case {
    const char* name;
    std::string url, sum, error;
    int requests;
  };
  // Without an address the run fails before any request. The capitals case serves the right bytes,
  // but sums are compared as plain strings, so it is refused after one download. A 404 costs four
  // requests: the first try and three repeats.
  const Case cases[] = {
      {"no address", "", sha256Hex(fresh), "нет адреса настроек", 0},
      {"other file", srv.url("/other.zip"), sha256Hex(fresh), "файл настроек повреждён", 1},
      {"sum in capitals", srv.url("/fresh.zip"), upper(sha256Hex(fresh)), "файл настроек повреждён",
       1},
      {"fetch fails", srv.url("/missing.zip"), sha256Hex(fresh), "сервер ответил 404 Not Found", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case counts its own requests, so those of the case before must go.
    srv.clearLog();
    in.pack.OverridesURL = c.url;
    in.pack.OverridesSHA256 = c.sum;
    Error err = ensure();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), c.error);
    EXPECT_EQ(int(srv.requests().size()), c.requests);
    // ensure() replaces the archive only once the new bytes match the sum, so a failed run still
    // holds the one it started with.
    EXPECT_EQ(in.settingsArchive, builtin);
  }
}

TEST_F(SettingsArchive, NoSumUsesTheArchiveUnchecked) {
  in.settingsArchive = makeZip({{"x.txt", "x"}});
  in.pack.OverridesSHA256 = "";
  // The address is set to show that it is ignored: an empty sum ends ensure() before the address
  // is looked at.
  in.pack.OverridesURL = srv.url("/never.zip");
  ASSERT_FALSE(ensure());
  ASSERT_FALSE(unpack(dir / "pack"));
  EXPECT_EQ(readFile(dir / "pack/x.txt").value, "x");
  EXPECT_TRUE(srv.requests().empty());
}

// Only plain relative names are written, and only inside the pack folder.
TEST_F(SettingsArchive, EntryNames) {
  // "sub\win.txt" reaches the unpacker as "sub/win.txt" and is skipped only because the central
  // directory still shows the backslash. "servers.dat" is compared with the whole name, so the one
  // in "sub" is written.
  in.settingsArchive = makeZip({
      {"config/", "", true},
      {"config/a.toml", "new a"},
      {"a/../b", "dotdot"},
      {"..", "dotdot"},
      {"/abs", "absolute"},
      {"/tmp/brisvaldine-abs-test", "absolute"},
      {"sub\\win.txt", "backslash"},
      {"servers.dat", "top servers"},
      {"sub/servers.dat", "sub servers"},
      {"emptydir/", "", true},
  });
  std::string pack = dir / "pack";
  ASSERT_FALSE(makeDirs(pack + "/config"));
  ASSERT_FALSE(writeFile(pack + "/config/a.toml", "player's edit"));
  ASSERT_FALSE(writeFile(pack + "/config/mine.toml", "player's own"));
  ASSERT_FALSE(unpack(pack));

  std::set<std::string> files;
  // Listing from dir and not from pack also shows a file that climbed one level out of the pack
  // folder.
  listFiles(dir.path(), "", files);
  EXPECT_EQ(files, (std::set<std::string>{"pack/config/a.toml", "pack/config/mine.toml",
                                          "pack/sub/servers.dat"}));
  EXPECT_EQ(readFile(pack + "/config/a.toml").value, "new a");
  EXPECT_EQ(readFile(pack + "/config/mine.toml").value, "player's own");
  EXPECT_EQ(readFile(pack + "/sub/servers.dat").value, "sub servers");
  // An absolute target would lie outside dir, where the listing above can't see it.
  EXPECT_FALSE(exists("/tmp/brisvaldine-abs-test"));
  EXPECT_FALSE(exists(pack + "/emptydir"));
}

// A settings file in place is replaced through a temporary name and a rename,
// never rewritten where it stands: another name for the old file (a hard
// link) keeps the old bytes, and no ".tmp" is left.
TEST_F(SettingsArchive, ReplacesFilesThroughARename) {
  in.settingsArchive = makeZip({{"config/a.toml", "new a"}});
  std::string pack = dir / "pack";
  ASSERT_FALSE(makeDirs(pack + "/config"));
  ASSERT_FALSE(writeFile(pack + "/config/a.toml", "old a"));
  ASSERT_TRUE(makeHardLink(pack + "/config/a.toml", dir / "old-a"));
  ASSERT_FALSE(unpack(pack));
  EXPECT_EQ(readFile(pack + "/config/a.toml").value, "new a");
  EXPECT_EQ(readFile(dir / "old-a").value, "old a") << "rewritten in place";
  EXPECT_FALSE(exists(pack + "/config/a.toml.tmp"));
}

// A settings file keeps what the player made of it: its permission bits, and
// a link stays the link while the file it leads to (a shared config kept
// elsewhere) gets the pack's bytes.
TEST_F(SettingsArchive, ASettingsFileKeepsItsModeAndItsLink) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make, nor permission bits");
  in.settingsArchive =
      makeZip({{"config/private.toml", "new private"}, {"config/shared.toml", "new shared"}});
  std::string pack = dir / "pack";
  ASSERT_FALSE(makeDirs(pack + "/config"));
  ASSERT_FALSE(makeDirs(dir / "elsewhere"));
  ASSERT_FALSE(writeFile(pack + "/config/private.toml", "old private"));
  // Unpacking asks for 0644, so 0600 here tells a kept mode from a newly given one.
  ASSERT_TRUE(setFileMode(pack + "/config/private.toml", 0600));
  ASSERT_FALSE(writeFile(dir / "elsewhere/shared.toml", "old shared"));
  ASSERT_TRUE(makeSymlink(dir / "elsewhere/shared.toml", pack + "/config/shared.toml"));
  ASSERT_FALSE(unpack(pack));
  EXPECT_EQ(fileMode(pack + "/config/private.toml"), 0600u);
  EXPECT_EQ(readFile(pack + "/config/private.toml").value, "new private");
  EXPECT_TRUE(isLink(pack + "/config/shared.toml")) << "the link was replaced by a file";
  // Read at its own place: through the pack's name the new bytes would show even if a plain file
  // had replaced the link.
  EXPECT_EQ(readFile(dir / "elsewhere/shared.toml").value, "new shared");
}

TEST_F(SettingsArchive, NotAZip) {
  in.settingsArchive = "this is not a zip archive";
  EXPECT_TRUE(unpack(dir / "pack"));
  // The error comes before the first entry, and folders are made only for an entry's file, so not
  // even the pack folder appears.
  EXPECT_FALSE(exists(dir / "pack"));
}
