/*
 * Works out how the program presents itself to the web: which editor address windows load, the
 * user agent string given to every webview, and the release channel that string carries. The
 * channel comes from the package's full name, and the development editor is chosen by the
 * ORNEL_EDITOR environment variable. The URL and the user agent are each computed once, on first
 * use.
 */
#include "shell/editor_address.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/strings.h"
#include "platform/webview_runtime.h"

namespace ornel {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

// Dev, and any value outside the enum, falls out of the switch and gets "dev".
std::string_view channel_name(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::Store:
      return "store";
    case ReleaseChannel::Sideload:
      return "sideload";
    case ReleaseChannel::Dev:
      break;
  }
  return "dev";
}

bool selects_development_editor(const std::optional<std::string>& value) {
  // Invalid UTF-8 never selects the development editor. Otherwise, after trimming and ASCII
  // lower-casing, values such as " Dev " or "SVILUPPO" do select it.
  if (!value || !is_valid_utf8(*value)) return false;
  const std::string v = to_lower_ascii(trim_unicode(*value));
  return v == "development" || v == "dev" || v == "sviluppo";
}

std::string editor_url_for(const EditorHosts& hosts, const EditorOrigins& origins,
                           bool development) {
  return (development ? origins.development : origins.production) + hosts.path + "?" + hosts.query;
}

const std::string& editor_url() {
  // Never destroyed: worker threads (the connectivity check) may still read it while the
  // process exits.
  static const std::string* const url = new std::string(editor_url_for(
      app_context().editor, editor_origins(), selects_development_editor(env_text("ORNEL_EDITOR"))));
  return *url;
}

std::string build_user_agent(std::string_view runtime_version, ReleaseChannel channel) {
  // When no runtime version is known, the same fallback is used here as in user_agent. The version
  // fills both the Chrome and Edg slots.
  const std::string_view v =
      runtime_version.empty() ? std::string_view("120.0.0.0") : runtime_version;
  return fmt::format(
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{0} "
      "Safari/537.36 Edg/{0} OrnelDesktop/{1} (Windows; x64; {2})",
      v, kProgramVersion, channel_name(channel));
}

const std::string& user_agent() {
  static const std::string ua = build_user_agent(
      platform::webview_runtime_version().value_or("120.0.0.0"),
      package_channel(platform::package_full_name(), app_context().store_publisher_id));
  return ua;
}

ReleaseChannel package_channel(const std::optional<std::string>& package_full_name,
                               std::string_view store_publisher_id) {
  if (!package_full_name) return ReleaseChannel::Dev;
  // Only the text after the last '_' is compared. A name without any '_' is compared whole, and a
  // last part whose length is not 13 is always Sideload.
  const std::size_t cut = package_full_name->rfind('_');
  const std::string_view last = cut == std::string::npos
                                    ? std::string_view(*package_full_name)
                                    : std::string_view(*package_full_name).substr(cut + 1);
  if (last.size() == 13 && equals_ignore_ascii_case(last, store_publisher_id))
    return ReleaseChannel::Store;
  return ReleaseChannel::Sideload;
}

}  // namespace ornel
