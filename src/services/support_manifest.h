// The support manifest: the request types the service offers, its local copy for times the
// service cannot be reached, and the account information the support page shows.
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

struct RequestType {
  std::string id;
  std::string label;
  std::optional<std::string> icon;
  bool operator==(const RequestType&) const = default;
};

struct Manifest {
  std::string name;
  std::vector<RequestType> types;
  bool operator==(const Manifest&) const = default;
};

inline constexpr std::string_view kManifestCopyFile = "support-manifest.json";

// A manifest from its JSON text: an object (or the positional array form); a member given
// twice or a required one missing is an error naming it; other members are ignored.
[[nodiscard]] std::expected<Manifest, std::string> read_support_manifest(std::string_view text);
// {"name":…,"types":[{"id":…,"label":…,"icon":…}]}, "icon" left out when none.
std::string write_support_manifest(const Manifest& manifest);

// GET "/manifest": the service's manifest, written to the copy in `data_dir`; when the
// service fails, the copy if it holds at least one type, else the service's error.
[[nodiscard]] std::expected<Manifest, SupportError> fetch_support_manifest(
    const SupportSettings& settings, std::string_view version, std::string_view language,
    const std::optional<std::filesystem::path>& data_dir);

// The account reply {"signedIn":…,"email":…} from the page's answer (a JSON text or none).
std::string support_account_reply(const std::optional<std::string>& page_answer);

}  // namespace ornel
