/*
 * Parses and writes the editor page's announcement (EditorReady) and its failure records
 * (EditorError), and turns a failure into the text an assistant reads. The kReadyKeys table drives
 * both accepted forms of the announcement: an object is looked up key by key, and an array is read
 * by position in table order, with each entry's reader filling one field. The JsonDocument
 * overload first rejects repeated top-level keys, then hands the value to the Json overload. Every
 * parse failure is a text that starts with the name of the record.
 */
#include "mcp/editor_contract.h"

#include <algorithm>
#include <array>

namespace ornel::mcp {
namespace {

std::unexpected<std::string> ready_error(std::string_view field, std::string_view expected) {
  return std::unexpected("invalid EditorReady: \"" + std::string(field) + "\" must be " +
                         std::string(expected));
}

// Replaces `out` only when given an array. A non-text element returns false with `out` partly
// filled, and the caller then discards the whole record.
bool read_text_list(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  out.clear();
  out.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

using ReadyField = std::expected<void, std::string> (*)(const Json&, EditorReady&);

std::expected<void, std::string> read_version(const Json& v, EditorReady& r) {
  if (!v.is_string()) return ready_error("version", "a text");
  r.version = v.get<std::string>();
  return {};
}
std::expected<void, std::string> read_protocol(const Json& v, EditorReady& r) {
  auto n = json_u32(v);
  if (!n) return ready_error("protocol", "an unsigned 32-bit integer");
  r.protocol = *n;
  return {};
}
std::expected<void, std::string> read_operations(const Json& v, EditorReady& r) {
  if (!read_text_list(v, r.operations)) return ready_error("operations", "a list of texts");
  return {};
}
std::expected<void, std::string> read_entity_types(const Json& v, EditorReady& r) {
  if (!read_text_list(v, r.entity_types)) return ready_error("entityTypes", "a list of texts");
  return {};
}

struct ReadyKey {
  std::string_view name;
  ReadyField read;
};
// This order is the positional order of the array form and also the order in which object fields
// are checked, so the first bad field in this order is the one reported.
constexpr std::array<ReadyKey, 4> kReadyKeys = {{{"version", read_version},
                                                 {"protocol", read_protocol},
                                                 {"operations", read_operations},
                                                 {"entityTypes", read_entity_types}}};

}  // namespace

bool EditorReady::offers(std::string_view operation) const {
  return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

std::expected<EditorReady, std::string> read_editor_ready(const Json& value) {
  EditorReady ready;
  if (value.is_object()) {
    for (const ReadyKey& key : kReadyKeys) {
      auto it = value.find(key.name);
      // An absent key keeps the field's default.
      if (it == value.end()) continue;
      if (auto ok = key.read(*it, ready); !ok) return std::unexpected(ok.error());
    }
    return ready;
  }
  if (value.is_array()) {
    // Fewer than four elements are allowed: ["1.2", 3] gives version "1.2", protocol 3 and empty
    // lists.
    if (value.size() > kReadyKeys.size()) {
      return std::unexpected(std::string("invalid EditorReady: more than 4 elements"));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto ok = kReadyKeys[i].read(value[i], ready); !ok) return std::unexpected(ok.error());
    }
    return ready;
  }
  return std::unexpected(std::string("invalid EditorReady: expected an object or an array"));
}

std::expected<EditorReady, std::string> read_editor_ready(const JsonDocument& document) {
  if (document.value.is_object()) {
    for (const ReadyKey& key : kReadyKeys) {
      // Checks the JSON pointers "/version", "/protocol" and so on, so only keys at the top level
      // of an object are tested.
      if (document.has_duplicate("/" + std::string(key.name))) {
        return std::unexpected("invalid EditorReady: duplicate field \"" + std::string(key.name) +
                               "\"");
      }
    }
  }
  return read_editor_ready(document.value);
}

Json editor_ready_json(const EditorReady& ready) {
  return Json{{"version", ready.version},
              {"protocol", ready.protocol},
              {"operations", ready.operations},
              {"entityTypes", ready.entity_types}};
}

EditorError editor_error(std::string_view code, std::string_view message) {
  return EditorError{std::string(code), std::string(message)};
}

EditorError editor_error_detail(std::string_view code, std::string detail) {
  return EditorError{std::string(code), std::move(detail)};
}

EditorError unknown_editor_error() { return editor_error(kInternal, kUnknownEditorError); }

// An object needs both keys, and a missing "code" is reported before a missing "message". An array
// must be exactly two texts; anything else falls through to the final error.
std::expected<EditorError, std::string> read_editor_error(const Json& value) {
  if (value.is_object()) {
    auto code = value.find("code");
    auto message = value.find("message");
    if (code == value.end())
      return std::unexpected(std::string("invalid EditorError: missing \"code\""));
    if (message == value.end()) {
      return std::unexpected(std::string("invalid EditorError: missing \"message\""));
    }
    if (!code->is_string() || !message->is_string()) {
      return std::unexpected(
          std::string("invalid EditorError: \"code\" and \"message\" must be texts"));
    }
    return EditorError{code->get<std::string>(), message->get<std::string>()};
  }
  if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
    return EditorError{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  return std::unexpected(
      std::string("invalid EditorError: expected an object with \"code\" and \"message\""));
}

Json editor_error_json(const EditorError& error) {
  return Json{{"code", error.code}, {"message", error.message}};
}

std::string editor_error_hint(const EditorError& error) {
  struct Hint {
    std::string_view code;
    std::string_view text;
  };
  static constexpr std::array<Hint, 3> kHints = {{
      {"PASSWORD", kPasswordHint},
      {"PERMISSION", kPermissionHint},
      {"NO_TEXT", kNoTextHint},
  }};
  // Appends the hint right after the message, and each hint text begins with a space: code
  // "PASSWORD" with message "Cannot open." gives "Cannot open. The PDF is password-protected:
  // ...". The three codes differ, so at most one hint is added.
  std::string text = error.message;
  for (const Hint& hint : kHints) {
    if (hint.code == error.code) text += hint.text;
  }
  return text;
}

}  // namespace ornel::mcp
