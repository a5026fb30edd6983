#include "serversdat.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "fsutil.h"
#include "testsupport_paths.h"

namespace {

const std::string kName = "Брисвальдина";
const std::string kIP = "play.brisvaldine.ru";

std::string i32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}
// Tag id and name of a named tag.
std::string named(int id, std::string_view name) {
  return char(id) + nbtString(name);
}
std::string entry(const std::string& name, const std::string& ip) {
  return named(8, "name") + nbtString(name) + named(8, "ip") + nbtString(ip) + '\0';
}

void put(const std::string& path, const std::string& data) {
  ASSERT_FALSE(writeFile(path, data));
}
std::string get(const std::string& path) {
  return readFile(path).value;
}

TEST(ServerList, NewFileExactBytes) {
  TempDir dir;
  std::string path = dir / "servers.dat";
  ASSERT_FALSE(addServer(path, kName, kIP));
  std::string want = bytes({0x0A, 0, 0, 0x09, 0, 7}) + "servers" + bytes({0x0A, 0, 0, 0, 1}) +
                     bytes({0x08, 0, 4}) + "name" + bytes({0, int(kName.size())}) + kName +
                     bytes({0x08, 0, 2}) + "ip" + bytes({0, int(kIP.size())}) + kIP + bytes({0, 0});
  EXPECT_EQ(get(path), want);
  EXPECT_EQ(want.size(), 36 + kName.size() + kIP.size());
  EXPECT_EQ(serverEntry(kName, kIP).size(), 17 + kName.size() + kIP.size());
  EXPECT_FALSE(exists(path + ".bak"));
  EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(ServerList, TinyFileReplacedWithoutBackup) {
  TempDir dir;
  std::string path = dir / "servers.dat";
  put(path, bytes({0x0A, 0}));
  ASSERT_FALSE(addServer(path, kName, kIP));
  EXPECT_EQ(get(path).size(), 36 + kName.size() + kIP.size());
  EXPECT_FALSE(exists(path + ".bak"));
}

TEST(ServerList, AddressAnywhereLeavesFileUntouched) {
  std::string inList = named(10, "") + named(9, "servers") + bytes({0x0A}) + i32(1) +
                       entry("Другое имя", kIP) + '\0';
  std::string inOtherText = named(10, "") + named(8, "motd") + nbtString(kIP) + '\0';
  // The test looks at the bytes before the format: even a file that isn't NBT.
  std::string notNBT = bytes({0x1F, 0x8B, 8}) + nbtString(kIP);
  for (const std::string& old : {inList, inOtherText, notNBT}) {
    TempDir dir;
    std::string path = dir / "servers.dat";
    put(path, old);
    EXPECT_FALSE(addServer(path, kName, kIP));
    EXPECT_EQ(get(path), old);
    EXPECT_FALSE(exists(path + ".bak"));
  }
}

// A root with one member of each awkward kind before the list, an existing
// entry in the list and a member after it.
struct Sample {
  std::string data;
  std::set<size_t> boundaries;  // where a member ends and the next one starts
  size_t listPayload = 0;       // P: the list's element id
};

Sample sample() {
  Sample s;
  s.data = named(10, "root");
  s.boundaries.insert(s.data.size());
  auto add = [&](const std::string& member) {
    s.data += member;
    s.boundaries.insert(s.data.size());
  };
  add(named(1, "b") + bytes({7}));
  add(named(11, "ints") + i32(2) + i32(-1) + i32(5));
  add(named(8, "s") + nbtString("servers"));
  add(named(10, "nested") + named(9, "servers") + bytes({0x0A}) + i32(0) + named(3, "x") + i32(9) +
      '\0');
  add(named(9, "longs") + bytes({4}) + i32(2) + std::string(16, '\x11'));
  s.data += named(9, "servers");
  s.listPayload = s.data.size();
  s.data += bytes({0x0A}) + i32(1) + entry("Старый", "old.example") + named(4, "after") +
            std::string(8, '\x22') + '\0';
  return s;
}

std::string spliced(const std::string& old, size_t p, int32_t newCount) {
  return old.substr(0, p) + '\x0A' + i32(newCount) + entry(kName, kIP) + old.substr(p + 5);
}

TEST(ServerList, SkipsMembersAndSplicesFirst) {
  TempDir dir;
  std::string path = dir / "servers.dat";
  Sample s = sample();
  put(path, s.data);
  ASSERT_FALSE(addServer(path, kName, kIP));
  EXPECT_EQ(get(path), spliced(s.data, s.listPayload, 2));
  EXPECT_EQ(get(path + ".bak"), s.data);
  EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(ServerList, ListHeaders) {
  std::string head = named(10, "");
  struct Case {
    std::string list;  // element id and count
    int32_t want;
  } cases[] = {
      {bytes({0}) + i32(0), 1},  // an empty list as the game writes it
      {bytes({0x0A}) + i32(0), 1},
      {bytes({0x0A}) + i32(-4), 1},  // the game reads a negative count as empty
  };
  for (const Case& c : cases) {
    std::string old = head + named(9, "servers") + c.list + '\0';
    Result<std::string> r = spliceServer(old, kName, kIP);
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value, spliced(old, head.size() + 10, c.want));
  }
}

TEST(ServerList, RefusedFilesStayUntouched) {
  std::string root = named(10, "");
  // Well formed but nested deeper than the reader goes, with the list after.
  std::string list = named(9, "servers") + bytes({0x0A}) + i32(0) + '\0';
  std::string deep;
  for (int i = 0; i < 600; i++) deep += named(10, "c");
  deep += std::string(600, '\0') + list;
  std::string deepLists = named(9, "l");
  for (int i = 0; i < 600; i++) deepLists += bytes({9}) + i32(1);
  deepLists += bytes({1}) + i32(0) + list;
  struct Case {
    std::string data;
    const char* err;
  } cases[] = {
      {bytes({0x1F, 0x8B, 8, 0, 0}), "servers.dat не NBT"},
      {root + named(9, "servers") + bytes({8}) + i32(1) + nbtString("x") + '\0',
       "в servers.dat нет списка серверов"},
      {root + named(10, "servers") + '\0' + '\0', "в servers.dat нет списка серверов"},
      {root + named(10, "inner") + named(9, "servers") + bytes({0x0A}) + i32(0) + '\0' + '\0',
       "в servers.dat нет списка серверов"},
      {root + '\0' + named(9, "servers") + bytes({0x0A}) + i32(0),
       "в servers.dat нет списка серверов"},
      {bytes({0x0A, 0x7F, 0x7F}) + named(9, "servers") + bytes({0x0A}) + i32(0),
       "в servers.dat нет списка серверов"},
      {root + named(13, "x") + named(9, "servers") + bytes({0x0A}) + i32(0) + '\0',
       "неизвестный тег NBT"},
      {root + named(9, "l") + bytes({0}) + i32(1) + '\0', "неизвестный тег NBT"},
      {root + named(9, "servers") + bytes({0}) + i32(3) + '\0', "неизвестный тег NBT"},
      {root + named(7, "a") + i32(-1) + named(9, "servers") + bytes({0x0A}) + i32(0) + '\0',
       "обрезанный NBT"},
      {root + named(12, "a") + i32(-100) + std::string(16, '\0'), "обрезанный NBT"},
      {root + named(9, "servers") + bytes({0x0A}) + i32(INT32_MAX) + '\0', "обрезанный NBT"},
      {root + deep, "обрезанный NBT"},
      {root + deepLists, "обрезанный NBT"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "servers.dat";
    put(path, c.data);
    Error err = addServer(path, kName, kIP);
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(get(path), c.data);
    EXPECT_FALSE(exists(path + ".bak"));
  }
}

TEST(ServerList, NestingWithinTheLimitIsSkipped) {
  std::string nested;
  for (int i = 0; i < 500; i++) nested += named(10, "c");
  std::string old = named(10, "") + nested + std::string(500, '\0') + named(9, "servers") +
                    bytes({0x0A}) + i32(0) + '\0';
  Result<std::string> r = spliceServer(old, kName, kIP);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, spliced(old, old.size() - 6, 1));
}

// Cut at every length: before the list's count is whole the file is refused
// (a cut inside the root's name or at a member boundary just leaves no list);
// from there on the rest is only copied, never read.
TEST(ServerList, CutFiles) {
  Sample s = sample();
  size_t countEnd = s.listPayload + 5;
  for (size_t n = 3; n < s.data.size(); n++) {
    std::string cut = s.data.substr(0, n);
    Result<std::string> r = spliceServer(cut, kName, kIP);
    if (n >= countEnd) {
      ASSERT_FALSE(r.err) << n << ": " << r.err.text();
      EXPECT_EQ(r.value, spliced(cut, s.listPayload, 2)) << n;
    } else if (n <= *s.boundaries.begin() || s.boundaries.count(n)) {
      EXPECT_EQ(r.err.text(), "в servers.dat нет списка серверов") << n;
    } else {
      EXPECT_EQ(r.err.text(), "обрезанный NBT") << n;
    }
  }
}

TEST(ServerList, SkipPayload) {
  struct Case {
    std::string data;
    uint8_t id;
    size_t end;  // 0: an error
    const char* err;
  } cases[] = {
      {bytes({1, 2}), 1, 1, ""},
      {std::string(7, '\0'), 4, 0, "обрезанный NBT"},
      {nbtString("abc"), 8, 5, ""},
      {bytes({0, 9, 'a'}), 8, 0, "обрезанный NBT"},
      {i32(3) + "xyz", 7, 7, ""},
      {i32(INT32_MAX), 11, 0, "обрезанный NBT"},
      {bytes({5}) + i32(2) + std::string(8, 'f'), 9, 13, ""},
      {bytes({13}) + i32(-7), 9, 5, ""},
      {bytes({13}) + i32(1), 9, 0, "неизвестный тег NBT"},
      {bytes({10}) + i32(2) + '\0' + named(1, "z") + 'q' + '\0', 9, 12, ""},
      {bytes({10}) + i32(1000000) + '\0', 9, 0, "обрезанный NBT"},
      {named(1, "a"), 10, 0, "обрезанный NBT"},
      {bytes({1}), 10, 0, "обрезанный NBT"},
      {std::string(1, '\0'), 10, 1, ""},
      {"", 0, 0, "неизвестный тег NBT"},
  };
  for (const Case& c : cases) {
    Result<size_t> r = skipPayload(c.data, 0, c.id);
    EXPECT_EQ(r.err.text(), c.err) << int(c.id) << " " << c.data.size();
    if (!r.err) {
      EXPECT_EQ(r.value, c.end) << int(c.id);
    }
  }
}

TEST(ServerList, OverlongTextsRefused) {
  TempDir dir;
  std::string path = dir / "servers.dat";
  std::string longText(65536, 'a');
  EXPECT_TRUE(addServer(path, longText, kIP));
  EXPECT_TRUE(addServer(path, kName, longText));
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(nbtString(std::string(65535, 'b')).substr(0, 2), "\xFF\xFF");
}

TEST(ServerList, UnreadableFileIsNotReplaced) {
  TempDir dir;
  std::string path = dir / "servers.dat";
  ASSERT_FALSE(makeDirs(path));  // there, but can't be read as a file
  ASSERT_FALSE(writeFile(path + "/keep", "x"));
  EXPECT_TRUE(addServer(path, kName, kIP));
  EXPECT_EQ(get(path + "/keep"), "x");
  EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(ServerList, FailedWriteKeepsTheFile) {
  TempDir dir;
  std::string path = dir / "servers.dat";
  Sample s = sample();
  put(path, s.data);
  ASSERT_FALSE(makeDirs(path + ".tmp"));  // not writable as a file, even for root
  EXPECT_TRUE(addServer(path, kName, kIP));
  EXPECT_EQ(get(path), s.data);
  EXPECT_EQ(get(path + ".bak"), s.data);
}

// A server list shared between game folders through a link stays shared:
// the file the link leads to gets the new list and keeps its permission bits,
// and the ".bak" goes beside the name the caller gave, not beside that file.
TEST(ServerList, ALinkedListStaysLinked) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  TempDir dir;
  ASSERT_FALSE(makeDirs(dir / "game"));
  ASSERT_FALSE(makeDirs(dir / "shared"));
  Sample s = sample();
  put(dir / "shared/servers.dat", s.data);
  ASSERT_EQ(chmod((dir / "shared/servers.dat").c_str(), 0600), 0);
  ASSERT_TRUE(makeSymlink("../shared/servers.dat", dir / "game/servers.dat"));
  ASSERT_FALSE(addServer(dir / "game/servers.dat", kName, kIP));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "game/servers.dat").string(),
            "../shared/servers.dat");
  EXPECT_NE(get(dir / "shared/servers.dat").find(nbtString(kIP)), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((dir / "shared/servers.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(get(dir / "game/servers.dat.bak"), s.data);
  ASSERT_EQ(stat((dir / "game/servers.dat.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the player's list in a copy others may read";
  EXPECT_FALSE(exists(dir / "shared/servers.dat.bak"));
}

}  // namespace

namespace {

// An empty list holds nothing whose kind could matter, whatever element id it
// was written with (real files carry "servers" as an empty list of bytes): it
// becomes a list of compounds holding the pack's entry. A list that holds
// elements of another kind is still no server list.
TEST(ServerList, EmptyListOfAnyKind) {
  std::string head = named(10, "");
  for (int elem : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 0xFF}) {
    SCOPED_TRACE(elem);
    for (int32_t count : {0, -1}) {
      std::string old = head + named(9, "servers") + bytes({elem}) + i32(count) + '\0';
      TempDir dir;
      std::string path = dir / "servers.dat";
      put(path, old);
      ASSERT_FALSE(addServer(path, kName, kIP));
      EXPECT_EQ(get(path), spliced(old, head.size() + 10, 1));
      EXPECT_EQ(get(path + ".bak"), old);
    }
  }
  // The real file: a root with an empty name and only the empty list of bytes.
  std::string real = bytes({0x0A, 0, 0, 0x09, 0, 7}) + "servers" + bytes({1, 0, 0, 0, 0, 0});
  ASSERT_EQ(real.size(), 19u);
  Result<std::string> r = spliceServer(real, kName, kIP);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, head + named(9, "servers") + '\x0A' + i32(1) + entry(kName, kIP) + '\0');

  for (const std::string& list :
       {bytes({1}) + i32(2) + bytes({7, 7}), bytes({8}) + i32(1) + nbtString("x")}) {
    std::string old = head + named(9, "servers") + list + '\0';
    EXPECT_EQ(spliceServer(old, kName, kIP).err.text(), "в servers.dat нет списка серверов");
  }
}

}  // namespace
