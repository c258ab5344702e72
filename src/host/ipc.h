// IPC between pages and the program: one call from a page (its window, page address,
// command, JSON or raw-byte body, headers), its reply (JSON, bytes or an error text), and
// the single-use responder that carries the reply back to the page.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace ornel::host {

// Raw bytes that travel as they are, never as Base64.
using Bytes = std::vector<std::uint8_t>;

// What a page sent: a JSON value (for the program's commands an object of camelCase keys),
// or raw bytes (a Uint8Array or ArrayBuffer passed as the arguments).
using IpcBody = std::variant<Json, Bytes>;

// What a command answers: JSON (null for "nothing") or raw bytes, which the page receives
// as a Uint8Array.
using IpcReply = std::variant<Json, Bytes>;

// A reply, or the error text that rejects the page's promise.
using IpcResult = std::expected<IpcReply, std::string>;

struct Invocation {
  std::string label;    // the calling window
  std::string url;      // the page address when the call arrived
  std::string command;  // as sent, byte for byte
  IpcBody body = Json::object();
  std::map<std::string, std::string> headers;  // names in lower case

  // The header's value, if present (name in lower case).
  std::optional<std::string_view> header(std::string_view name) const;
  bool has_bytes() const { return std::holds_alternative<Bytes>(body); }
};

// Carries one reply to the page. Single use; movable to any thread. A responder dropped
// without a reply rejects the call with "command {name} ended without a reply", so no
// promise is left pending.
class Responder {
 public:
  using Sink = std::function<void(IpcResult)>;

  Responder() = default;
  Responder(std::string command, Sink sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(Json value) { respond(IpcReply(std::move(value))); }
  void resolve_bytes(Bytes bytes) { respond(IpcReply(std::move(bytes))); }
  void reject(std::string error) { respond(std::unexpected(std::move(error))); }
  // Sends the result; later calls do nothing.
  void respond(IpcResult result);

  // True once a reply went out (or for a responder that has none to send).
  bool used() const { return !m_sink; }

 private:
  std::string m_command;
  Sink m_sink;
};

// One command request as the command handler receives it.
struct InvokeRequest {
  Invocation call;
  Responder responder;
};

// Access check run before any handler on every call: none when allowed, otherwise the
// refusal text with which the page's promise is rejected.
using AccessCheck = std::function<std::optional<std::string>(
    std::string_view command, std::string_view window_label, std::string_view page_url)>;

class App;

// The one command handler of a process, called on the main thread. Returns true when it
// took the request (answered it or moved it into a task that will); false for a name it
// does not know, leaving the request unanswered: the host then answers
// "Command {name} not found".
using CommandHandler = std::function<bool(App& app, InvokeRequest& request)>;

// Commands that the host serves itself for the pages.
inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr std::string_view kDialogOpenCommand = "plugin:dialog|open";
inline constexpr std::string_view kDialogSaveCommand = "plugin:dialog|save";
inline constexpr std::string_view kDialogMessageCommand = "plugin:dialog|message";
inline constexpr std::string_view kShellOpenCommand = "plugin:shell|open";
inline constexpr std::string_view kWindowCloseCommand = "plugin:window|close";
inline constexpr std::string_view kFsPluginPrefix = "plugin:fs|";

// "Command {name} not found".
std::string command_not_found_text(std::string_view name);
// "Command {name} not allowed by ACL".
std::string command_not_allowed_text(std::string_view name);

}  // namespace ornel::host
