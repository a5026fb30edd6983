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

// Opens path (UTF-8) as open(2) does with flags and mode, binary and not
// inherited by children on every system; -1 with errno set on failure.
int openFile(const std::string& path, int flags, int mode = 0644);

// Removes the file path; false (errno set) when it could not.
bool removeFile(const std::string& path);

// Creates the one folder path (0755 before the umask); true also when a
// folder or file is there already, false (errno set) otherwise.
bool makeDir(const std::string& path);
// Whether path is a folder (links followed) / a symbolic link itself.
bool isDir(const std::string& path);
bool isLink(const std::string& path);
// Creates or truncates path for writing with mode for a new file, never
// through a link at the name itself: -1 with errno set on failure.
int openNoFollow(const std::string& path, int mode);
// A symbolic link at path to target; false when it could not be made.
bool makeSymlink(const std::string& target, const std::string& path);

// The absolute path with every link resolved, or "" when path does not exist.
std::string realPath(const std::string& path);

Result<std::string> readFile(const std::string& path);

// Writes data whole to fd (retrying short writes and EINTR); path names the
// file in the error.
Error writeAll(int fd, std::string_view data, const std::string& path);

// Whether name is one plain element of a path: not empty, not "." or "..",
// and without "/", "\" or NUL; nor anything Windows refuses or reads as
// something else (":", "*?\"<>|", control characters, device names such as
// "CON" or "nul.txt", a trailing dot or blank), on every system. Names from
// the network (the manifest's mod files, id and versions, the mod list) must
// be before they are joined.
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

// A fresh folder only we can read, named "<prefix>-XXXXXX" in the system's
// temporary folder.
Result<std::string> makeTempDir(const std::string& prefix);

// Removes path and everything below it; errors ignored.
void removeAll(const std::string& path);
