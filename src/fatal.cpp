#include "fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"
#include "text.h"

namespace {

// Whether a character shows as itself: letters, marks, digits, punctuation,
// symbols and the ASCII blank. Controls, format characters, other blanks,
// line and paragraph separators, private use and non-characters do not.
bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0)) return false;
  if (c == 0xAD || c == 0x061C || c == 0x180E) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x1680 || c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if (c >= 0xE0000 && c <= 0xE0FFF) return false;  // tags and variation selectors
  if (c >= 0xF0000) return false;
  return true;
}

}  // namespace

std::string quoteAlertText(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t len = decodeUtf8(s, i, cp);
    if (len == 0) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
      i++;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          out += "\\x";
          out += hex[cp >> 4];
          out += hex[cp & 0xF];
        } else {
          int digits = cp < 0x10000 ? 4 : 8;
          out += digits == 4 ? "\\u" : "\\U";
          for (int k = digits - 1; k >= 0; k--) out += hex[(cp >> (4 * k)) & 0xF];
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

void fatal(const std::string& message) {
  fprintf(stderr, "%s\n", message.c_str());
  fflush(stderr);
  showError(message);
  std::exit(1);
}
