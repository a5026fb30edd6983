// The window on Windows: the page in Microsoft Edge's app mode, a window of
// its own with the installer's own Edge profile. Edge runs in a job object
// that ends everything in it once the job's last handle, ours, closes: when
// the installer ends, so does the Edge it started, and closeWindow ends the
// job at once. Edge's process ending is the window closing. Without Edge
// openWindow answers false and the page opens in the default browser.
#include <windows.h>

#include <mutex>

#include "edge.h"
#include "host.h"
#include "log.h"
#include "window.h"
#include "winutil.h"

namespace {

std::mutex windowMu;
HANDLE edgeJob = nullptr;  // guarded by windowMu; the job while Edge runs

// A job that kills what is in it when its last handle closes.
HANDLE killOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Starts program suspended, puts it in job, lets it run; its process handle,
// or nullptr with the error in err.
HANDLE startInJob(HANDLE job, const std::string& program, const std::vector<std::string>& args,
                  Error& err) {
  std::wstring line = commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi)) {
    err = winError("exec", program, GetLastError());
    return nullptr;
  }
  if (!AssignProcessToJobObject(job, pi.hProcess)) {
    err = winError("job", program, GetLastError());
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return nullptr;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

// Edge sets the window's title from the page's own.
bool openWindow(const std::string&, const std::string& url, const std::string& packID) {
  std::string edge = findEdge(host());
  if (edge.empty()) return false;
  HANDLE job = killOnCloseJob();
  if (job == nullptr) {
    logf("окно: Edge не запущен: {}", winError("job", edge, GetLastError()).text());
    return false;
  }
  Error err;
  HANDLE process = startInJob(job, edge, edgeArgs(url, toolsDir(packID)), err);
  if (process == nullptr) {
    logf("окно: Edge не запущен: {}", err.text());
    CloseHandle(job);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(windowMu);
    edgeJob = job;
  }
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  // Cleared before the job closes, so a late closeWindow cannot end a job
  // that is gone; closing it ends whatever Edge left running.
  {
    std::lock_guard<std::mutex> lock(windowMu);
    edgeJob = nullptr;
  }
  CloseHandle(job);
  return true;
}

void closeWindow() {
  std::lock_guard<std::mutex> lock(windowMu);
  if (edgeJob != nullptr) TerminateJobObject(edgeJob, 0);
}
