#include "http.h"

#include <curl/curl.h>
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include "http_system.h"

namespace {

using Clock = std::chrono::steady_clock;

// The share handle and the locks curl asks for, one per kind of shared data.
struct Client {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];  // each guards the curl data of its kind

  Client() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockFn);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockFn);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }

  static void lockFn(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Client*>(self)->locks[data].lock();
  }
  static void unlockFn(CURL*, curl_lock_data data, void* self) {
    static_cast<Client*>(self)->locks[data].unlock();
  }
};

// Lives until the process ends: the share handle must outlast every easy
// handle, and worker threads may still be finishing at exit.
Client& client() {
  static Client* c = new Client;
  return *c;
}

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One response's header block as it arrives. curl passes every block to the
// header callback: informational ones (1xx), each redirect it follows, the
// final response, and a chunked body's trailers.
struct HeaderBlock {
  long code = 0;
  std::string reason;  // from the status line; HTTP/2 sends none
  int64_t length = -1;
  bool chunked = false;
  bool location = false;  // a Location with a value: curl follows a 3xx that has one

  // Whether curl goes on to another response after this block: an
  // informational answer, or a redirect it follows (the tenth in a row
  // ends the transfer with curl's own error instead).
  bool leadsOn() const {
    return (code >= 100 && code < 200) || (code >= 300 && code < 400 && location);
  }
};

struct Transfer {
  CURL* h = nullptr;
  const HttpHeadFn* onHead = nullptr;
  const HttpDataFn* onData = nullptr;
  Error own;  // the caller's error that stopped the transfer
  bool headDone = false;
  HeaderBlock block;  // the latest one
  bool guardOn = false;
  bool guardFired = false;
  Clock::time_point lastByte;
  std::chrono::milliseconds idleLimit{0};

  bool head() {
    headDone = true;
    HttpHead hd;
    hd.code = block.code;
    if (hd.code == 0) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hd.code);
    hd.length = block.chunked ? -1 : block.length;
    std::string r = block.reason.empty() ? httpReason(hd.code) : block.reason;
    hd.status = std::to_string(hd.code);
    if (!r.empty()) hd.status += " " + r;
    own = (*onHead)(hd);
    return !own;
  }
};

size_t headerCb(char* data, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (t->headDone) return size * n;  // trailers
  HeaderBlock& b = t->block;
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 404 Not Found", "HTTP/2 200".
    b = HeaderBlock();
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      size_t sp2 = rest.find(' ');
      std::string_view digits = rest.substr(0, sp2);
      std::from_chars(digits.data(), digits.data() + digits.size(), b.code);
      if (sp2 != std::string_view::npos) b.reason = std::string(rest.substr(sp2 + 1));
    }
  } else if (startsWithFold(line, "content-length:")) {
    std::string_view v = trimBlanks(line.substr(15));
    int64_t len = -1;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
    if (ec == std::errc() && end == v.data() + v.size() && len >= 0) b.length = len;
  } else if (startsWithFold(line, "transfer-encoding:")) {
    std::string lower(trimBlanks(line.substr(18)));
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("chunked") != std::string::npos) b.chunked = true;
  } else if (startsWithFold(line, "location:")) {
    if (!trimBlanks(line.substr(9)).empty()) b.location = true;
  } else if (line.empty() && !b.leadsOn()) {
    // The final response's headers are complete: its status is known now,
    // whatever the body does next, and from here on the body must keep
    // coming. Nothing limits the wait for these headers.
    t->guardOn = true;
    t->lastByte = Clock::now();
    if (!t->head()) return 0;
  }
  return size * n;
}

size_t writeCb(char* data, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  if (!t->headDone && !t->head()) return 0;
  t->lastByte = Clock::now();
  t->own = (*t->onData)(std::string_view(data, size * n));
  return t->own ? 0 : size * n;
}

int progressCb(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(ud);
  if (t->guardOn && Clock::now() - t->lastByte > t->idleLimit) {
    t->guardFired = true;
    return 1;
  }
  return 0;
}

}  // namespace

Error httpGet(const HttpRequest& req, const HttpHeadFn& onHead, const HttpDataFn& onData) {
  Client& c = client();
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return Error::make("не удалось создать HTTP-запрос");
  Transfer t;
  t.h = h.get();
  t.onHead = &onHead;
  t.onData = &onData;
  char errbuf[CURL_ERROR_SIZE] = {0};
  t.idleLimit = req.agent.idleLimit;

  curl_slist* hdrs = nullptr;
  for (const auto& line : req.headers) hdrs = curl_slist_append(hdrs, line.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> hdrsOwner(hdrs, curl_slist_free_all);

  CURL* e = h.get();
  curl_easy_setopt(e, CURLOPT_SHARE, c.share);
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 9L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, req.agent.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is no response of ours.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, headerCb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeCb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (req.idleGuard) {
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progressCb);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  }
  useSystemTrust(e);
  if (req.timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(req.timeout.count()));

  CURLcode rc = curl_easy_perform(e);
  if (t.own) return t.own;
  if (t.guardFired) {
    return errorf("{}: сервер не присылает данных {} с", req.url,
                  req.agent.idleLimit.count() / 1000);
  }
  if (rc != CURLE_OK) {
    return Error::make(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  }
  if (!t.headDone && !t.head()) return t.own;
  return {};
}

const char* httpReason(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
  }
  return "";
}
