#include "jsonio.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "text.h"

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  char32_t cp;
  return decodeUtf8(s, i, cp);
}

void writeString(std::string& out, std::string_view s, const JsonStyle& st) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || (st.escapeHtml && (c == '<' || c == '>' || c == '&'))) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += char(c);
          }
      }
      i++;
      continue;
    }
    size_t len = utf8Length(s, i);
    if (len == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    std::string_view seq = s.substr(i, len);
    if (seq == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += len;
  }
  out += '"';
}

void newline(std::string& out, const JsonStyle& st, int depth) {
  if (st.indent <= 0) return;
  out += '\n';
  out.append(size_t(st.indent * depth), ' ');
}

void writeValue(std::string& out, const Json& v, const JsonStyle& st, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); return;
    case Json::value_t::number_float: out += formatJsonNumber(v.get<double>()); return;
    case Json::value_t::string: writeString(out, v.get_ref<const std::string&>(), st); return;
    case Json::value_t::binary: out += "null"; return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(out, st, depth + 1);
        writeValue(out, e, st, depth + 1);
      }
      newline(out, st, depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      std::vector<std::pair<const std::string*, const Json*>> members;
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
      if (st.sortKeys) {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return *a.first < *b.first; });
      }
      out += '{';
      bool first = true;
      for (const auto& [key, val] : members) {
        if (!first) out += ',';
        first = false;
        newline(out, st, depth + 1);
        writeString(out, *key, st);
        out += st.indent > 0 ? ": " : ":";
        writeValue(out, *val, st, depth + 1);
      }
      newline(out, st, depth);
      out += '}';
      return;
    }
  }
}

// The value of the four hex digits at s[i], or -1.
long hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (size_t k = i; k < i + 4; k++) {
    char c = s[k];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(long u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(long u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The JSON grammar allows any \u escape, but the parser refuses a surrogate
// that is not half of a pair (a name cut inside an emoji leaves one). Such an
// escape is rewritten as \ufffd, which is what lenient decoders read it as;
// the text keeps its length, so the parser's positions stay true. Gives text
// itself when nothing needs rewriting, else the rewritten copy in storage.
std::string_view withLoneSurrogatesReplaced(std::string_view text, std::string& storage) {
  bool copied = false;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      i++;  // a one-letter escape, "\\" and "\"" included
      continue;
    }
    long u = hex4(text, i + 2);
    if (u < 0) {
      i++;  // malformed: the parser says so
      continue;
    }
    if (isHigh(u) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        isLow(hex4(text, i + 8))) {
      i += 11;  // a pair
      continue;
    }
    if (isHigh(u) || isLow(u)) {
      if (!copied) {
        storage.assign(text);
        copied = true;
      }
      storage.replace(i + 2, 4, "fffd");
    }
    i += 5;
  }
  return copied ? std::string_view(storage) : text;
}

}  // namespace

std::string formatJsonNumber(double d) {
  if (!std::isfinite(d)) return "null";
  // fmt gives the shortest round-trip digits (std::to_chars of a double is
  // missing from macOS's C++ library before macOS 13.3); they are laid out
  // here as JavaScript prints numbers: fixed from 1e-6 up to below 1e21,
  // "1.5e-7" and "1e+21" outside.
  std::string shortest = fmt::format("{}", d);
  std::string sign;
  std::string_view s = shortest;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.remove_prefix(1);
  }
  // The significant digits, and where the decimal point goes among them.
  int exponent = 0;
  if (size_t e = s.find('e'); e != std::string_view::npos) {
    exponent = std::stoi(std::string(s.substr(e + 1)));
    s = s.substr(0, e);
  }
  std::string digits;
  size_t dot = s.find('.');
  int point = int(dot == std::string_view::npos ? s.size() : dot) + exponent;
  for (char c : s) {
    if (c != '.') digits += c;
  }
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return sign + "0";
  digits.erase(0, lead);
  point -= int(lead);
  digits.erase(digits.find_last_not_of('0') + 1);
  int n = int(digits.size());

  double a = std::fabs(d);
  if (a < 1e-6 || a >= 1e21) {
    int exp10 = point - 1;
    std::string out = sign + digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    return out + (exp10 < 0 ? "e-" : "e+") + std::to_string(std::abs(exp10));
  }
  if (point <= 0) return sign + "0." + std::string(size_t(-point), '0') + digits;
  // A whole number is its shortest digits padded with zeros, as JavaScript
  // and the launchers write it: from 2^53 on that is not the double's exact
  // value (1234567890123456789 reads as ...768 and is written ...800).
  if (point >= n) return sign + digits + std::string(size_t(point - n), '0');
  return sign + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
}

std::string writeJson(const Json& value, const JsonStyle& style) {
  std::string out;
  writeValue(out, value, style, 0);
  if (style.finalNewline) out += '\n';
  return out;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t len = utf8Length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i++;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

Result<Json> parseJson(std::string_view text) {
  std::string storage;
  text = withLoneSurrogatesReplaced(text, storage);
  try {
    return {Json::parse(text.begin(), text.end()), Error()};
  } catch (const Json::exception& e) {
    return {Json(), Error::make(e.what())};
  }
}

Result<Json> parseFirstJsonValue(std::string_view text) {
  // The stream form of the parser stops after the first complete value.
  std::string storage;
  std::istringstream in{std::string(withLoneSurrogatesReplaced(text, storage))};
  Json value;
  try {
    in >> value;
  } catch (const Json::exception& e) {
    return {Json(), Error::make(e.what())};
  }
  return {std::move(value), Error()};
}
