#include "download.h"

Error download(const std::string&, const std::string&, const std::string&, const ProgressFn&) {
  return Error::make("загрузка ещё не собрана");
}

Error downloadOnce(const std::string&, const std::string&, const std::string&, const ProgressFn&) {
  return Error::make("загрузка ещё не собрана");
}

Result<std::string> fileSHA1(const std::string&) { return {"", Error::make("не собрано")}; }
