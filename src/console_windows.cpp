// The command-line mode's console on Windows. The program is a window program
// (no console window opens when a player starts it), so the command line's
// lines need the console of the process that started it: the parent's
// console, attached for each standard output the parent did not hand over.
// A file or pipe the parent gave stays as it is and gets the program's UTF-8
// bytes. What goes to a console goes through a pipe of our own to a task that
// writes it as UTF-16 (WriteConsoleW): Russian then shows right whatever the
// console's code page, and the console, which is the parent's too, is left
// as it was. (The C runtime's own console writes decode the bytes in its
// locale, which is never UTF-8.)
#include "console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text.h"
#include "winutil.h"

namespace {

struct Relay {
  HANDLE console = INVALID_HANDLE_VALUE;  // the console's output ("CONOUT$")
  HANDLE pipeRead = nullptr;              // what the streams write, read by the task
  HANDLE task = nullptr;
  FILE* streams[2] = {nullptr, nullptr};  // the streams that write to the pipe
};

Relay relay;

bool handedOver(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Whether the stream writes to a console, as the C runtime holds it.
bool isConsole(FILE* stream) {
  int fd = _fileno(stream);
  if (fd < 0) return false;
  intptr_t h = _get_osfhandle(fd);
  DWORD mode = 0;
  return h != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode) != 0;
}

void writeConsole(const std::string& utf8) {
  std::wstring text = widen(utf8);
  const wchar_t* p = text.data();
  DWORD left = static_cast<DWORD>(text.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(relay.console, p, left, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

DWORD WINAPI relayTask(void*) {
  std::string pending;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(relay.pipeRead, buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    size_t whole = wholeUtf8Length(pending);
    writeConsole(pending.substr(0, whole));
    pending.erase(0, whole);
  }
  writeConsole(pending);  // a cut sequence at the very end shows as U+FFFD
  return 0;
}

// At exit: the streams give up the pipe, and the task writes the rest. A
// console that takes nothing (its text being selected, say) costs the last
// lines after a while rather than the exit.
void finishRelay() {
  for (FILE* s : relay.streams) {
    if (!s) continue;
    fflush(s);
    _close(_fileno(s));
  }
  WaitForSingleObject(relay.task, 10000);
}

// Points stream, whose descriptor is target (1 or 2), at fd (the pipe's
// writing end).
bool redirect(FILE* stream, int target, int fd) {
  fflush(stream);
  if (_dup2(fd, target) != 0) return false;
  // A window program started without handles has streams without a
  // descriptor (-2), which the C runtime's freopen refuses (wine's does):
  // the stream gets its usual one by hand.
  if (_fileno(stream) != target) stream->_file = target;
  return true;
}

}  // namespace

void useParentConsole() {
  bool out = handedOver(STD_OUTPUT_HANDLE), err = handedOver(STD_ERROR_HANDLE);
  // Started from a console with something not redirected: the lines go to
  // it. With no console to attach to (started from the desktop) they go
  // nowhere, as a window program's do.
  // (A program that has a console already is refused with "access denied":
  // wine hands a window program its parent's console so.)
  bool attached = (!out || !err) &&
                  (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED);
  bool outToConsole = out ? isConsole(stdout) : attached;
  bool errToConsole = err ? isConsole(stderr) : attached;
  if (!outToConsole && !errToConsole) return;
  // The console is written by name, which needs it to be ours: one the
  // parent handed over is the parent's.
  if (!attached) (void)AttachConsole(ATTACH_PARENT_PROCESS);  // refused where it is ours already

  relay.console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE pipeWrite = nullptr;
  if (relay.console == INVALID_HANDLE_VALUE ||
      !CreatePipe(&relay.pipeRead, &pipeWrite, nullptr, 65536)) {
    return;  // the streams stay as they were (one without a handle writes nowhere)
  }
  relay.task = CreateThread(nullptr, 0, relayTask, nullptr, 0, nullptr);
  // Text mode, as a console program's streams: lines end in CR LF.
  int fd = relay.task ? _open_osfhandle(reinterpret_cast<intptr_t>(pipeWrite), _O_TEXT) : -1;
  if (fd < 0) {
    // The streams stay as they are; the task, if any, sees the pipe close.
    CloseHandle(pipeWrite);
    return;
  }
  // Both streams share the one pipe: their lines keep their order.
  int i = 0;
  if (outToConsole && redirect(stdout, 1, fd)) relay.streams[i++] = stdout;
  if (errToConsole && redirect(stderr, 2, fd)) relay.streams[i++] = stderr;
  _close(fd);  // the streams hold their own copies; with none, the task ends
  if (i > 0) std::atexit(finishRelay);
}
