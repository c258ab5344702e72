// The support service's client: its settings, the HTTP exchange with its time limit and fixed
// headers, the classification of refused replies into a `SupportError` and its JSON form, and
// the small text checks the support form shares with the account question.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ornel {

// The three values that identify the program to the service, and the widget name the ticket
// carries. Read from the program's configuration.
struct SupportSettings {
  std::string service_base;     // scheme and host, no trailing "/"
  std::string publishable_key;  // three-character prefix and 24 hexadecimal digits
  std::string app_origin;       // the "Origin" header
  std::string widget;
};

// The compiled-in settings; development builds let ORNEL_DEV_SUPPORT_ORIGIN point the
// service at http://127.0.0.1:<port>.
SupportSettings support_settings();

enum class SupportErrorKind { NotConfigured, Network, Quota, Forbidden, Invalid, Server };

struct SupportError {
  SupportErrorKind kind = SupportErrorKind::Server;
  std::string message;  // unused for NotConfigured and Network
  bool operator==(const SupportError&) const = default;
};

// {"kind": …} with "message" for quota, forbidden, invalid and server only, "kind" first.
OrderedJson write_support_error(const SupportError& error);
// The compact text of write_support_error.
std::string support_error_text(const SupportError& error);

// The error for a reply whose status the operation does not accept.
SupportError classify_support_error(std::uint16_t status, std::string_view body);

// The characters (code points) of the text once Unicode white space is trimmed from both ends.
std::size_t trimmed_char_count(std::string_view text);
// The text's first `count` code points.
std::string_view first_chars(std::string_view text, std::size_t count);

bool is_email_address(std::string_view text);

// This system's description: the distribution's name, the kernel release, "; " and the
// machine architecture.
std::string system_version_text();
// "OrnelPDFEditor/<version> (<system>)".
std::string support_user_agent(std::string_view version);

// One request to the service.
struct SupportRequest {
  std::string method = "GET";
  std::string path;  // begins with "/"
  std::string language;  // two-letter UI language code
  std::map<std::string, std::string> headers;  // besides Origin, Accept, Accept-Language
  std::string body;
};

struct SupportReply {
  std::uint16_t status = 0;
  std::string body;
};

// The service's address for a path: base + "/api/inject/" + key + path.
std::string support_address(const SupportSettings& settings, std::string_view path);

// Sends the request with the fixed headers and the User-Agent, within 30 s for the whole
// exchange. Network: the request could not be sent or its reply not read to the end.
// NotConfigured: a service setting is empty. Server: the client could not be built.
[[nodiscard]] std::expected<SupportReply, SupportError> send_support_request(
    const SupportSettings& settings, std::string_view version, const SupportRequest& request,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace ornel
