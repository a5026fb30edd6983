#include "serversdat.h"

#include <limits>

#include "fsutil.h"

namespace {

// Nesting of compounds and lists that a file may have before it is refused,
// as the game's own reader limits it. Keeps a hostile file from exhausting
// the stack.
constexpr int kMaxDepth = 512;
constexpr size_t kMaxText = 65535;

// The NBT tag ids.
enum NbtTag : uint8_t {
  kTagEnd = 0,
  kTagByte = 1,
  kTagShort = 2,
  kTagInt = 3,
  kTagLong = 4,
  kTagFloat = 5,
  kTagDouble = 6,
  kTagByteArray = 7,
  kTagString = 8,
  kTagList = 9,
  kTagCompound = 10,
  kTagIntArray = 11,
  kTagLongArray = 12
};

Error truncated() {
  return Error::make("обрезанный NBT");
}
Error unknownTag() {
  return Error::make("неизвестный тег NBT");
}

uint8_t byteAt(std::string_view d, size_t p) {
  return static_cast<uint8_t>(d[p]);
}
size_t be16(std::string_view d, size_t p) {
  return size_t(byteAt(d, p)) << 8 | byteAt(d, p + 1);
}
int32_t be32(std::string_view d, size_t p) {
  uint32_t u = uint32_t(byteAt(d, p)) << 24 | uint32_t(byteAt(d, p + 1)) << 16 |
               uint32_t(byteAt(d, p + 2)) << 8 | uint32_t(byteAt(d, p + 3));
  return static_cast<int32_t>(u);
}
void putBe32(std::string& out, uint32_t v) {
  out += char(v >> 24);
  out += char(v >> 16);
  out += char(v >> 8);
  out += char(v);
}

// Payload length of the fixed-size tags, 0 for the others.
size_t fixedSize(uint8_t id) {
  switch (id) {
    case kTagByte: return 1;
    case kTagShort: return 2;
    case kTagInt: return 4;
    case kTagLong: return 8;
    case kTagFloat: return 4;
    case kTagDouble: return 8;
    default: return 0;
  }
}

// Every step checks the bytes it needs against what is left, so the position
// only moves forward and never past the end of data.
Result<size_t> skipAt(std::string_view data, size_t pos, uint8_t id, int depth) {
  if (id < kTagByte || id > kTagLongArray) return {0, unknownTag()};
  if (pos > data.size()) return {0, truncated()};
  size_t left = data.size() - pos;
  if (size_t n = fixedSize(id)) {
    if (n > left) return {0, truncated()};
    return {pos + n, Error()};
  }
  switch (id) {
    case kTagString: {
      if (left < 2) return {0, truncated()};
      size_t n = 2 + be16(data, pos);
      if (n > left) return {0, truncated()};
      return {pos + n, Error()};
    }
    case kTagByteArray:
    case kTagIntArray:
    case kTagLongArray: {
      if (left < 4) return {0, truncated()};
      int32_t count = be32(data, pos);
      // A negative count would put the end before the start.
      if (count < 0) return {0, truncated()};
      size_t unit = id == kTagByteArray ? 1 : id == kTagIntArray ? 4 : 8;
      size_t n = 4 + size_t(count) * unit;
      if (n > left) return {0, truncated()};
      return {pos + n, Error()};
    }
    case kTagList: {
      if (left < 5) return {0, truncated()};
      uint8_t elem = byteAt(data, pos);
      int32_t count = be32(data, pos + 1);
      size_t p = pos + 5;
      if (count <= 0) return {p, Error()};
      if (elem < kTagByte || elem > kTagLongArray) return {0, unknownTag()};
      if (size_t n = fixedSize(elem)) {
        if (size_t(count) * n > data.size() - p) return {0, truncated()};
        return {p + size_t(count) * n, Error()};
      }
      if (depth >= kMaxDepth) return {0, truncated()};
      // Every element takes at least one byte, so a false count runs out of
      // data after at most data.size() rounds.
      for (int32_t i = 0; i < count; i++) {
        Result<size_t> r = skipAt(data, p, elem, depth + 1);
        if (r.err) return r;
        p = r.value;
      }
      return {p, Error()};
    }
    case kTagCompound: {
      if (depth >= kMaxDepth) return {0, truncated()};
      size_t p = pos;
      for (;;) {
        if (p >= data.size()) return {0, truncated()};
        uint8_t member = byteAt(data, p);
        if (member == kTagEnd) return {p + 1, Error()};
        if (data.size() - p < 3) return {0, truncated()};
        size_t payload = p + 3 + be16(data, p + 1);
        if (payload > data.size()) return {0, truncated()};
        Result<size_t> r = skipAt(data, payload, member, depth + 1);
        if (r.err) return r;
        p = r.value;
      }
    }
  }
  return {0, unknownTag()};
}

Error checkTexts(const std::string& name, const std::string& ip) {
  if (name.size() > kMaxText) {
    return errorf("Имя сервера длиннее {} байт, в servers.dat его не записать", kMaxText);
  }
  if (ip.size() > kMaxText) {
    return errorf("Адрес сервера длиннее {} байт, в servers.dat его не записать", kMaxText);
  }
  return Error();
}

}  // namespace

