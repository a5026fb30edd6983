// The test server's connections on POSIX systems: found through
// /proc/self/fd (Linux; elsewhere none are found).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "testsupport_sockets.h"

namespace {

// Server-side connection sockets, found by their ports (remotePort -1: any
// peer). cpp-httplib hands neither handlers nor its owner the sockets; a
// reset needs SO_LINGER set on one before it is closed, and a quick stop
// needs the idle keep-alive connections shut down.
std::vector<int> findSockets(int localPort, int remotePort) {
  std::vector<int> found;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    int fd = atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0) continue;
    if (a.ss_family != AF_INET || b.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port) == localPort &&
        (remotePort < 0 || ntohs(reinterpret_cast<sockaddr_in*>(&b)->sin_port) == remotePort)) {
      found.push_back(fd);
    }
  }
  closedir(d);
  return found;
}

}  // namespace

void resetOnClose(int localPort, int remotePort) {
  for (int fd : findSockets(localPort, remotePort)) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
}

void resetNow(int localPort, int remotePort) {
  // Dissolving the connection (connect to AF_UNSPEC) with a zero linger
  // sends the reset now; the descriptor stays cpp-httplib's.
  for (int fd : findSockets(localPort, remotePort)) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    connect(fd, &unspec, sizeof unspec);
  }
}

void shutDownConnections(int localPort) {
  for (int fd : findSockets(localPort, -1)) shutdown(fd, SHUT_RDWR);
}

std::string rawExchange(int port, const std::string& request, const std::string& until) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
      char buf[1024];
      while (got.find(until) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
    }
  }
  close(fd);
  return got;
}
