#include "mods.h"

Error downloadMods(const std::string&) { return Error::make("моды ещё не собраны"); }
