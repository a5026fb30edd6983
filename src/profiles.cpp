#include "profiles.h"

bool hasProfile(const std::string&, const std::string&) { return false; }
Error addProfile(const std::string&, const std::string&, int64_t, bool) { return Error::make("не собрано"); }
