// Verified downloads: every file the installer fetches comes through here.
// Up to four attempts; each writes target + ".part" and only a complete body,
// checked against the expected SHA-1 when one is given, replaces the target.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "error.h"
#include "http.h"

// (bytes received in the current attempt, announced length or -1). Called on
// the downloading task after each read that delivered data, and with (0, 0)
// before every retry.
using ProgressFn = std::function<void(int64_t received, int64_t total)>;

// The ".part" lies beside the file target finally names (a link's target
// gets the bytes and the link stays), and takes its place through the one
// replace of fsutil: an existing file keeps its permission bits, and there is
// a file under the name at every moment.
Error download(const HttpAgent& agent, const std::string& url, const std::string& target,
               const std::string& sha1, const ProgressFn& progress);
// One attempt; only download() calls it.
Error downloadOnce(const HttpAgent& agent, const std::string& url, const std::string& target,
                   const std::string& sha1, const ProgressFn& progress);
