#include "overrides.h"

Error ensureOverrides(const std::string&) { return Error::make("настройки ещё не собраны"); }
Error unpackOverrides(const std::string&) { return Error::make("настройки ещё не собраны"); }
