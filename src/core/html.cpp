/*
 * Escapes HTML special characters in two variants that differ only in whether the apostrophe is
 * escaped.
 */
#include "core/html.h"

namespace ornel {
namespace {

std::string escape(std::string_view text, bool apostrophe) {
  std::string out;
  // Reserves one eighth extra room for entities; longer output just grows the string.
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'':
        if (apostrophe) {
          out += "&#39;";
        } else {
          out += c;
        }
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape_html(std::string_view text) { return escape(text, true); }
std::string html_escape(std::string_view text) { return escape(text, false); }

}  // namespace ornel
