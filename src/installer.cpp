/*
 * Fills an Installer from the files built into the program, leaving it untouched if the manifest
 * doesn't parse, and forms the User-Agent.
 */
#include "installer.h"

#include "assets.h"

Error loadBuiltinPack(Installer& in) {
  Result<Pack> r = parsePack(builtinFile("pack/pack.json"), true);
  if (r.err) return r.err;
  in.pack = std::move(r.value);
  in.settingsArchive = std::string(builtinFile("pack/overrides.zip"));
  in.icon = std::string(builtinFile("pack/icon.png"));
  return Error();
}

std::string userAgent(const Pack& pack) {
  return pack.ID + "-installer/" + pack.Version;
}
