/*
 * Opens the preferences and MCP console windows, bringing an existing one forward instead of
 * building a second. Other threads can request either window by posting to the main loop. The file
 * also keeps the last MCP preferences request, a number and a time shared under a mutex, which the
 * preferences page reads as its highlight value.
 */
#include "ui/preferences_window.h"

#include <atomic>
#include <mutex>

#include "access/app_context.h"
#include "core/log.h"
#include "host/local_url.h"
#include "host/window_builder.h"
#include "platform/folders.h"
#include "shell/desktop_env.h"

namespace ornel {
namespace {

struct McpPrefsRequest {
  std::uint64_t number = 0;
  std::optional<std::chrono::steady_clock::time_point> at;
};

std::mutex g_request_mutex;
McpPrefsRequest g_request;
// Starts at 1 and is advanced outside the lock, so every recorded request gets a distinct nonzero
// number.
std::atomic<std::uint64_t> g_request_counter{1};

// Brings an open window back; true when there was one.
bool bring_forward(host::App& app, std::string_view label) {
  const host::WindowPtr window = app.window(label);
  if (!window) return false;
  (void)window->unminimize();
  (void)window->focus();
  return true;
}

// The app is captured by pointer, and the show function runs later on the main thread. A failed
// post means the event loop has ended and is returned as an error.
std::expected<void, std::string> post_window(host::App& app, void (*show)(host::App&)) {
  host::App* handle = &app;
  if (!app.post_to_main([handle, show] { show(*handle); })) {
    return std::unexpected(std::string("the event loop has ended"));
  }
  return {};
}

}  // namespace

std::string_view preferences_title() { return localized(kPreferencesTitles); }

void show_preferences_window(host::App& app) {
  if (bring_forward(app, kPreferencesLabel)) return;
  auto builder = host::webview_window_builder(app, std::string(kPreferencesLabel),
                                              host::local_page_url("preferenze"));
  builder.title(std::string(preferences_title())).inner_size(500, 740);
  // Settings may have changed elsewhere meanwhile: the page is rebuilt on every return.
  builder.on_event([](host::Window& window, host::WindowEvent& event) {
    if (const auto* focus = std::get_if<host::FocusEvent>(&event); focus && focus->focused) {
      (void)host::eval_script(window, kReloadScript);
    }
  });
  // A build failure is only logged with the menu item id; the caller gets nothing back.
  if (auto built = builder.build(); !built) log_fmt("voce di menu {}: {}", "edit.preferences", built.error());
}

void show_mcp_console_window(host::App& app) {
  if (bring_forward(app, kMcpConsoleLabel)) return;
  auto builder = host::webview_window_builder(app, std::string(kMcpConsoleLabel),
                                              host::local_page_url("console-mcp"));
  builder.title(std::string(localized(kMcpConsoleTitles))).inner_size(980, 680).min_inner_size(560, 360);
  if (auto built = builder.build(); !built) log_fmt("voce di menu {}: {}", "window.mcpConsole", built.error());
}

std::expected<void, std::string> run_preferences_window(host::App& app) {
  return post_window(app, &show_preferences_window);
}

std::expected<void, std::string> run_mcp_console_window(host::App& app) {
  return post_window(app, &show_mcp_console_window);
}

std::pair<std::string, std::string> ui_language_code(host::App&) {
  return {std::string(kProgramVersion), std::string(ornel::ui_language_code())};
}

std::filesystem::path app_data_dir(host::App&) {
  if (auto dir = desktop_data_dir()) return *dir;
  // Falls back to the platform temporary directory when no data directory is available.
  return platform::temp_dir();
}

std::uint64_t record_mcp_prefs_request(std::chrono::steady_clock::time_point now) {
  const std::uint64_t number = g_request_counter.fetch_add(1);
  std::lock_guard lock(g_request_mutex);
  g_request = McpPrefsRequest{number, now};
  return number;
}

std::optional<std::uint64_t> recent_mcp_prefs_request(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(g_request_mutex);
  // Returns nothing when no request has been recorded, or when the stored time is later than now.
  // Elapsed time is truncated to whole seconds: 9.8 seconds after the request still returns the
  // number, while 10 seconds does not.
  if (!g_request.at || now < *g_request.at) return std::nullopt;
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *g_request.at).count();
  if (whole_seconds > 9) return std::nullopt;
  return g_request.number;
}

}  // namespace ornel
