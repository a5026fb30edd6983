#include "version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "digest.h"
#include "download.h"
#include "fsutil.h"
#include "jsonio.h"
#include "pack.h"

namespace {

// The launchers read numbers as doubles, and so do we: a number goes back out
// in the shortest form that reads as the same double.
void numbersAsDoubles(Json& v) {
  if (v.is_number_integer()) {
    v = v.is_number_unsigned() ? double(v.get<uint64_t>()) : double(v.get<int64_t>());
  } else if (v.is_structured()) {
    for (auto& e : v) numbersAsDoubles(e);
  }
}

Result<Json> readVersionFile(const std::string& path) {
  Result<std::string> text = readFile(path);
  if (text.err) return {Json(), text.err};
  Result<Json> doc = parseJson(sanitizeUtf8(text.value));
  if (doc.err) return doc;
  if (!doc.value.is_object()) return {Json(), errorf("{}: не JSON-объект", path)};
  numbersAsDoubles(doc.value);
  return doc;
}

std::string fileSHA1Quiet(const std::string& path) {
  Result<std::string> r = fileSHA1(path);
  return r.err ? "" : r.value;
}

void appendList(Json& to, const Json& from) {
  if (!from.is_array()) return;
  for (const auto& e : from) to.push_back(e);
}

const Json& member(const Json& obj, const char* key) {
  static const Json none;
  if (!obj.is_object()) return none;
  auto it = obj.find(key);
  return it == obj.end() ? none : *it;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
    s.replace(i, from.size(), to);
  }
}

// The "game" or "jvm" list of the result: vanilla's entries, then NeoForge's,
// with the game directory placeholder in plain text arguments pointed at the
// pack directory. Conditional arguments are carried as they are.
Json argumentList(const Json& vanilla, const Json& neo, const char* name,
                  const std::string& packDir) {
  Json list = Json::array();
  appendList(list, member(member(vanilla, "arguments"), name));
  appendList(list, member(member(neo, "arguments"), name));
  for (auto& e : list) {
    if (e.is_string()) replaceAll(e.get_ref<std::string&>(), "${game_directory}", packDir);
  }
  return list;
}

// The version name becomes a folder and file names under "versions", and a
// fetched manifest is outside input.
bool validVersionName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

bool versionFileComplete(const std::string& path) {
  return !readVersionFile(path).err;
}

Error makeStandaloneVersion(const Pack& pack, const std::string& gameDir,
                            const std::string& packDir) {
  const std::string name = pack.VersionName;
  if (!validVersionName(name)) return Error::make("недопустимое имя версии");
  const std::string versions = joinPath({gameDir, "versions"});
  const std::string neoID = pack.versionID();

  Result<Json> neo = readVersionFile(joinPath({versions, neoID, neoID + ".json"}));
  if (neo.err) return wrapf(neo.err, "нет версии NeoForge: {}");
  const Json& inherits = member(neo.value, "inheritsFrom");
  const std::string parent = inherits.is_string() ? inherits.get<std::string>() : "";
  Result<Json> vanilla = readVersionFile(joinPath({versions, parent, parent + ".json"}));
  if (vanilla.err) return wrapf(vanilla.err, "нет ванильной версии {}: {}", parent);

  Json out = vanilla.value;
  out["id"] = name;
  out["mainClass"] = member(neo.value, "mainClass");
  out["type"] = "release";
  Json libraries = Json::array();
  appendList(libraries, member(neo.value, "libraries"));
  appendList(libraries, member(vanilla.value, "libraries"));
  out["libraries"] = std::move(libraries);
  Json arguments = Json::object();
  arguments["game"] = argumentList(vanilla.value, neo.value, "game", packDir);
  arguments["jvm"] = argumentList(vanilla.value, neo.value, "jvm", packDir);
  out["arguments"] = std::move(arguments);

  const std::string folder = joinPath({versions, name});
  Error err = makeDirs(folder);
  if (err) return err;

  const std::string vanillaJar = joinPath({versions, parent, parent + ".jar"});
  const std::string versionJar = joinPath({folder, name + ".jar"});
  std::string want = fileSHA1Quiet(vanillaJar);
  if (want.empty() || want != fileSHA1Quiet(versionJar)) {
    err = copyFile(vanillaJar, versionJar);
    if (err) return wrapf(err, "не скопировался {}.jar: {}", parent);
  }

  std::string text = writeJson(out, JsonStyle{2, true, true, false});
  // Through a temporary file, so a crash never leaves TLauncher a broken
  // version file; a link there stays one, and its file gets the bytes.
  return replaceFile(joinPath({folder, name + ".json"}), text, 0644);
}

Error copyFile(const std::string& src, const std::string& dst) {
  int in = openFile(src, O_RDONLY);
  if (in < 0) return errnoError("open", src, errno);
  Result<Replacement> out = beginReplace(dst, 0666, ".tmp");
  if (out.err) {
    close(in);
    return out.err;
  }
  static constexpr size_t kBuf = 256 * 1024;
  std::unique_ptr<char[]> buf(new char[kBuf]);
  Error err;
  for (;;) {
    ssize_t n = read(in, buf.get(), kBuf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errnoError("read", src, errno);
      break;
    }
    if (n == 0) break;
    // On a full disk the half copy is dropped: it holds the space the player
    // has to free.
    if ((err = writeAll(out.value.fd, std::string_view(buf.get(), size_t(n)), out.value.tmp)))
      break;
  }
  close(in);
  if (err) {
    abandonReplace(out.value);
    return err;
  }
  // Not synced: the jar is compared with the vanilla one on every run, so a
  // copy a power cut has torn is made again.
  return commitReplace(out.value, false);
}
