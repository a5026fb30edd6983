// What the test server does to its own connections behind cpp-httplib's back
// (it hands neither handlers nor its owner the sockets): each finds this
// process's connected IPv4 sockets by their ports (remotePort -1: any peer).
// One file per system: testsupport_sockets_posix.cpp, _windows.cpp.
#pragma once

#include <string>

// A zero linger on each: closing it then sends a reset instead of a FIN.
void resetOnClose(int localPort, int remotePort);
// A reset now, before cpp-httplib's own shutdown could send a FIN first; the
// socket stays cpp-httplib's to close.
void resetNow(int localPort, int remotePort);
// Shuts down every connection to localPort, so that idle keep-alive
// connections do not hold the server's threads at its stop.
void shutDownConnections(int localPort);

// Sends request's bytes as they are to 127.0.0.1:port and reads the answer
// until it holds until, the peer closes, or 3 s pass without a byte; what
// came back. For requests an HTTP client library would not make.
std::string rawExchange(int port, const std::string& request, const std::string& until);
