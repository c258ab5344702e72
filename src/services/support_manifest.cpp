/*
 * Reads, writes, fetches and keeps a local copy of the support manifest, and builds the account
 * reply for the support page. read_support_manifest parses the text into a document that also
 * records duplicate keys. It then uses members to take the top record and each type record from
 * either an object or a positional array, and text_of to require strings. fetch_support_manifest
 * sends GET "/manifest". A 200 with a readable manifest is rewritten through
 * write_support_manifest into the copy file and returned. Network failures, unreadable bodies and
 * refused statuses fall back to that copy. support_account_reply starts from a signed-out default
 * and overrides only members the page's answer gives with the right type.
 */
#include "services/support_manifest.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/strings.h"

namespace ornel {

namespace {

// The error names the member and the value's type name, so the caller can report which field was
// mistyped.
[[nodiscard]] std::expected<std::string, std::string> text_of(const Json& value,
                                                              std::string_view member) {
  if (!value.is_string())
    return std::unexpected("invalid type: " + std::string(value.type_name()) +
                           ", expected a string for `" + std::string(member) + "`");
  return value.get<std::string>();
}

// Reads the members of a record in the table's order from an object or a positional array.
[[nodiscard]] std::expected<std::vector<const Json*>, std::string> members(
    const Json& value, const std::string& pointer, const JsonDocument& doc,
    std::initializer_list<const char*> names, std::size_t required) {
  std::vector<const Json*> out;
  // In the array form, entries must number between `required` and the table's size. They are
  // padded with nullptr so callers index by table position: a type ["a","b"] read against
  // {"id","label","icon"} gives [a, b, nullptr].
  if (value.is_array()) {
    if (value.size() < required || value.size() > names.size())
      return std::unexpected("invalid length " + std::to_string(value.size()));
    for (const Json& v : value) out.push_back(&v);
    while (out.size() < names.size()) out.push_back(nullptr);
    return out;
  }
  if (!value.is_object())
    return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected an object");
  std::size_t index = 0;
  for (const char* name : names) {
    // A lookup with find sees only one of two equal keys, so duplicates are asked of the document
    // by JSON pointer. The pointer is built from the record's pointer plus the escaped name. Only
    // the object form is checked for duplicates.
    if (doc.has_duplicate(pointer + "/" + json_pointer_token(name)))
      return std::unexpected("duplicate field `" + std::string(name) + "`");
    const auto it = value.find(name);
    if (it == value.end()) {
      // A member inside the first `required` names must be present. Later ones become nullptr, as
      // in the array form.
      if (index < required) return std::unexpected("missing field `" + std::string(name) + "`");
      out.push_back(nullptr);
    } else {
      out.push_back(&*it);
    }
    ++index;
  }
  return out;
}

// With no data directory this gives nullopt, so both the write and the read of the copy are
// skipped.
std::optional<std::filesystem::path> copy_path(const std::optional<std::filesystem::path>& dir) {
  if (!dir) return std::nullopt;
  return *dir / std::string(kManifestCopyFile);
}

}  // namespace

std::expected<Manifest, std::string> read_support_manifest(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return std::unexpected(doc.error());
  // The empty pointer is the root. Both members are required here, so dereferencing entries 0 and
  // 1 is always valid.
  auto top = members(doc->value, "", *doc, {"name", "types"}, 2);
  if (!top) return std::unexpected(top.error());
  Manifest manifest;
  auto name = text_of(*(*top)[0], "name");
  if (!name) return std::unexpected(name.error());
  manifest.name = std::move(*name);
  const Json& types = *(*top)[1];
  if (!types.is_array())
    return std::unexpected("invalid type: " + std::string(types.type_name()) +
                           ", expected a sequence for `types`");
  // The duplicate checks inside each type need the path the root actually took: "/types/0" for an
  // object, "/1/0" for the array form.
  const std::string types_pointer = doc->value.is_array() ? "/1" : "/types";
  for (std::size_t i = 0; i < types.size(); ++i) {
    auto fields = members(types[i], types_pointer + "/" + std::to_string(i), *doc,
                          {"id", "label", "icon"}, 2);
    if (!fields) return std::unexpected(fields.error());
    RequestType type;
    auto id = text_of(*(*fields)[0], "id");
    if (!id) return std::unexpected(id.error());
    auto label = text_of(*(*fields)[1], "label");
    if (!label) return std::unexpected(label.error());
    type.id = std::move(*id);
    type.label = std::move(*label);
    // An icon that is absent (missing key or array padding) or JSON null leaves `icon` empty. Any
    // other non-string value is an error.
    if (const Json* icon = (*fields)[2]; icon && !icon->is_null()) {
      auto icon_text = text_of(*icon, "icon");
      if (!icon_text) return std::unexpected(icon_text.error());
      type.icon = std::move(*icon_text);
    }
    manifest.types.push_back(std::move(type));
  }
  return manifest;
}

// OrderedJson keeps insertion order, so the text is always name, types, and id, label, icon. That
// text reads back through read_support_manifest.
std::string write_support_manifest(const Manifest& manifest) {
  OrderedJson types = OrderedJson::array();
  for (const RequestType& t : manifest.types) {
    OrderedJson type = OrderedJson::object();
    type["id"] = t.id;
    type["label"] = t.label;
    if (t.icon) type["icon"] = *t.icon;
    types.push_back(std::move(type));
  }
  OrderedJson out = OrderedJson::object();
  out["name"] = manifest.name;
  out["types"] = std::move(types);
  return dump_compact(out);
}

std::expected<Manifest, SupportError> fetch_support_manifest(
    const SupportSettings& settings, std::string_view version, std::string_view language,
    const std::optional<std::filesystem::path>& data_dir) {
  SupportRequest request;
  request.path = "/manifest";
  request.language = std::string(language);
  auto reply = send_support_request(settings, version, request);
  // Holds the error to report if no usable copy turns up.
  SupportError pending;
  if (!reply) {
    // Only Network errors fall through to the copy. NotConfigured and Server errors from the
    // client return at once.
    if (reply.error().kind != SupportErrorKind::Network) return std::unexpected(reply.error());
    pending = reply.error();
  } else if (reply->status == 200) {
    auto manifest = read_support_manifest(reply->body);
    if (manifest) {
      if (data_dir) {
        std::error_code ec;
        // Failures to create the directory or write the copy are ignored. The fresh manifest is
        // still returned, and the old copy stays in place.
        std::filesystem::create_directories(*data_dir, ec);
        (void)write_atomic(*copy_path(data_dir), write_support_manifest(*manifest));
      }
      return *manifest;
    }
    // A 200 whose body does not read as a manifest becomes a Server error carrying the parse
    // message.
    pending = {SupportErrorKind::Server, manifest.error()};
  } else {
    pending = classify_support_error(reply->status, reply->body);
  }
  if (const auto path = copy_path(data_dir)) {
    // The copy is read only up to 1 << 20 = 1,048,576 bytes.
    if (const auto text = read_file_capped(*path, 1 << 20)) {
      // A copy with zero types counts as unusable, so the pending error is returned instead.
      if (auto copy = read_support_manifest(*text); copy && !copy->types.empty()) return *copy;
    }
  }
  return std::unexpected(pending);
}

std::string support_account_reply(const std::optional<std::string>& page_answer) {
  OrderedJson out = OrderedJson::object();
  out["signedIn"] = false;
  out["email"] = nullptr;
  if (page_answer) {
    auto parsed = parse_json_document(*page_answer);
    if (parsed && parsed->value.is_object()) {
      const Json& info = parsed->value;
      if (const auto it = info.find("signedIn"); it != info.end() && it->is_boolean())
        out["signedIn"] = it->get<bool>();
      if (const auto it = info.find("email"); it != info.end() && it->is_string()) {
        // The address is trimmed first and kept only if it passes is_email_address. Otherwise
        // "email" stays null, and "signedIn" is unaffected.
        const std::string email(trim_unicode(it->get<std::string>()));
        if (is_email_address(email)) out["email"] = email;
      }
    }
  }
  return dump_compact(out);
}

}  // namespace ornel
