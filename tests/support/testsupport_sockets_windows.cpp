// The test server's connections on Windows: a SOCKET is a handle, and
// handles are small multiples of four, so the process's sockets are found by
// asking each candidate value for its addresses.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "testsupport_sockets.h"

namespace {

// The highest handle value tried: far above what a test process opens.
constexpr uintptr_t kLastHandle = 1 << 16;

std::vector<SOCKET> findSockets(int localPort, int remotePort) {
  std::vector<SOCKET> found;
  for (uintptr_t h = 4; h <= kLastHandle; h += 4) {
    SOCKET s = SOCKET(h);
    sockaddr_storage a{}, b{};
    int la = sizeof a, lb = sizeof b;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &la) != 0) continue;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&b), &lb) != 0) continue;
    if (a.ss_family != AF_INET || b.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port) == localPort &&
        (remotePort < 0 || ntohs(reinterpret_cast<sockaddr_in*>(&b)->sin_port) == remotePort)) {
      found.push_back(s);
      // One connection has one socket on the server's side: stop there, as
      // each probe is a trip to wine's server, and the scan to the last
      // handle would hold the reset back past the client's idle guard.
      if (remotePort >= 0) break;
    }
  }
  return found;
}

void zeroLinger(SOCKET s) {
  linger lg{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
}

}  // namespace

void resetOnClose(int localPort, int remotePort) {
  for (SOCKET s : findSockets(localPort, remotePort)) zeroLinger(s);
}

// Winsock cannot dissolve a connection in place: the reset comes when
// cpp-httplib closes the socket (after its own shutdown, so the client may see
// the end of the stream first).
void resetNow(int localPort, int remotePort) {
  resetOnClose(localPort, remotePort);
}

void shutDownConnections(int localPort) {
  for (SOCKET s : findSockets(localPort, -1)) shutdown(s, SD_BOTH);
}

std::string rawExchange(int port, const std::string& request, const std::string& until) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return "";
  std::string got;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      DWORD timeout = 3000;
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
      if (send(s, request.data(), int(request.size()), 0) == int(request.size())) {
        char buf[1024];
        while (got.find(until) == std::string::npos) {
          int n = recv(s, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, size_t(n));
        }
      }
    }
    closesocket(s);
  }
  WSACleanup();
  return got;
}
