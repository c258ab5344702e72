// The support window: one at a time, showing the support page for a kind of request and the
// editor window it was asked from.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host/app.h"

namespace ornel {

inline constexpr std::string_view kSupportLabel = "support";

// The support page's address for a kind and a source window, both percent-encoded.
std::string support_page_address(std::string_view kind, std::string_view source_label);

// Main thread: brings the open support window forward, else opens it. Failures are logged.
void show_support_window(host::App& app, std::string_view kind, const std::string& source_label);

// Any thread: posts show_support_window to the main thread; the error when it cannot be posted.
std::expected<void, std::string> run_support_window(host::App& app, std::string_view kind,
                                                    const std::string& source_label);

}  // namespace ornel
