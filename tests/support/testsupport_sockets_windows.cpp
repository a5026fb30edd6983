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
