// Stands in for Microsoft Edge in the Windows window's tests (wine cannot run
// Edge). It appends to the file BRISVALDINE_EDGE_RECORD names one line per
// argument ("arg WORD"), then, from the "--app=" address, the status of the
// page ("page N") and of the state report with the address's token
// ("state N"). Then, by BRISVALDINE_EDGE_THEN:
//   exit   ends at once, as Edge does when the player closes its window;
//   quit   asks the installer to quit ("quit N") as the page's close button
//          does, and waits; when it is still alive 3 s later (the installer
//          should have ended it) it writes "survived" and ends;
//   linger waits the same 3 s without asking (the test kills the installer,
//          whose end must end it).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The status code of method path on 127.0.0.1:port; 0 when nothing answered.
int request(int port, const std::string& method, const std::string& path,
            const std::string& token) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(u_short(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return 0;
  }
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!token.empty()) req += "X-Token: " + token + "\r\n";
  if (method == "POST") req += "Content-Length: 0\r\n";
  req += "\r\n";
  send(s, req.data(), int(req.size()), 0);
  std::string answer;
  char buf[4096];
  for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  closesocket(s);
  // "HTTP/1.1 200 OK"
  return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* recordPath = std::getenv("BRISVALDINE_EDGE_RECORD");
  const char* thenWord = std::getenv("BRISVALDINE_EDGE_THEN");
  std::string then = thenWord ? thenWord : "exit";
  FILE* record = recordPath ? std::fopen(recordPath, "ab") : nullptr;
  auto note = [record](const std::string& line) {
    if (record == nullptr) return;
    std::fprintf(record, "%s\n", line.c_str());
    std::fflush(record);
  };
  std::string url;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    note("arg " + a);
    if (a.rfind("--app=", 0) == 0) url = a.substr(6);
  }
  // http://127.0.0.1:PORT/#TOKEN
  const std::string prefix = "http://127.0.0.1:";
  int port = url.rfind(prefix, 0) == 0 ? std::atoi(url.c_str() + prefix.size()) : 0;
  size_t hash = url.find('#');
  std::string token = hash == std::string::npos ? "" : url.substr(hash + 1);
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  note("page " + std::to_string(request(port, "GET", "/", "")));
  note("state " + std::to_string(request(port, "GET", "/api/state", token)));
  if (then == "quit") note("quit " + std::to_string(request(port, "POST", "/api/quit", token)));
  if (then == "quit" || then == "linger") {
    Sleep(3000);
    note("survived");
  }
  return 0;
}
