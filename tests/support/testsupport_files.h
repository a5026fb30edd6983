// The tests' own steps on files that POSIX and Windows spell differently:
// permission bits, the umask, a file's time, a folder with a mode, a second
// name for a file, the kind of a folder's entries. Each has a twin for either
// system (testsupport_files_posix.cpp, testsupport_files_windows.cpp), so
// that one test runs on both.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The permission bits of path itself, a link not followed; 0 when it can't be
// read. Windows' C runtime reports 0666 (0444 read-only) and 0111 for programs.
mode_t fileMode(const std::string& path);
// Sets path's permission bits; false when it could not. Windows keeps only
// the owner's write bit (read-only or not).
bool setFileMode(const std::string& path, mode_t mode);
// Sets the process's umask; the old one comes back.
mode_t setUmask(mode_t mask);
// Sets the modification time of path (its access time too); false when it
// could not.
bool setFileTime(const std::string& path, std::chrono::system_clock::time_point t);
// Makes the one folder path with mode (before the umask; Windows has no
// bits); false when it could not, also when something is there already.
bool makeFolder(const std::string& path, mode_t mode = 0755);
// A second name path for the file existing (a hard link); false when it could
// not be made.
bool makeHardLink(const std::string& existing, const std::string& path);
// Sets or clears path's immutable flag; false where that can't be done (not
// root, a file system without the flag, Windows).
bool setImmutable(const std::string& path, bool on);
// The names in folder dir, in the folder's own order, a folder's with "/"
// after it ("." and ".." left out; a link is no folder); empty when it can't
// be read.
std::vector<std::string> folderEntries(const std::string& dir);
