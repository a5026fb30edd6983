#include "install.h"

#include "progress.h"

void install(const std::string& mode) {
  Result<std::string> r = doInstall(mode);
  progress().finish(r.err, r.value);
}

Result<std::string> doInstall(const std::string&) {
  return {"", Error::make("установка ещё не собрана")};
}
