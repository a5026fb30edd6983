// Lower-case hex text of bytes and of their SHA-1 / SHA-256 digests: the form
// in which every checksum is compared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string hexText(const unsigned char* bytes, size_t n);
std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
