// Helpers shared by the tests: scratch folders and the built program's path.
#pragma once

#include <string>

#include "error.h"

// A fresh, empty folder under the system's temporary folder, removed when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A step of a test's set-up that must work: throws (failing the test with the
// error's text) when it does not.
void must(const Error& err);

// Writes a file of the test's, with its folders (a set-up step that must work).
void touch(const std::string& path, const std::string& content = "");

// The program under test, built beside the test binary; the loopback build
// fetches NeoForge and Java from the fake site that BRISVALDINE_E2E_SITE names.
std::string installerBinary();
std::string e2eInstallerBinary();
std::string sourceDir();

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

struct ProgramRun {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// A program started with its standard output on a pipe, for a test that
// talks to it while it runs; killed and waited for when the object goes away.
class StartedProgram {
 public:
  // Starts program, without arguments, with exactly the environment env
  // ("NAME=value" each; on Windows also the system's own variables that no
  // program starts without, such as SystemRoot, where env does not set them),
  // stdin from the null device, stderr into the file errPath.
  StartedProgram(const std::string& program, const std::vector<std::string>& env,
                 const std::string& errPath);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool started() const;
  // Standard output from where the last read stopped up to and including
  // stop, or up to its end, or what came before it was silent for quiet.
  std::string read(char stop, std::chrono::milliseconds quiet);
  // Whether standard output has reached its end.
  bool closed() const;
  // The exit status once the program has ended within limit (128 + the
  // signal when one ended it, on POSIX), or -1 while it still runs.
  int waitExit(std::chrono::milliseconds limit);
  // Ends it at once and waits for it (no-op when it has ended).
  void kill();

 private:
  struct Impl;
  Impl* impl_;
};

// The environment "NAME=value" entries of ours, with env's changes: entries
// added or replaced, or (under the key "-NAME") removed.
std::vector<std::string> ourEnvironmentWith(const std::map<std::string, std::string>& env);

// Everything written to f so far (it is rewound first).
std::string readBack(FILE* f);

// False on Windows, which lacks what some tests check: symbolic links a
// user may make, permission bits, signals, fork.
bool onPosix();
// The system's words for a file opened for writing where a folder is.
std::string folderInTheWayWords();
// This system's name as the program's state report and log header give it,
// known apart from the program: "linux", "darwin", "windows".
std::string systemName();
// The machine's memory in kB as the system tells it (/proc/meminfo's
// MemTotal on Linux).
int64_t totalMemoryKB();
// Skips a test that needs what Windows lacks, naming it.
#define SKIP_WITHOUT_POSIX(what)                               \
  do {                                                         \
    if (!onPosix()) GTEST_SKIP() << "Windows has no " << what; \
  } while (0)

// A scratch user's folders in the environment of a run of the program, as
// this system names them: home dir/home, the user's data folder dir/data
// (the installer's folder in it), temporary files in dir/tmp, and a search
// path for programs that starts with dir/bin.
void addUserFolders(std::map<std::string, std::string>& env, const std::string& dir);

// Lines as a program's standard streams carry them on this system: "\n"
// ends a line on POSIX, the C runtime's text mode writes "\r\n" on Windows.
std::string consoleLines(const std::string& text);

// Runs program with args; env entries are added to (or, with an empty value
// under the key "-NAME", removed from) our own environment.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});
