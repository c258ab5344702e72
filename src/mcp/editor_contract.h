// The records the editor page sends (its announcement and its failures) and the fixed codes
// of editor-operation failures shared by the hidden editor, the live channel and the runner.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ornel::mcp {

// The editor page's announcement; every field is optional.
struct EditorReady {
  std::string version;
  std::uint32_t protocol = 0;
  std::vector<std::string> operations;
  std::vector<std::string> entity_types;  // "entityTypes"

  bool operator==(const EditorReady&) const = default;
  bool offers(std::string_view operation) const;
};

// An object with the keys above (others ignored) or an array of the four values in the
// order version, protocol, operations, entityTypes (missing trailing values take their
// defaults). A wrong type, a negative/fractional/too large protocol, a non-text list
// element, an extra array element or a repeated key fails with a text naming the record.
std::expected<EditorReady, std::string> read_editor_ready(const Json& value);
// The same over a parsed document, so that a key given twice is seen.
std::expected<EditorReady, std::string> read_editor_ready(const JsonDocument& document);
Json editor_ready_json(const EditorReady& ready);

// Codes of editor-operation failures; the page may send others, which pass unchanged.
inline constexpr std::string_view kUnavailable = "UNAVAILABLE";
inline constexpr std::string_view kUnsupported = "UNSUPPORTED";
inline constexpr std::string_view kSignedOut = "SIGNED_OUT";
inline constexpr std::string_view kTimeout = "TIMEOUT";
inline constexpr std::string_view kCancelled = "CANCELLED";
inline constexpr std::string_view kInternal = "INTERNAL";
inline constexpr std::string_view kNoDocument = "NO_DOCUMENT";
inline constexpr std::string_view kBadArgs = "BAD_ARGS";
inline constexpr std::string_view kMcpOff = "MCP_OFF";

// The message given to a page failure that came without an error.
inline constexpr std::string_view kUnknownEditorError = "unknown editor error";

// An editor operation's failure.
struct EditorError {
  std::string code;
  std::string message;

  bool operator==(const EditorError&) const = default;
};

EditorError editor_error(std::string_view code, std::string_view message);
EditorError editor_error_detail(std::string_view code, std::string detail);
// INTERNAL "unknown editor error".
EditorError unknown_editor_error();

// An object with the two required texts "code" and "message" (other keys ignored), or an
// array of the two texts in that order. Absent/null is the caller's business.
std::expected<EditorError, std::string> read_editor_error(const Json& value);
Json editor_error_json(const EditorError& error);

// The text an assistant reads for a failed editor operation: the message, followed
// directly by a hint for the codes whose remedy lies with the assistant. The code itself
// is not shown.
std::string editor_error_hint(const EditorError& error);

inline constexpr std::string_view kPasswordHint =
    " The PDF is password-protected: pass its password in \"password\".";
inline constexpr std::string_view kPermissionHint =
    " The PDF's permissions do not allow this change: pass the owner password in \"password\".";
inline constexpr std::string_view kNoTextHint =
    " The pages have no text (scanned document): run pdf_ocr first.";

}  // namespace ornel::mcp
