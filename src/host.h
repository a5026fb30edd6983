// The one seam between the program and the machine it runs on. Everything the
// program asks of the system goes through the Host that host() returns: child
// processes, threads, the clock, sleeping, the environment, the system's
// folders and paths, and what the system does for us (its launchers, its
// alert, its Java). Tests install a fake with setHost().
//
// A Host has two halves:
//  - the machine: the calls the system answers directly. The real one is
//    host_posix.cpp on Linux and macOS, host_windows.cpp on Windows; tests
//    script a fake. The calls that only some systems answer natively (known
//    folders, the registry, the list of running processes, the shell's open,
//    an alert, the memory size) are here too; a system without one answers
//    "none".
//  - the system: which paths, which launchers, which Java and in what order.
//    Each system's rules are pure functions over the machine half
//    (LinuxSystem, DarwinSystem, WindowsSystem in host_systems.h), so the test binary checks
//    every system's rules on any machine through the fake.
// CMake picks the build's own system and machine; callers never know which.
// The environment is read nowhere but through env().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "mode.h"

struct ProcessResult {
  std::string output;   // what was captured, also when err is set
  int exitStatus = -1;  // -1 when it did not start or was killed by a signal
  Error err;            // absent when the program ran and exited with status 0
};

enum class Capture { StdoutOnly, StdoutAndStderr };

// Folders a system names for the user or for programs.
enum class KnownFolder {
  Home,            // the user's home folder
  RoamingAppData,  // Windows: %APPDATA%
  LocalAppData,    // Windows: %LOCALAPPDATA%
  ProgramFiles,    // Windows: %ProgramFiles%
};

// The registry's top-level keys the program may look in.
enum class RegistryRoot { CurrentUser, LocalMachine };

// A process running on the machine, as the system lists it.
struct RunningProcess {
  int64_t id = 0;
  std::string imagePath;    // the executable's full path; "" when the system does not say
  std::string commandLine;  // "" when the system does not say
};

// The system's names for itself in the state report, the log and the Java
// download.
struct HostNames {
  const char* stateOS;       // "darwin" / "linux": the state report's "os"
  const char* system;        // "darwin" / "linux": the log header's system
  const char* arch;          // "amd64" / "arm64": the log header's architecture
  const char* adoptiumOS;    // "mac" / "linux"
  const char* adoptiumArch;  // "x64" / "aarch64"
  const char* javaArchive;   // the Java download's kind, and its file's extension: "tar.gz" / "zip"
};

class Host {
 public:
  virtual ~Host() = default;

  // ---- The machine.

  // Runs program (looked up on the system's search path when it names no
  // folder) with args as literal words, in dir (empty: the current folder),
  // with an empty stdin. Only the standard streams reach the child; nothing
  // of it reaches our own terminal. Waits for it without a time limit.
  virtual ProcessResult run(const std::string& dir, const std::string& program,
                            const std::vector<std::string>& args, Capture capture) = 0;
  // Starts program detached (own session, output discarded) and does not
  // wait; false when it could not be started.
  virtual bool spawnDetached(const std::string& program, const std::vector<std::string>& args) = 0;

  // Starts fn on a thread of its own. When the system refuses one (a limit
  // on threads or memory reached) the error comes back instead, and the
  // caller decides what to do without it.
  virtual Result<std::thread> startThread(std::function<void()> fn) = 0;

  virtual std::chrono::system_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;

  // The environment variable name; "" when it is unset (or set empty).
  virtual std::string env(const std::string& name) = 0;

  // The folder the system names which; "" when it has none such or does
  // not know it.
  virtual std::string knownFolder(KnownFolder which) = 0;

  // Maps an absolute system path ("/Applications/Minecraft.app") to where it
  // lives; the real host returns it unchanged, tests put it under a root.
  virtual std::string systemPath(const std::string& absolute) = 0;

  // Every non-folder entry called name under root, at most maxDepth levels
  // down, folders' entries in byte order; links are never entered (root
  // itself included).
  virtual std::vector<std::string> findFiles(const std::string& root, const std::string& name,
                                             int maxDepth) = 0;

