// How the program presents itself: the editor URL, the user agent, the release channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/app_context.h"

namespace ornel {

enum class ReleaseChannel : std::uint8_t { Store = 0, Sideload = 1, Dev = 2 };

std::string_view channel_name(ReleaseChannel channel);

// The origin ("https://host" or, for development, "http://127.0.0.1:port") of each editor.
struct EditorOrigins {
  std::string production;
  std::string development;
};

// The editor origins. With development overrides built in, ORNEL_DEV_EDITOR_ORIGIN may
// point the development editor at a server on 127.0.0.1 ("http://127.0.0.1:8123"); any
// other value is ignored with a diagnostic line. Computed once.
const EditorOrigins& editor_origins();
EditorOrigins editor_origins_from(const EditorHosts& hosts, const std::optional<std::string>& override_origin);

// Whether ORNEL_EDITOR's value selects the development editor.
bool selects_development_editor(const std::optional<std::string>& value);

// The editor URL every editor window loads: origin + "/editor?shell=ornel-desktop&v=110".
const std::string& editor_url();
std::string editor_url_for(const EditorHosts& hosts, const EditorOrigins& origins, bool development);

// The user agent of every webview. Computed once.
const std::string& user_agent();
std::string build_user_agent(std::string_view runtime_version, ReleaseChannel channel);

// "store" when the last "_" part of the package name is the store publisher id (13
// characters, case ignored), "sideload" for another package, "dev" without a package.
ReleaseChannel package_channel(const std::optional<std::string>& package_full_name,
                               std::string_view store_publisher_id);

// The context the program was built with (built once on first use).
const AppContext& app_context();

}  // namespace ornel
