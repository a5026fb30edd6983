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
// umask) for a newly created file. For the tests' fixtures: the program
// itself writes through replaceFile.
Error writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);

// The file path names once the links at its end are followed (a relative
// link is read from the link's own folder): path itself when it is no link,
// or the missing file a dangling link points at. Links in the folders above
// are left to the system.
Result<std::string> finalTarget(const std::string& path);

// A file being rewritten. The one way the program replaces a file: the new
// bytes go to a temporary file beside the file that path finally names
// (finalTarget), which then takes its place by a rename. So the old bytes stay
// whole until the new ones are complete, a link stays a link and its target
// gets the bytes, and an existing file keeps its permission bits.
struct Replacement {
  std::string target;  // finalTarget of the path given
  std::string tmp;     // target + suffix
  int fd = -1;         // open for writing until commitReplace or abandonReplace
};

// Opens the temporary file, empty. It gets the existing file's permission
// bits at once (so a 0600 file's bytes never sit in a file others may read);
// a new file gets mode before the umask.
Result<Replacement> beginReplace(const std::string& path, mode_t mode = 0644,
                                 const std::string& suffix = ".tmp");
// Closes the temporary file and renames it over the target. With sync the
// bytes are flushed to disk first, so that not even a power cut can leave an
// empty file under the target's name. On an error the temporary file is gone
// and the target is as it was.
Error commitReplace(Replacement& r, bool sync = true);
// Closes and removes the temporary file; the target stays as it was.
void abandonReplace(Replacement& r);

// Writes data whole through beginReplace and commitReplace.
Error replaceFile(const std::string& path, std::string_view data, mode_t mode = 0644,
                  const std::string& suffix = ".tmp", bool sync = true);

// Saves old, what path held before an edit, as path + ".bak": beside the name
// given, also when that name is a link. A new backup gets the permission bits
// of the file it copies, so that a private file's copy is private too.
Error writeBackup(const std::string& path, std::string_view old);

// Creates path and its missing parents with 0755 (before the umask).
Error makeDirs(const std::string& path);

// Removes path and everything below it; errors ignored.
void removeAll(const std::string& path);
