/*
 * Byte-level text helpers that treat strings as UTF-8 without consulting any locale. The strict
 * decoder decode_one underlies validation, lossy repair and Unicode-space trimming. decode_back
 * reuses it to step backward from the end of a string. The other helpers (ASCII case, splitting,
 * replacement, version parts and percent coding) work on raw bytes.
 */
#include "core/strings.h"

#include <limits>

namespace ornel {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when ill-formed.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte sets the length and the payload bits. min is the smallest code point that needs
  // that length, so overlong forms such as C0 80 are refused at the final check.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1Fu;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0Fu;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07u;
    min = 0x10000;
  } else {
    // A lone continuation byte (10xxxxxx), or a byte from F8 up, cannot start a sequence.
    return 0;
  }
  // A sequence cut short by the end of the string is ill-formed; it is not read partially.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Surrogates D800..DFFF and values above 10FFFF are refused. Example: E2 82 AC builds 0x20AC
  // with len 3, which is at least min 0x800, so it is accepted.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Length of the code point that ends at `end` (exclusive), or 0.
std::size_t decode_back(std::string_view s, std::size_t end, char32_t& out) {
  // Steps back over up to three continuation bytes to a lead byte, then decodes forward. The
  // sequence must end exactly at `end`; otherwise, or after four continuation bytes, the result is
  // 0.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const auto b = static_cast<unsigned char>(s[end - len]);
    if ((b & 0xC0) != 0x80) {
      return decode_one(s, end - len, out) == len ? len : 0;
    }
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const std::size_t n = decode_one(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const std::size_t n = decode_one(bytes, i, c);
    if (n == 0) {
      // Each bad byte becomes one U+FFFD and decoding resumes at the next byte. Example: a
      // truncated E2 82 at the end gives two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  // The set covers tab through carriage return, space, NEL, no-break space and the Unicode space
  // separators; zero-width space 200B is not included.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const std::size_t n = decode_one(text, begin, c);
    // Trimming stops at the first ill-formed byte, so it never reaches past invalid text; the
    // backward loop below does the same.
    if (n == 0 || !is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    char32_t c = 0;
    const std::size_t n = decode_back(text, end, c);
    if (n == 0 || !is_unicode_space(c)) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

// Only A..Z change. Every byte of a multi-byte UTF-8 sequence is above 0x7F, so those bytes pass
// through untouched.
std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, so the text is returned unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Scanning resumes after the replaced match, so matches never overlap and `to` is never
    // searched. Example: replacing "aa" in "aaa" with "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// There is always at least one part: "" gives {""} and "a:" gives {"a", ""}. The views point into
// `text`.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(sep, pos);
    if (hit == std::string_view::npos) {
      parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
  return parts;
}

std::optional<std::string> first_nonempty_line(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Handles both "\n" and "\r\n" endings. Lines of only white space are skipped, and the
    // returned line is trimmed.
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty()) return std::string(trimmed);
    pos = next;
  }
  return std::nullopt;
}

std::optional<std::expected<std::uint64_t, std::string>> VersionParts::next() {
  if (m_done) return std::nullopt;
  std::string_view part;
  // Parts are split at each "." and an error does not end the sequence. Example: "1..2" gives 1,
  // then the empty-string error, then 2. After the last part, which has no dot, m_done makes the
  // next call return none.
  const std::size_t dot = m_rest.find('.');
  if (dot == std::string_view::npos) {
    part = m_rest;
    m_done = true;
  } else {
    part = m_rest.substr(0, dot);
    m_rest.remove_prefix(dot + 1);
  }
  std::string_view digits = part;
  // One leading "+" is allowed, as in "+3". A lone "+" gives the invalid-digit error, not the
  // empty-string one.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) {
    return std::unexpected(std::string(part.empty() ? "cannot parse integer from empty string"
                                                    : "invalid digit found in string"));
  }
  std::uint64_t value = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::unexpected(std::string("invalid digit found in string"));
    const auto d = static_cast<std::uint64_t>(ch - '0');
    // Tests value * 10 + d <= max before computing it. Example: value 1844674407370955161 passes
    // with d 5 (the result is exactly max) and fails with d 6.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      return std::unexpected(std::string("number too large to fit in target type"));
    }
    value = value * 10 + d;
  }
  return value;
}

std::optional<std::expected<std::uint64_t, std::string>> parse_next_uint(VersionParts& parts) {
  return parts.next();
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size ensures both hex digits exist. A "%" without two hex digits after it is copied
    // literally, so "100%" and "%zz" pass through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Only RFC 3986 unreserved characters are kept. Every other byte, including each byte of a
// multi-byte character, becomes %XX in upper-case hex; for example, a space gives %20.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace ornel