std::string nbtString(std::string_view text) {
  // Callers refuse longer texts; cutting keeps the length and bytes agreeing.
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  std::string out;
  out.reserve(2 + text.size());
  out += char(text.size() >> 8);
  out += char(text.size() & 0xFF);
  out += text;
  return out;
}

std::string serverEntry(const std::string& name, const std::string& ip) {
  std::string out;
  out += char(kTagString);
  out += nbtString("name");
  out += nbtString(name);
  out += char(kTagString);
  out += nbtString("ip");
  out += nbtString(ip);
  out += char(kTagEnd);
  return out;
}

Error writeServers(const std::string& path, const std::string& name, const std::string& ip) {
  if (Error err = checkTexts(name, ip)) return err;
  std::string data;
  data += char(kTagCompound);
  data += nbtString("");
  data += char(kTagList);
  data += nbtString("servers");
  data += char(kTagCompound);
  putBe32(data, 1);
  data += serverEntry(name, ip);
  data += char(kTagEnd);
  return replaceFile(path, data, 0644, ".tmp");
}

Result<size_t> skipPayload(std::string_view data, size_t pos, uint8_t tagId) {
  return skipAt(data, pos, tagId, 0);
}

Result<std::string> spliceServer(std::string_view data, const std::string& name,
                                 const std::string& ip) {
  if (Error err = checkTexts(name, ip)) return {"", err};
  // Anywhere in the file, not only in the list: a false hit only costs a
  // missing entry, a miss would add a duplicate.
  if (data.find(nbtString(ip)) != std::string_view::npos) return {"", Error()};
  if (data.size() < 3 || byteAt(data, 0) != kTagCompound) {
    return {"", Error::make("servers.dat не NBT")};
  }

  size_t pos = 3 + be16(data, 1);
  while (pos < data.size()) {
    uint8_t id = byteAt(data, pos);
    if (id == kTagEnd) break;
    if (data.size() - pos < 3) return {"", truncated()};
    size_t nameLen = be16(data, pos + 1);
    size_t p = pos + 3 + nameLen;
    if (p > data.size()) return {"", truncated()};
    if (id == kTagList && data.substr(pos + 3, nameLen) == "servers") {
      if (p >= data.size()) return {"", truncated()};
      uint8_t elem = byteAt(data, p);
      // The game reads a negative count as an empty list, and an empty list
      // holds nothing whose kind could matter: whatever element id it was
      // written with (real files carry an empty list of bytes), it becomes a
      // list of compounds. A list that holds elements of another kind is no
      // server list.
      int32_t count = data.size() - p >= 5 ? be32(data, p + 1) : 0;
      if (elem == kTagCompound || elem == kTagEnd || (data.size() - p >= 5 && count <= 0)) {
        if (data.size() - p < 5) return {"", truncated()};
        if (count < 0) count = 0;
        // A list of End tags with entries is no list of servers, and one more
        // entry than the largest count can't be written.
        if (elem == kTagEnd && count > 0) return {"", unknownTag()};
        if (count == std::numeric_limits<int32_t>::max()) return {"", truncated()};
        std::string entry = serverEntry(name, ip);
        std::string out;
        out.reserve(data.size() + entry.size());
        out.append(data.substr(0, p));
        out += char(kTagCompound);
        putBe32(out, uint32_t(count) + 1);
        out += entry;
        out.append(data.substr(p + 5));
        return {std::move(out), Error()};
      }
    }
    Result<size_t> r = skipAt(data, p, id, 1);
    if (r.err) return {"", r.err};
    pos = r.value;
  }
  return {"", Error::make("в servers.dat нет списка серверов")};
}

Error addServer(const std::string& path, const std::string& name, const std::string& ip) {
  if (Error err = checkTexts(name, ip)) return err;
  Result<std::string> old = readFile(path);
  // A list that is there but can't be read is the player's all the same:
  // writing a new one over it would lose it without a backup.
  if (old.err && exists(path)) return old.err;
  if (old.err || old.value.size() < 3) return writeServers(path, name, ip);
  Result<std::string> spliced = spliceServer(old.value, name, ip);
  if (spliced.err) return spliced.err;
  if (spliced.value.empty()) return Error();
  (void)writeBackup(path, old.value);  // best effort: the list itself is written all the same
  // Through a temporary file and a rename beside the list (or the file its
  // link leads to), so a crash mid-write can't leave the player with half a
  // server list, and a list shared through a link stays shared.
  return replaceFile(path, spliced.value, 0644, ".tmp");
}
