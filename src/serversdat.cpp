#include "serversdat.h"

Error addServer(const std::string&, const std::string&, const std::string&) { return Error::make("не собрано"); }
Error writeServers(const std::string&, const std::string&, const std::string&) { return Error::make("не собрано"); }
std::string serverEntry(const std::string&, const std::string&) { return ""; }
std::string nbtString(std::string_view) { return ""; }
Result<size_t> skipPayload(std::string_view, size_t, uint8_t) { return {0, Error::make("не собрано")}; }
