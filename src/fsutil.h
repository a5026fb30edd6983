// Small file-system helpers shared by every unit: path joining, whole-file
// reads and writes, and the one atomic-replace helper.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "error.h"

// Lexical clean of a slash path, as the game's tools expect: doubled
// separators, "." and ".." parts folded; "" becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty parts with "/" and cleans the result. An absolute later
// part does NOT replace the earlier ones (unlike std::filesystem's "/"), so a
// name from outside can never jump out of its folder by being absolute.
std::string joinPath(std::initializer_list<std::string_view> parts);

// Whether the file system has any entry at path (links not followed); any
// error counts as absence.
bool exists(const std::string& path);

Result<std::string> readFile(const std::string& path);

// Writes data whole to fd (retrying short writes and EINTR); path names the
// file in the error.
Error writeAll(int fd, std::string_view data, const std::string& path);

// Whether name is one plain element of a path: not empty, not "." or "..",
// and without "/", "\" or NUL. Names from the network (the manifest's mod
// files, id and versions, the mod list) must be before they are joined.
bool plainFileName(std::string_view name);

// Creates or truncates path and writes data whole, with mode (before the
// umask) for a newly created file.
Error writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);

// Writes data to path + suffix, flushes it to disk and renames it over path,
// so that path is always either the old file or the complete new one.
Error replaceFile(const std::string& path, std::string_view data, mode_t mode = 0644,
                  const std::string& suffix = ".tmp");

// Creates path and its missing parents with 0755 (before the umask).
Error makeDirs(const std::string& path);

// Removes path and everything below it; errors ignored.
void removeAll(const std::string& path);
