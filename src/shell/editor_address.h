// How the program presents itself: the editor URL, the user agent, the release channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/app_context.h"
#include "access/editor_origins.h"

namespace ornel {

enum class ReleaseChannel : std::uint8_t { Store = 0, Sideload = 1, Dev = 2 };

std::string_view channel_name(ReleaseChannel channel);

// Whether ORNEL_EDITOR's value selects the development editor.
bool selects_development_editor(const std::optional<std::string>& value);

// The editor URL every editor window loads: origin + "/editor?shell=ornel-desktop&v=110".
const std::string& editor_url();
std::string editor_url_for(const EditorHosts& hosts, const EditorOrigins& origins,
                           bool development);

// The user agent of every webview. Computed once.
const std::string& user_agent();
std::string build_user_agent(std::string_view runtime_version, ReleaseChannel channel);

// "store" when the last "_" part of the package name is the store publisher id (13
// characters, case ignored), "sideload" for another package, "dev" without a package.
ReleaseChannel package_channel(const std::optional<std::string>& package_full_name,
                               std::string_view store_publisher_id);

}  // namespace ornel
