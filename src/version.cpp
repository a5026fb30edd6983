#include "version.h"

Error makeStandaloneVersion(const std::string&, const std::string&) { return Error::make("не собрано"); }
Error copyFile(const std::string&, const std::string&) { return Error::make("не собрано"); }
