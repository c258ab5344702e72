/*
 * Reads the support page's form from JSON, checks it, turns it into the ticket the service
 * receives, posts it, and formats the answers back to the page. read_new_request fills a
 * NewRequest through required_text and optional_flag. check_support_form collects every field
 * problem as a FieldError. build_ticket trims the fields into the ticket object that create_ticket
 * sends as POST "/tickets" and whose reply it validates. The caller answers with
 * support_send_error, either a field list or a service error with the other member left empty, or
 * with support_receipt. write_support_sender stores the address and name for the next form.
 */
#include "services/support_request.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/strings.h"

namespace ornel {

namespace {

// A missing key and a non-string value are separate errors. Only the missing case names the key.
[[nodiscard]] std::expected<std::string, std::string> required_text(const Json& object,
                                                                    const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!it->is_string())
    return std::unexpected("invalid type: " + std::string(it->type_name()) + ", expected a string");
  return it->get<std::string>();
}

// An absent key and JSON null both read as false. Only a real boolean passes, so a string "true"
// is an error.
[[nodiscard]] std::expected<bool, std::string> optional_flag(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean())
    return std::unexpected("invalid type: " + std::string(it->type_name()) + ", expected a boolean");
  return it->get<bool>();
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

}  // namespace

// The fields are read in a fixed order: requestType, subject, message, email, then name and the
// four flags. The returned error is the first failure in that order.
std::expected<NewRequest, std::string> read_new_request(const Json& value) {
  if (!value.is_object())
    return std::unexpected("invalid type: " + std::string(value.type_name()) +
                           ", expected struct NewRequest");
  NewRequest form;
  auto type = required_text(value, "requestType");
  if (!type) return std::unexpected(type.error());
  auto subject = required_text(value, "subject");
  if (!subject) return std::unexpected(subject.error());
  auto message = required_text(value, "message");
  if (!message) return std::unexpected(message.error());
  auto email = required_text(value, "email");
  if (!email) return std::unexpected(email.error());
  form.request_type = std::move(*type);
  form.subject = std::move(*subject);
  form.message = std::move(*message);
  form.email = std::move(*email);
  // A name that is absent or null leaves `name` empty. Any other non-string value is an error.
  if (const auto it = value.find("name"); it != value.end() && !it->is_null()) {
    if (!it->is_string())
      return std::unexpected("invalid type: " + std::string(it->type_name()) +
                             ", expected a string");
    form.name = it->get<std::string>();
  }
  // Pairs each key with a pointer to a NewRequest member, so one loop reads all four flags.
  // form.*(f.target) writes the member that pointer names.
  struct FlagField {
    const char* key;
    bool NewRequest::*target;
  };
  for (const FlagField f : {FlagField{"includeDiagnostics", &NewRequest::include_diagnostics},
                            FlagField{"includePdf", &NewRequest::include_pdf},
                            FlagField{"includeLogs", &NewRequest::include_logs},
                            FlagField{"includeMcpTrace", &NewRequest::include_mcp_trace}}) {
    auto flag = optional_flag(value, f.key);
    if (!flag) return std::unexpected(flag.error());
    form.*(f.target) = *flag;
  }
  return form;
}

std::vector<FieldError> check_support_form(const NewRequest& form) {
  std::vector<FieldError> errors;
  // Lengths are code points after trimming, and each field gets at most one error. Blank gives
  // "required" with limit 0, short gives "too_short" with min, long gives "too_long" with max. For
  // example, subject "  Hi " counts 2 and yields too_short with limit 3.
  auto bounded = [&errors](std::string_view field, std::string_view text, unsigned min,
                           unsigned max) {
    const std::size_t n = trimmed_char_count(text);
    if (n == 0)
      errors.push_back({std::string(field), "required", 0});
    else if (n < min)
      errors.push_back({std::string(field), "too_short", min});
    else if (n > max)
      errors.push_back({std::string(field), "too_long", max});
  };
  // The type only has to be non-blank; its value is not matched against the manifest here.
  if (trimmed_char_count(form.request_type) == 0) errors.push_back({"type", "required", 0});
  const std::size_t email = trimmed_char_count(form.email);
  // The email checks stop at the first failure: blank, then over 200 code points, then the address
  // shape. The shape check receives the untrimmed text.
  if (email == 0)
    errors.push_back({"email", "required", 0});
  else if (email > 200)
    errors.push_back({"email", "too_long", 200});
  else if (!is_email_address(form.email))
    errors.push_back({"email", "email", 0});
  // Name is optional, so the only error for it is being over 200 code points.
  if (form.name && trimmed_char_count(*form.name) > 200)
    errors.push_back({"name", "too_long", 200});
  // The push order makes the list run type, email, name, subject, message.
  bounded("subject", form.subject, 3, 160);
  bounded("message", form.message, 10, 20000);
  return errors;
}

