// A support request as the support page sends it: the form's checks, the ticket the service
// receives, the ticket request and its reply, and the sender remembered for the next form.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "services/support_client.h"

namespace ornel {

// The page's form (the argument "request").
struct NewRequest {
  std::string request_type;
  std::string subject;
  std::string message;
  std::string email;
  std::optional<std::string> name;
  bool include_diagnostics = false;
  bool include_pdf = false;
  bool include_logs = false;
  bool include_mcp_trace = false;
};

// The form read from its JSON object; the error names the first missing or mistyped field.
[[nodiscard]] std::expected<NewRequest, std::string> read_new_request(const Json& value);

// One failed check of the form.
struct FieldError {
  std::string field;  // "type", "email", "name", "subject", "message"
  std::string code;   // "required", "too_short", "too_long", "email"
  unsigned limit = 0;
  bool operator==(const FieldError&) const = default;
};

// Every check, in the form's order; empty when the form may be sent.
std::vector<FieldError> check_support_form(const NewRequest& form);

// Only a request type of exactly "tecnica" gets attachments.
bool is_technical_request(const NewRequest& form);

// What the ticket carries besides the form.
struct TicketContext {
  std::string version;                    // the running version
  std::string language;                   // two-letter UI language code
  std::string user_agent;                 // support_user_agent(version)
  std::string widget;                     // the sending client's name and version
  std::string system;                     // system_version_text()
  std::optional<std::string> package;     // the package name, none when unpackaged
  std::string editor_host;                // the editor address's host, "" when none
};

// The ticket's JSON object (keys sorted); `email` is the address in use.
Json build_ticket(const NewRequest& form, std::string_view email, const TicketContext& context);

// The service's reply to a new ticket.
struct CreatedTicket {
  std::string reference;
  std::string upload_token;
  bool confirmation_sent = false;
};

// Sends the ticket: 200/201 with a usable reply, else the service's error.
[[nodiscard]] std::expected<CreatedTicket, SupportError> create_ticket(
    const SupportSettings& settings, const TicketContext& context, const Json& ticket);

// The error value the command rejects with: {"error": …, "fields": […]}.
std::string support_send_error(const std::vector<FieldError>& fields);
std::string support_send_error(const SupportError& error);

// The success reply: {"reference", "confirmationSent", "email", "rejected"} in this order.
std::string support_receipt(const CreatedTicket& created, std::string_view email,
                            const std::vector<std::string>& rejected);

// "support-sender.json" in `data_dir` (created when missing): the address in use and the
// trimmed name. Failures are the caller's to ignore.
[[nodiscard]] std::expected<void, std::string> write_support_sender(
    const std::filesystem::path& data_dir, std::string_view email, std::string_view name);

}  // namespace ornel
