/*
 * Turns manifest JSON into a Pack and back. readPackFields parses the text and lets readPack copy
 * it member by member; checkPackNames then vets the values that end up in paths, and parsePack
 * runs the two in that order. The first error stops the work and travels up as a return value,
 * together with an empty Pack rather than a half-filled one. packToJson goes the other way and
 * checks nothing.
 */
#include "pack.h"

#include <strings.h>

#include <functional>

#include "assets.h"
#include "fsutil.h"

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  // Sizes are compared first because strncasecmp looks at no more than a.size() bytes: without
  // that, "id" would equal "idx".
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Finds the member for key: an exact match, else the first whose key differs
// only in letter case.
const Json* member(const Json& obj, std::string_view key) {
  // The loop goes on after a folded match, since an exact key may still follow: for "id",
  // {"ID":"a","id":"b"} gives "b".
  const Json* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == key) return &it.value();
    if (!folded && equalFold(it.key(), key)) folded = &it.value();
  }
  return folded;
}

const char* typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "логическое значение";
    case Json::value_t::string: return "строка";
    case Json::value_t::array: return "массив";
    case Json::value_t::object: return "объект";
    case Json::value_t::number_float: return "дробное число";
    // Signed and unsigned integers are separate types in the JSON library; both land here.
    default: return "число";
  }
}

Error wrongType(std::string_view key, const char* want, const Json& v) {
  return errorf("поле \"{}\": ожидалось {}, а в файле {}", key, want, typeName(v));
}

// A null value leaves the field as it is, as for a missing key.
Error readText(const Json& obj, std::string_view key, std::string& out) {
  const Json* v = member(obj, key);
  if (!v || v->is_null()) return Error();
  if (!v->is_string()) return wrongType(key, "строка", *v);
  out = v->get<std::string>();
  return Error();
}

Error readInt(const Json& obj, std::string_view key, int64_t& out) {
  const Json* v = member(obj, key);
  if (!v || v->is_null()) return Error();
  // is_number_integer is also true for unsigned values, and one above INT64_MAX would turn
  // negative in the conversion. So 9223372036854775807 is read and 9223372036854775808 is refused.
  // 2.5 and 1e3 are held as floats and refused too.
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX)) {
    out = v->get<int64_t>();
    return Error();
  }
  return wrongType(key, "целое число", *v);
}

// A name that becomes one element of a path under the game directory. The
// manifest comes from the network, so "../x", "/etc/x" or "a\\b" must not
// lead anywhere else. Empty ones are the fields' own checks' business.
bool plainName(std::string_view name) {
  return name.empty() || plainFileName(name);
}

Error notPlain(std::string_view key, const std::string& value) {
  return errorf("поле \"{}\": недопустимое имя «{}»", key, value);
}

// Absent keys are no error here: {} reads as a mod with an empty File, which checkPackNames
// refuses later.
Error readMod(const Json& obj, Mod& m) {
  if (!obj.is_object()) return wrongType("mods", "объект мода", obj);
  if (Error e = readText(obj, "file", m.File)) return e;
  if (Error e = readText(obj, "url", m.URL)) return e;
  if (Error e = readText(obj, "sha1", m.SHA1)) return e;
  return readInt(obj, "size", m.Size);
}

Error readPack(const Json& obj, Pack& p) {
  if (!obj.is_object()) return errorf("манифест должен быть объектом JSON, а не {}", typeName(obj));
  struct TextField {
    const char* key;
    std::string Pack::*field;
  };
  // Pairs each key with the Pack member it fills, so one loop reads them all. A new text field
  // needs a row here and a line in packToJson, or it is lost on one of the two ways.
  static const TextField texts[] = {
      {"versionName", &Pack::VersionName},
      {"site", &Pack::Site},
      {"updateURL", &Pack::UpdateURL},
      {"overridesURL", &Pack::OverridesURL},
      {"overridesSHA256", &Pack::OverridesSHA256},
      {"name", &Pack::Name},
      {"id", &Pack::ID},
      {"version", &Pack::Version},
      {"mc", &Pack::MC},
      {"neoforge", &Pack::NeoForge},
      {"server", &Pack::Server},
  };
  if (Error e = readInt(obj, "installer", p.Installer)) return e;
  for (const auto& t : texts) {
    if (Error e = readText(obj, t.key, p.*t.field)) return e;
  }
  const Json* mods = member(obj, "mods");
  // A null list counts as no mods, which lets packToJson's output for an empty list be read back.
  if (mods && !mods->is_null()) {
    if (!mods->is_array()) return wrongType("mods", "массив", *mods);
    for (const auto& m : *mods) {
      Mod mod;
      if (Error e = readMod(m, mod)) return e;
      p.Mods.push_back(std::move(mod));
    }
  }
  return Error();
}

}  // namespace

Result<Pack> readPackFields(std::string_view text, bool wholeText) {
  Result<Json> parsed = wholeText ? parseJson(text) : parseFirstJsonValue(text);
  if (parsed.err) return {Pack(), parsed.err};
  Pack p;
  if (Error e = readPack(parsed.value, p)) return {Pack(), e};
  return {std::move(p), Error()};
}

Error checkPackNames(const Pack& p) {
  if (!plainName(p.ID)) return notPlain("id", p.ID);
  if (!plainName(p.NeoForge)) return notPlain("neoforge", p.NeoForge);
  if (!p.VersionName.empty() && !plainName(p.VersionName)) {
    return notPlain("versionName", p.VersionName);
  }
  for (const Mod& m : p.Mods) {
    // plainFileName is called directly, not through plainName, so an empty name is refused here
    // while an empty id or neoforge passes.
    if (!plainFileName(m.File)) return notPlain("file", m.File);
  }
  return Error();
}

Result<Pack> parsePack(std::string_view text, bool wholeText) {
  Result<Pack> r = readPackFields(text, wholeText);
  if (r.err) return r;
  if (Error e = checkPackNames(r.value)) return {Pack(), e};
  return r;
}

Json packToJson(const Pack& p) {
  Json j = Json::object();
  j["installer"] = p.Installer;
  j["versionName"] = p.VersionName;
  j["site"] = p.Site;
  j["updateURL"] = p.UpdateURL;
  j["overridesURL"] = p.OverridesURL;
  j["overridesSHA256"] = p.OverridesSHA256;
  j["name"] = p.Name;
  j["id"] = p.ID;
  j["version"] = p.Version;
  j["mc"] = p.MC;
  j["neoforge"] = p.NeoForge;
  j["server"] = p.Server;
  if (p.Mods.empty()) {
    j["mods"] = nullptr;
  } else {
    Json mods = Json::array();
    for (const auto& m : p.Mods) {
      Json mj = Json::object();
      mj["file"] = m.File;
      mj["url"] = m.URL;
      mj["sha1"] = m.SHA1;
      mj["size"] = m.Size;
      mods.push_back(std::move(mj));
    }
    j["mods"] = std::move(mods);
  }
  return j;
}