// The comparison is exact, with no trimming or case folding, so " tecnica" does not count.
bool is_technical_request(const NewRequest& form) { return form.request_type == "tecnica"; }

// The user's address comes from `email`, not form.email, and is trimmed. A name that is blank
// after trimming is left out of "user".
Json build_ticket(const NewRequest& form, std::string_view email, const TicketContext& context) {
  Json user = {{"email", trimmed(email)}};
  if (form.name) {
    const std::string name = trimmed(*form.name);
    if (!name.empty()) user["name"] = name;
  }
  Json ticket = {
      {"type", trimmed(form.request_type)},
      {"subject", trimmed(form.subject)},
      {"message", trimmed(form.message)},
      {"priority", "MEDIUM"},
      {"user", std::move(user)},
      {"context",
       {{"app", "Ornel PDF Editor " + context.version},
        {"locale", context.language},
        {"userAgent", context.user_agent},
        {"widget", context.widget}}},
  };
  // The metadata block is added only when the form asks for diagnostics. "Pacchetto" is added only
  // when a package name exists.
  if (form.include_diagnostics) {
    Json metadata = {{"Versione app", context.version},
                     {"Sistema", context.system},
                     {"Lingua app", context.language},
                     {"Editor", context.editor_host}};
    if (context.package) metadata["Pacchetto"] = *context.package;
    ticket["metadata"] = std::move(metadata);
  }
  return ticket;
}

std::expected<CreatedTicket, SupportError> create_ticket(const SupportSettings& settings,
                                                         const TicketContext& context,
                                                         const Json& ticket) {
  SupportRequest request;
  request.method = "POST";
  request.path = "/tickets";
  request.language = context.language;
  // The body is the compact JSON text of the ticket.
  request.headers["Content-Type"] = "application/json";
  request.body = dump_compact(ticket);
  auto reply = send_support_request(settings, context.version, request);
  if (!reply) return std::unexpected(reply.error());
  // Any status other than 200 or 201 is classified from the status and body.
  if (reply->status != 200 && reply->status != 201)
    return std::unexpected(classify_support_error(reply->status, reply->body));
  // One error value is shared by every reply whose body lacks the expected shape.
  const SupportError unexpected{SupportErrorKind::Server, "risposta inattesa"};
  auto parsed = parse_json_document(reply->body);
  if (!parsed || !parsed->value.is_object()) return std::unexpected(unexpected);
  const Json& body = parsed->value;
  const auto reference = body.find("reference");
  const auto token = body.find("uploadToken");
  // Both "reference" and "uploadToken" must be strings. An empty upload token is accepted, but an
  // empty reference is not.
  if (reference == body.end() || !reference->is_string() || token == body.end() ||
      !token->is_string())
    return std::unexpected(unexpected);
  CreatedTicket created;
  created.reference = reference->get<std::string>();
  created.upload_token = token->get<std::string>();
  if (created.reference.empty()) return std::unexpected(unexpected);
  // "confirmationSent" may be missing, in which case it stays false. If present, it must be a
  // boolean.
  if (const auto sent = body.find("confirmationSent"); sent != body.end()) {
    if (!sent->is_boolean()) return std::unexpected(unexpected);
    created.confirmation_sent = sent->get<bool>();
  }
  return created;
}

// "error" is null and "fields" lists every check. The other overload gives the error with an empty
// list, so the page can always read both members.
std::string support_send_error(const std::vector<FieldError>& fields) {
  OrderedJson list = OrderedJson::array();
  for (const FieldError& f : fields)
    list.push_back(OrderedJson{{"field", f.field}, {"code", f.code}, {"limit", f.limit}});
  OrderedJson out = OrderedJson::object();
  out["error"] = nullptr;
  out["fields"] = std::move(list);
  return dump_compact(out);
}

std::string support_send_error(const SupportError& error) {
  OrderedJson out = OrderedJson::object();
  out["error"] = write_support_error(error);
  out["fields"] = OrderedJson::array();
  return dump_compact(out);
}

std::string support_receipt(const CreatedTicket& created, std::string_view email,
                            const std::vector<std::string>& rejected) {
  OrderedJson out = OrderedJson::object();
  out["reference"] = created.reference;
  out["confirmationSent"] = created.confirmation_sent;
  out["email"] = std::string(email);
  out["rejected"] = rejected;
  return dump_compact(out);
}

// A directory that already exists is not an error. If creating it fails, the system's message is
// returned, and the write's own result is passed through.
std::expected<void, std::string> write_support_sender(const std::filesystem::path& data_dir,
                                                      std::string_view email,
                                                      std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(ec.message());
  OrderedJson sender = OrderedJson::object();
  sender["email"] = std::string(email);
  // The address is stored as given, while the name is trimmed.
  sender["name"] = trimmed(name);
  return write_atomic(data_dir / "support-sender.json", dump_pretty(sender));
}

}  // namespace ornel
