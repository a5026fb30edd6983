// Files compiled into the program: the built-in manifest, settings archive,
// icon and the installer page. The table is generated at build time from the
// pack/ and ui/ folders.
#pragma once

#include <string_view>

// The bytes of the built-in file at path ("pack/pack.json", "ui/index.html");
// found is false when there is no such file.
std::string_view builtinFile(std::string_view path, bool* found = nullptr);
