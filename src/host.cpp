#include "host.h"

#include "config.h"

#include <thread>

namespace {

Host realHost;
Host* current = &realHost;

}  // namespace

Host& host() { return *current; }
void setHost(Host* h) { current = h ? h : &realHost; }

Result<std::thread> Host::startThread(std::function<void()> fn) {
  try {
    return {std::thread(std::move(fn)), Error()};
  } catch (const std::exception& e) {  // std::system_error, or std::bad_alloc for its state
    return {std::thread(), errorf("поток не запустился: {}", e.what())};
  }
}

std::chrono::system_clock::time_point Host::now() { return std::chrono::system_clock::now(); }

void Host::sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d / pauseDivisor()); }

std::string Host::systemPath(const std::string& absolute) { return absolute; }
