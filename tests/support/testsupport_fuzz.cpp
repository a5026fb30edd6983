/*
 * Checks three parsers and editors against arbitrary bytes and gives the first broken property as
 * text, or "" when all held. Each check runs the code under test once, accepts the failures it
 * knows, then inspects the result and feeds it back in. Server lists and profiles must come out of
 * a second edit unchanged, and a manifest must survive writing and reading. The checks keep
 * nothing between inputs except two constants, so one input gives the same verdict each time.
 */
#include "testsupport_fuzz.h"

#include <chrono>

#include "jsonio.h"
#include "pack.h"
#include "profiles.h"
#include "serversdat.h"

namespace {

const std::string kName = "Брисвальдина";
const std::string kIP = "brisvaldine.example";

std::string canon(const Json& v) {
  return writeJson(v, JsonStyle{0, true});
}

// Going through uint8_t keeps bytes above 0x7F from being sign-extended: FF FF FF FF gives -1 and
// 00 00 01 02 gives 258. The caller makes sure that p + 3 is inside d.
int32_t be32(std::string_view d, size_t p) {
  auto b = [&](size_t k) { return uint32_t(static_cast<uint8_t>(d[p + k])); };
  return static_cast<int32_t>(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

// The pack the profile edit works with.
Pack fixedPack() {
  Pack p;
  p.ID = "brisvaldine";
  p.Name = "Брисвальдина";
  p.Version = "1.0.2";
  p.VersionName = "Brisvaldine";
  p.NeoForge = "21.1.268";
  return p;
}

}  // namespace

std::string fuzzServerList(std::string_view input) {
  // NBT defines tags 0 to 12, so 13 tries an unknown one as well.
  for (uint8_t id = 0; id <= 13; id++) {
    Result<size_t> r = skipPayload(input, 0, id);
    if (!r.err && r.value > input.size()) return "skipPayload ended past the data";
  }
  if (input.size() < 3) return "";  // addServer writes a new file instead

  Result<std::string> r = spliceServer(input, kName, kIP);
  if (r.err) {
    // These four texts are matched whole, so rewording one in the code under test means changing
    // it here too.
    const std::string& t = r.err.text();
    if (t != "servers.dat не NBT" && t != "в servers.dat нет списка серверов" &&
        t != "неизвестный тег NBT" && t != "обрезанный NBT") {
      return "unexpected error: " + t;
    }
    return "";
  }
  if (r.value.empty()) {
    return input.find(nbtString(kIP)) == std::string_view::npos
               ? "nothing written without the address"
               : "";
  }
  const std::string& out = r.value;
  std::string entry = serverEntry(kName, kIP);
  if (out.size() != input.size() + entry.size()) return "splice changed the file's length wrongly";
  // The file had no length-prefixed address, so the first one is the entry's.
  size_t e = out.find(entry);
  if (e == std::string::npos || e < 5) return "entry missing";
  // The five bytes before the entry are the list's element tag and its four-byte count. With e =
  // 20, the tag is at 15, the count at 16 to 19, and the old elements began at 20 in the input.
  size_t p = e - 5;
  if (out.compare(0, p, input.substr(0, p)) != 0) return "bytes before the list changed";
  if (std::string_view(out).substr(e + entry.size()) != input.substr(p + 5)) {
    return "bytes after the count changed";
  }
  uint8_t elem = static_cast<uint8_t>(input[p]);
  int32_t oldCount = be32(input, p + 1);
  // An empty (or negative-count) list of any kind takes the entry as a list
  // of compounds; a list that holds elements of another kind never does.
  if (elem != 10 && elem != 0 && oldCount > 0) return "spliced into a list of another kind";
  if (out[p] != '\x0A' || be32(out, p + 1) != std::max(oldCount, 0) + 1) return "wrong list header";
  Result<std::string> again = spliceServer(out, kName, kIP);
  if (again.err || !again.value.empty()) return "second splice not a no-op";
  return "";
}

std::string fuzzProfiles(std::string_view input) {
  static const Pack pack = fixedPack();
  static const std::string icon = "\x89PNG\r\n\x1a\n";
  const std::string now = "2024-03-05T07:08:09.010Z";
  // Taken from the input so that both values get tried and a failing input still replays the same
  // way.
  bool flag = input.size() % 2 == 1;
  Result<std::string> r = editProfiles(input, pack, icon, "/mc/brisvaldine", 4, flag, now);
  if (r.err) {
    // Nesting is the one accepted refusal; input that is not JSON at all must still yield a
    // document.
    return r.err.text().rfind("JSON вложен", 0) == 0 ? "" : "unexpected error: " + r.err.text();
  }
  const std::string& out = r.value;
  if (out.empty() || out.back() != '\n') return "no line end after the document";
  Result<Json> doc = parseJson(out);
  if (doc.err) return "written file does not parse: " + doc.err.text();
  if (!doc.value.is_object() || !doc.value["profiles"].is_object()) return "no profiles object";
  const Json& p = doc.value["profiles"]["brisvaldine"];
  if (!p.is_object() || p.value("lastUsed", "") != now || p.value("type", "") != "custom" ||
      p.value("gameDir", "") != "/mc/brisvaldine") {
    return "pack's profile not as written";
  }
  Result<std::string> again = editProfiles(out, pack, icon, "/mc/brisvaldine", 4, flag, now);
  if (again.err) return "second edit failed: " + again.err.text();
  Result<Json> doc2 = parseJson(again.value);
  // Compared as parsed documents, so a difference in whitespace alone does not count.
  if (doc2.err || canon(doc2.value) != canon(doc.value)) return "second edit changed the document";
  return "";
}

std::string fuzzManifest(std::string_view input) {
  for (bool whole : {true, false}) {
    Result<Pack> r = parsePack(input, whole);
    if (r.err) continue;
    std::string written = writeJson(packToJson(r.value));
    // Read back with true even when the input was accepted with false: whatever parsePack() takes
    // must be written in a form that passes both ways.
    Result<Pack> back = parsePack(written, true);
    if (back.err) return "written manifest does not read back: " + back.err.text();
    if (writeJson(packToJson(back.value)) != written) return "manifest changed on a round trip";
  }
  return "";
}
