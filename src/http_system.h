// What the HTTP client takes from the system it runs on: which certificates
// it trusts and, on Windows, the proxy. One file per system
// (http_openssl.cpp, http_windows.cpp); the build picks it.
#pragma once

#include <curl/curl.h>

// Sets a new transfer's certificate trust (and the system's proxy where the
// environment names none).
void useSystemTrust(CURL* e);