  // The registry's value name of key under root as text; nullopt when there
  // is none (or the system has no registry).
  virtual std::optional<std::string> registryValue(RegistryRoot root, const std::string& key,
                                                   const std::string& name) = 0;
  // The names of key's subkeys, in the registry's order; none when the key
  // is missing or the system has no registry.
  virtual std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key) = 0;

  // The running processes with their executables and command lines; an
  // error where the system cannot list them itself (its rules then ask a
  // program such as ps).
  virtual Result<std::vector<RunningProcess>> processes() = 0;
  // Asks the process id to close as its windows' close buttons would (each
  // of its top-level windows gets the close message); never forces it.
  // false when it has no window to ask, or the system has no such call.
  virtual bool askToClose(int64_t id) = 0;

  // Asks the desktop's shell to open target (a file, folder or address) as
  // a double click would; false when it did not, or the system has no such
  // call (its rules then run a program such as xdg-open).
  virtual bool shellOpen(const std::string& target) = 0;

  // The system's own critical alert with title and message; waits until it
  // is gone. false when it was not shown, or the system has no such call.
  virtual bool alert(const std::string& title, const std::string& message) = 0;

  // The machine's physical memory in bytes; 0 where the system has no call
  // for it (its rules then read /proc/meminfo or ask sysctl).
  virtual int64_t physicalMemory() = 0;

  // ---- The system: its rules, worked out over the machine half above.

  virtual const HostNames& names() = 0;
  // Keeps the allocator's footprint small (few arenas for our handful of
  // threads). Called first thing in main, before any other thread exists.
  virtual void tuneMemory() = 0;
  virtual std::string gameDir() = 0;       // the game directory
  virtual std::string userCacheDir() = 0;  // where applications keep their data
  virtual int64_t memoryGB() = 0;          // physical memory in whole GiB, rounded
  // Paths whose existence shows that a launcher is installed, in the order
  // they are tried (programs on the search path included once found).
  virtual std::vector<std::string> officialMarks(const std::string& gameDir) = 0;
  virtual std::vector<std::string> tlauncherMarks(const std::string& gameDir) = 0;
  virtual bool launcherRunning() = 0;  // the official launcher
  virtual void closeLauncher() = 0;
  virtual bool openLauncher(InstallMode mode) = 0;
  // Whether openLauncher knows where mode's launcher is; false when it
  // would look for it in vain, and the player starts it as usual.
  virtual bool launcherFound(InstallMode mode) = 0;
  // Whether the game runs from packDir (a Java whose command line names
  // it), holding its mods open where the system forbids replacing an open
  // file; false where that is never in the way or can't be told.
  virtual bool gameRunning(const std::string& packDir) = 0;
  virtual void openPath(const std::string& path) = 0;
  // false when the page certainly did not open (Linux: xdg-open missing or
  // failed); macOS does not look at open's outcome and always answers true.
  virtual bool openBrowser(const std::string& url) = 0;
  // The native critical alert titled "Ошибка установщика"; waits until it is
  // gone; failures ignored.
  virtual void showError(const std::string& message) = 0;
  // Java programs worth asking for their version, best first.
  virtual std::vector<std::string> javaCandidates(const std::string& gameDir,
                                                  const std::string& packID) = 0;
  // Where the downloaded runtime's java lies inside its unpacked folder.
  virtual std::string downloadedJavaExecutable(const std::string& packID) = 0;
};

// The host in use: the real one, or the fake a test installed.
Host& host();
// The build's own machine and system, whatever host() is; fakes hand it what
// they do not script.
Host& realHost();
// A new real host whose every pause is divided by divisor (the loopback
// build's tests, to run whole installs quickly); never destroyed.
Host& pacedRealHost(int divisor);
// Replaces the host for the rest of the process (tests); nullptr restores the
// real one. Not thread-safe: call before other threads use host().
void setHost(Host* h);

// Helpers over host() that are the same on every system.

// The installer's own folder, "<packID>-installer" in userCacheDir(); created
// when asked for.
std::string toolsDir(const std::string& packID);
// The run's log file in toolsDir().
std::string logPath(const std::string& packID);
// Runs program in dir (empty: our current folder) with an empty stdin;
// value is stdout and stderr together in the order written, also when err
// is set (could not start, non-zero exit or a signal).
Result<std::string> runHidden(const std::string& dir, const std::string& program,
                              const std::vector<std::string>& args);
bool officialInstalled(const std::string& gameDir);
bool tlauncherInstalled(const std::string& gameDir);
