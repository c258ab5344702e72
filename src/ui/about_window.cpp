/*
 * Opens the About window on the main thread for any caller. Each opener puts the build reported
 * for a window and a snapshot of the editor's version data into an AboutRequest, and
 * run_about_window posts it to the main thread. There show_about_window first closes any open
 * About window, then create_about_window builds the new one at the address from
 * about_page_address. Over an owner, the window is centred and the owner disabled, and the
 * window's events go to on_about_window_event. A separate path waits, records this version as seen
 * and opens the same window as release news.
 */
#include "ui/about_window.h"

#include "shell/window_events.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <variant>

#include "access/app_context.h"
#include "core/language.h"
#include "core/log.h"
#include "host/local_url.h"
#include "host/window_builder.h"
#include "shell/desktop_env.h"
#include "shell/editor_rules.h"
#include "ui/about_page.h"

namespace ornel {
namespace {

constexpr std::string_view kAboutTag = "help.about";
constexpr std::string_view kNewsTag = "novita'";

// application/x-www-form-urlencoded: space as "+", the unreserved bytes kept.
std::string form_encode(std::string_view text) {
  // Example: "a b/é" becomes "a+b%2F%C3%A9"; every UTF-8 byte outside ASCII letters, digits and
  // *-._ is percent-encoded in upper-case hex. The c < 0x80 test stops a locale's idea of a letter
  // from letting a raw byte through.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += ch;
    } else if (c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> reported_build(host::App& app, const std::string& label) {
  // Looks up the build each window's page reported, keyed by window label; open_about asks for the
  // empty label. Missing state or a failed lock gives no build, and the page then lacks that row.
  auto* updates = app.state<Updates>();
  if (updates == nullptr) return std::nullopt;
  auto guard = updates->data.lock();
  if (!guard) return std::nullopt;
  const auto& builds = (**guard).window_builds;
  const auto it = builds.find(label);
  if (it == builds.end()) return std::nullopt;
  return it->second;
}

// Closing the About window gives its owner back its input and the focus.
host::WindowEventHandler reenable_owner_on_destroy(host::App& app, std::string owner) {
  // The handler holds the app by reference, so the app must outlive the window; the owner is kept
  // by label.
  return [&app, owner = std::move(owner)](host::Window&, host::WindowEvent& event) {
    on_about_window_event(app, owner, event);
  };
}

void create_about_window(host::App& app, const AboutRequest& request) {
  if (app.window(kAboutLabel)) {
    // Another request came first and its window is open: replace that one in turn.
    show_about_window(app, request);
    return;
  }
  // If the owner's window is gone, the new window has no owner: it is not centred and nothing is
  // disabled.
  host::WindowPtr owner = request.owner ? app.window(*request.owner) : nullptr;
  auto builder =
      host::webview_window_builder(app, std::string(kAboutLabel), about_page_address(request));
  builder.title(std::string(about_title(ui_language()))).inner_size(kAboutWidth, kAboutHeight);
  if (owner) builder.owner(owner->label());
  auto built = builder.build();
  if (!built) {
    log_menu_failure(kAboutTag, built.error());
    return;
  }
  host::Window& window = **built;
  // The window is fitted before its position is computed, so the centring uses the final outer
  // size.
  fit_to_monitor(window, kAboutWidth, kAboutHeight);
  if (!owner) return;
  const auto owner_position = owner->outer_position();
  const auto owner_size = owner->outer_size();
  const auto size = window.outer_size();
  // If any position or size is unknown, the window keeps the place the system gave it, but the
  // owner is still disabled.
  if (owner_position && owner_size && size) {
    (void)window.set_outer_position(centred_over(*owner_position, *owner_size, *size));
  }
  (void)owner->set_enabled(false);
  // The owner stays disabled until this handler passes the window's events to
  // on_about_window_event.
  window.add_event_handler(reenable_owner_on_destroy(app, owner->label()));
}

}  // namespace

// Example: build "1 2" and version "3.0" give the query "build=1+2&version=3.0". Absent values add
// no pair, and with none the address carries no query at all.
std::string about_page_address(const AboutRequest& request) {
  std::string query;
  auto add = [&query](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    if (!query.empty()) query += '&';
    query += form_encode(key);
    query += '=';
    query += form_encode(*value);
  };
  add("build", request.build);
  add("version", request.editor.version);
  add("radaee", request.editor.radaee);
  add("buildTime", request.editor.build_time);
  add("buildId", request.editor.build_id);
  if (query.empty()) return host::local_page_url("informazioni");
  return host::local_page_url("informazioni", query);
}

void show_about_window(host::App& app, AboutRequest request) {
  // Runs on the main thread. The request moves into a shared pointer held by the close handler, so
  // it stays alive until the old window's DestroyedEvent posts create_about_window.
  if (host::WindowPtr open = app.window(kAboutLabel)) {
    (void)open->request_close();
    if (open->alive()) {
      // The close completes on another turn of the loop: the new window follows it.
      auto pending = std::make_shared<AboutRequest>(std::move(request));
      open->add_event_handler([&app, pending](host::Window&, host::WindowEvent& event) {
        if (!std::holds_alternative<host::DestroyedEvent>(event)) return;
        (void)app.post_to_main([&app, pending] { create_about_window(app, *pending); });
      });
      return;
    }
  }
  // Either no About window was open, or the open one closed at once, so the new one is created
  // directly.
  create_about_window(app, request);
}

std::expected<void, std::string> run_about_window(host::App& app, AboutRequest request) {
  // The request moves into the posted task; build failures are logged later, and only a failed
  // post comes back as an error.
  auto work = [&app, request = std::move(request)]() mutable {
    show_about_window(app, std::move(request));
  };
  if (!app.post_to_main(std::move(work))) {
    return std::unexpected(std::string("main thread not running"));
  }
  return {};
}

// The data is copied while the lock is held, so the caller keeps a consistent copy after release.
// Missing state or a failed lock gives empty data.
EditorVersionData editor_version_snapshot(host::App& app) {
  auto* state = app.state<EditorVersion>();
  if (state == nullptr) return {};
  auto guard = state->data.lock();
  if (!guard) return {};
  return **guard;
}

std::expected<void, std::string> open_about(host::App& app) {
  AboutRequest request;
  request.build = reported_build(app, "");
  request.editor = editor_version_snapshot(app);
  return run_about_window(app, std::move(request));
}

std::expected<void, std::string> open_about_for_window(host::App& app, const std::string& label) {
  AboutRequest request;
  request.build = reported_build(app, label);
  request.editor = editor_version_snapshot(app);
  request.owner = label;
  return run_about_window(app, std::move(request));
}

void about_news(host::App& app, const std::string& label, std::chrono::milliseconds delay) {
  // Sleeps on the calling thread, which is why start_about_news_thread runs it on a thread of its
  // own.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // Recorded first: the news open once even when the program ends while their window opens.
  record_last_version(desktop_data_dir(), kProgramVersion);
  AboutRequest request;
  request.editor = editor_version_snapshot(app);
  request.owner = label;
  // Only a failed post is logged here; create_about_window logs its own build failures.
  if (auto posted = run_about_window(app, std::move(request)); !posted) {
    log_menu_failure(kNewsTag, posted.error());
  }
}

void start_about_news_thread(host::App& app, const std::string& label) {
  // The thread is detached and holds the app by reference and the label by copy, so the app must
  // outlive the delay.
  std::thread([&app, label] { about_news(app, label, kNewsDelay); }).detach();
}

std::optional<double> fitted_height(const host::Monitor& monitor, double height) {
  // A scale factor of zero or less counts as 1. Example: a 1080-high work area at scale 1.5 is 720
  // logical pixels, so 680 are available, and a height of 720 fits to 680. At 300 or less
  // available, the height is left unchanged.
  const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  const double available = monitor.work_area.height / scale - 40;
  if (height > available && available > 300) return available;
  return std::nullopt;
}

host::PhysicalPosition centred_over(host::PhysicalPosition owner_position,
                                    host::PhysicalSize owner_size, host::PhysicalSize size) {
  // Uses signed 64-bit arithmetic, so a window bigger than its owner gives a negative offset
  // rather than an unsigned wrap. Example: an owner at (100,50) sized 1200x800 and a window of
  // 840x1020 give dx 180 and dy -110, so x is 280 and y stays at 50.
  const std::int64_t dx = (static_cast<std::int64_t>(owner_size.width) - size.width) / 2;
  const std::int64_t dy = (static_cast<std::int64_t>(owner_size.height) - size.height) / 2;
  const std::int64_t x = owner_position.x + dx;
  const std::int64_t y = std::max<std::int64_t>(owner_position.y, owner_position.y + dy);
  auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // Both coordinates are clamped into the 32-bit range of the returned position.
  return {clamp32(x), clamp32(y)};
}

void fit_to_monitor(host::Window& window, double width, double height) {
  const auto monitor = window.current_monitor();
  if (!monitor) return;
  const auto fitted = fitted_height(*monitor, height);
  if (!fitted) return;
  // The window's own scale factor is preferred, with the monitor's as fallback. Logical size times
  // scale gives physical pixels: 560x680 at 1.5 becomes 840x1020.
  const double scale = window.scale_factor().value_or(monitor->scale_factor);
  (void)window.set_inner_size(
      host::PhysicalSize{static_cast<std::uint32_t>(std::lround(width * scale)),
                         static_cast<std::uint32_t>(std::lround(*fitted * scale))});
}

}  // namespace ornel
