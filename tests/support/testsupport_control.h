// What the control server's tests share: its routes, the type of its text
// answers and the token header.
#pragma once

#include <httplib.h>

#include <string>

inline const char* const apiPaths[] = {
    "/api/state",         "/api/install",  "/api/progress", "/api/close-launcher",
    "/api/open-launcher", "/api/open-log", "/api/quit"};
inline constexpr char kTextType[] = "text/plain; charset=utf-8";

inline httplib::Headers tokenHeader(const std::string& token) {
  return {{"X-Token", token}};
}

// A second token of the same length that differs in its last digit only.
inline std::string nearMiss(std::string token) {
  token.back() = token.back() == '0' ? '1' : '0';
  return token;
}
