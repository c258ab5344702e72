/*
 * Implements the protocol helpers declared in the header: JSON-RPC error objects in both
 * directions, version negotiation against kProtocolVersions, the required `_meta` checks of
 * stateless requests, and reading and writing progress tokens and request ids. The functions keep
 * no state and read only the header's constants.
 */
#include "mcp/protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ornel::mcp {

Json RpcError::to_json() const {
  Json error = {{"code", code}, {"message", message}};
  if (data) error["data"] = *data;
  return error;
}

RpcError RpcError::from_json(const Json& error) {
  // Starts from a default so that partial input still gives an error: a non-object stays internal
  // error "malformed error answer", and each well-typed field present overrides its default; a
  // code json_i64 cannot read keeps -32603.
  RpcError out{kInternalError, "malformed error answer", std::nullopt};
  if (!error.is_object()) return out;
  if (auto it = error.find("code"); it != error.end()) {
    if (auto code = json_i64(*it)) out.code = *code;
  }
  if (auto it = error.find("message"); it != error.end() && it->is_string()) {
    out.message = it->get<std::string>();
  }
  if (auto it = error.find("data"); it != error.end()) out.data = *it;
  return out;
}

RpcError method_not_found(std::string_view method) {
  return RpcError{kMethodNotFound, std::string(method), std::nullopt};
}

RpcError invalid_params(std::string message) {
  return RpcError{kInvalidParams, std::move(message), std::nullopt};
}

bool is_known_version(std::string_view version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) !=
         kProtocolVersions.end();
}

// A plain byte comparison; it orders the table's texts correctly only because they all share one
// width and field order.
bool version_before(std::string_view a, std::string_view b) { return a < b; }

std::string negotiate_protocol_version(std::string_view requested) {
  // A known version older than the stateless one is echoed back; the stateless version, an unknown
  // text or an empty text gets kNewestSessionVersion.
  if (is_known_version(requested) && version_before(requested, kStatelessVersion)) {
    return std::string(requested);
  }
  return std::string(kNewestSessionVersion);
}

RpcError unsupported_version_error(const Json& requested) {
  Json supported = Json::array();
  // The supported list keeps the table's order, oldest first.
  for (std::string_view v : kProtocolVersions) supported.push_back(v);
  return RpcError{kUnsupportedProtocolVersion, "Unsupported protocol version",
                  Json{{"requested", requested}, {"supported", std::move(supported)}}};
}

std::vector<std::string_view> missing_stateless_meta(const Json& meta) {
  std::vector<std::string_view> failing;
  // Returns null both for a non-object `_meta` and for an absent key, so both count as missing.
  auto member = [&](std::string_view key) -> const Json* {
    if (!meta.is_object()) return nullptr;
    auto it = meta.find(key);
    return it == meta.end() ? nullptr : &*it;
  };
  const Json* version = member(kMetaProtocolVersion);
  // A value of the wrong type fails like an absent one; the version key is checked before the
  // capabilities key, which sets the order of the message.
  if (version == nullptr || !version->is_string()) failing.push_back(kMetaProtocolVersion);
  const Json* caps = member(kMetaClientCapabilities);
  if (caps == nullptr || !caps->is_object()) failing.push_back(kMetaClientCapabilities);
  return failing;
}

RpcError malformed_meta_error(const std::vector<std::string_view>& failing) {
  std::string message = "request _meta is missing or has malformed required fields: ";
  // The failing keys are joined with ", " after the fixed prefix, in the order
  // missing_stateless_meta found them.
  for (std::size_t i = 0; i < failing.size(); ++i) {
    if (i > 0) message += ", ";
    message += failing[i];
  }
  return invalid_params(std::move(message));
}

MetaVersion meta_protocol_version(const Json& meta) {
  MetaVersion out;
  if (!meta.is_object()) return out;
  auto it = meta.find(kMetaProtocolVersion);
  if (it == meta.end()) return out;
  // present is set before the type check, so a key holding 5 gives present with no text, which
  // lets the caller tell a malformed value from an absent one.
  out.present = true;
  if (it->is_string()) out.text = it->get<std::string>();
  return out;
}

std::optional<ProgressToken> read_progress_token(const Json& value) {
  if (value.is_string()) return ProgressToken(value.get<std::string>());
  // An integer outside the signed 64-bit range makes json_i64 fail and gives none, with no
  // fallback to the float branch.
  if (value.is_number_integer()) {
    if (auto v = json_i64(value)) return ProgressToken(*v);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A float counts only when whole and below 2^53 in magnitude, where a double holds every
    // integer exactly: 3.0 gives 3, while 3.5 and 1e300 give none.
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < kLimit) {
      return ProgressToken(static_cast<std::int64_t>(d));
    }
  }
  return std::nullopt;
}

Json progress_token_json(const ProgressToken& token) {
  if (const auto* text = std::get_if<std::string>(&token)) return Json(*text);
  // Any token that is not a text holds the int64 alternative.
  return Json(std::get<std::int64_t>(token));
}

bool is_valid_request_id(const Json& id) {
  // A float id such as 1.0, null, or an integer beyond 64 bits is rejected.
  return id.is_string() || (id.is_number_integer() && json_i64(id).has_value());
}

}  // namespace ornel::mcp
