/*
 * Converts text between the UTF-16 of interface calls and the UTF-8 used inside, and formats GUIDs
 * and result codes for logs. Decoding in either direction goes through a code point, which the
 * append helpers encode again. utf16_to_utf8 fails on an unpaired surrogate, whereas utf8_to_utf16
 * never fails and replaces bad input with U+FFFD. co_task_string chains utf8_to_utf16 with
 * SHStrDupW to produce strings that callers free with CoTaskMemFree.
 */
#include "com/text.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace ornel::com {
namespace {

// Expects a scalar value below 0x110000; for example U+00E9 becomes the two bytes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Above the basic plane, U+1F600 minus 0x10000 is 0xF600, which gives the pair 0xD83D 0xDE00.
void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

struct Message {
  std::uint32_t code;
  std::string_view text;
};

// Searched linearly by system_message; a code missing from this list has no text.
constexpr std::array<Message, 14> kMessages = {{
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
    {0x80070002, "The system cannot find the file specified."},
    {0x80070005, "Access is denied."},
    {0x8007000D, "The data is invalid."},
    {0x8007000E, "Not enough memory resources are available to complete this operation."},
    {0x80070057, "The parameter is incorrect."},
    {0x80070459, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {0x800705B4, "This operation returned because the timeout period expired."},
}};

}  // namespace

std::expected<std::string, HRESULT> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // One UTF-8 byte per UTF-16 unit is a lower bound; longer sequences grow the string further.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate must be followed directly by a low one, otherwise the whole conversion
      // fails.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::unexpected(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
      }
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::unexpected(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::expected<std::string, HRESULT> utf16_to_utf8(LPCWSTR text) {
  if (text == nullptr) return std::unexpected(E_POINTER);
  return utf16_to_utf8(std::u16string_view(text));
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    // Lead bytes 0x80 to 0xBF and 0xF8 to 0xFF leave len at 0, so they are rejected below.
    if (b0 < 0x80) {
      len = 1;
      c = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      c = b0 & 0x1Fu;
      min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      c = b0 & 0x0Fu;
      min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      c = b0 & 0x07u;
      min = 0x10000;
    }
    // A sequence that would run past the end of the text is ill-formed.
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
      } else {
        c = (c << 6) | (b & 0x3Fu);
      }
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80, and so becomes
    // U+FFFD.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Only the lead byte is skipped, so each byte of a truncated sequence is judged again; E2 82
      // at the end gives two U+FFFD.
      ++i;
      continue;
    }
    append_utf16(out, c);
    i += len;
  }
  return out;
}

std::string guid_text(const GUID& g) {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                     g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

std::string hresult_hex(HRESULT code) {
  // The cast shows a negative code as its eight hex digits instead of a minus sign.
  return fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
}

std::optional<std::string_view> system_message(HRESULT code) {
  const auto c = static_cast<std::uint32_t>(code);
  for (const Message& m : kMessages) {
    if (m.code == c) return m.text;
  }
  return std::nullopt;
}

std::string error_text(HRESULT code, std::optional<std::string_view> description) {
  // A description made only of white space counts as none, and the code stands alone.
  std::string_view d = description ? *description : std::string_view{};
  while (!d.empty() &&
         (d.back() == ' ' || d.back() == '\t' || d.back() == '\r' || d.back() == '\n')) {
    d.remove_suffix(1);
  }
  if (d.empty()) return hresult_hex(code);
  return fmt::format("{} ({})", d, hresult_hex(code));
}

HRESULT SHStrDupW(LPCWSTR text, LPWSTR* copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  if (text == nullptr) return E_INVALIDARG;
  // The size includes the terminating NUL, which is copied as well.
  const std::size_t n = std::u16string_view(text).size() + 1;
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(out, text, n * sizeof(WCHAR));
  *copy = out;
  return S_OK;
}

HRESULT co_task_string(std::string_view text, LPWSTR* copy) {
  // Conversion never fails: ill-formed UTF-8 turns into U+FFFD before the copy.
  const std::u16string wide = utf8_to_utf16(text);
  return SHStrDupW(wide.c_str(), copy);
}

}  // namespace ornel::com
