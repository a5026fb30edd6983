// The process's one HTTP client (libcurl). Every request shares one DNS
// cache, one TLS session cache and one connection pool, so the four mod
// workers reuse each other's connections. Redirects are followed (at most
// nine in a row), TLS is verified against the system's store, proxies come
// from the environment as curl reads them, and every request carries the
// User-Agent its caller gives (the runs: "<id>-installer/<version>" of the
// manifest in force).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct HttpHead {
  long code = 0;
  std::string status;   // code and reason: "404 Not Found"
  int64_t length = -1;  // announced body length, -1 when none
};

// What every request of a run carries: its User-Agent and the idle guard's
// limit, how long a body may go without a byte before the transfer fails. The
// limit counts from the end of the final response's headers, never from a
// redirect's, and nothing limits connecting or waiting for the headers. It is
// checked about once a second, so it fires up to a second late.
struct HttpAgent {
  std::string userAgent;
  std::chrono::milliseconds idleLimit{60000};
};

struct HttpRequest {
  std::string url;
  HttpAgent agent;
  std::vector<std::string> headers;  // extra header lines, "Name: value"
  // Limit for the whole exchange (connecting, redirects, body); 0: none.
  std::chrono::milliseconds timeout{0};
  // Fail the transfer once agent.idleLimit passes without a byte of the body.
  bool idleGuard = true;
};

// Called once per request with the final response, as soon as its header
// block is complete (redirects and informational answers are not final), so
// a status is acted on even when no body byte ever follows.
using HttpHeadFn = std::function<Error(const HttpHead&)>;
// Called with each piece of the body as it arrives, straight from the
// transfer's one 64 KiB receive buffer.
using HttpDataFn = std::function<Error(std::string_view)>;

// Sends a GET. An error returned by onHead or onData stops the transfer and
// is returned as it is; otherwise the error is the client's (no connection,
// TLS, too many redirects, a body cut short or reset, the idle guard, the
// time-out).
Error httpGet(const HttpRequest& req, const HttpHeadFn& onHead, const HttpDataFn& onData);

// The standard reason phrase of a status code ("Not Found"), or "".
const char* httpReason(long code);
