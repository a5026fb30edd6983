// Small text helpers shared by the units: trimming, lines, tails of program
// output, and UTF-8 decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// White space (" \t\n\v\f\r") trimmed at both ends.
std::string_view trimSpace(std::string_view s);
// s split at "\n" (a final "\n" leaves an empty last line).
std::vector<std::string_view> splitLines(std::string_view s);
// The last line of text, white space trimmed ("" for "").
std::string lastLine(std::string_view text);
// The last n bytes of text (the whole text when it is shorter).
std::string tail(std::string_view text, size_t n);

// Decodes the UTF-8 character at s[i] into cp; returns its length, or 0 when
// the bytes there are not a valid, shortest-form sequence of a scalar value.
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp);
// The length of the longest start of s that does not end inside a UTF-8
// sequence: what a reader of a stream in pieces can hand on, keeping the
// rest for the next piece. Bytes that are no sequence's are handed on.
size_t wholeUtf8Length(std::string_view s);

// bytes in standard base64 ("+/", "=" padding, no line breaks).
std::string base64(std::string_view bytes);
// Whether a and b hold the same bytes, in a time that depends only on their
// lengths: for comparing secrets.
bool equalConstantTime(std::string_view a, std::string_view b);
