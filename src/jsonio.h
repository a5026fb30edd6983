// The one JSON writer of the program, plus the lenient reader for files that
// belong to the player. Values are nlohmann::ordered_json so that a record can
// keep its declared key order; files written back sort their keys instead.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "error.h"

using Json = nlohmann::ordered_json;

struct JsonStyle {
  int indent = 0;             // blanks per level; 0 writes everything on one line
  bool sortKeys = false;      // object members in ascending byte order of their keys
  bool escapeHtml = false;    // "<", ">" and "&" as \u003c, \u003e and \u0026
  bool finalNewline = false;  // a line feed after the closing brace
};

// Numbers are written in the shortest form that reads back to the same double
// (3 stays 3, 37.5 stays 37.5, 1e21 becomes 1e+21); text as UTF-8 with only
// what JSON requires escaped (and U+2028/U+2029, which break JavaScript).
std::string writeJson(const Json& value, const JsonStyle& style = {});

// The shortest round-trip decimal form of a double, as writeJson prints it.
std::string formatJsonNumber(double d);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD, so a
// player's file with one bad byte is still read as the JSON it is.
std::string sanitizeUtf8(std::string_view bytes);

// Both readers take every document the JSON grammar allows: a \u escape of a
// lone surrogate (a name cut inside an emoji) reads as U+FFFD.
// Parses the whole text as one JSON value (white space around it allowed).
Result<Json> parseJson(std::string_view text);
// Parses the first JSON value in text and ignores whatever follows it.
Result<Json> parseFirstJsonValue(std::string_view text);
