// The About window: one at a time (a new request replaces the open one), its page address
// from the editor's version data, its height fitted to the screen, and, over an editor
// window, centred and modal. Also the news of a new version, shown once by itself.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/window.h"
#include "shell/states.h"

namespace ornel {

inline constexpr std::string_view kAboutLabel = "about";
inline constexpr double kAboutWidth = 560;
inline constexpr double kAboutHeight = 720;
inline constexpr std::chrono::milliseconds kNewsDelay{2500};

// What an opener hands to the window.
struct AboutRequest {
  std::optional<std::string> build;  // the build the calling window's page reported
  EditorVersionData editor;          // what the editor page reported of its version
  std::optional<std::string> owner;  // the editor window the About window is modal over
};

// "ornel://localhost/informazioni" with the present values as form-encoded query pairs
// ("build", "version", "radaee", "buildTime", "buildId", in that order).
std::string about_page_address(const AboutRequest& request);

// Main thread: closes an open About window, then opens the new one. Failures are logged.
void show_about_window(host::App& app, AboutRequest request);
// Any thread: posts show_about_window; the error when the post fails.
std::expected<void, std::string> run_about_window(host::App& app, AboutRequest request);

// A copy of the EditorVersion state (all absent when it cannot be read).
EditorVersionData editor_version_snapshot(host::App& app);

// "--about" and the tray: no owner, the build recorded for no window in particular.
std::expected<void, std::string> open_about(host::App& app);
// Help > About of an editor window: over that window, with the build its page reported.
std::expected<void, std::string> open_about_for_window(host::App& app, const std::string& label);

// The news of this version over a new editor window: after `delay`, the About window opens
// over it; this version then counts as seen (also when the window could not be opened).
void about_news(host::App& app, const std::string& label, std::chrono::milliseconds delay);
// The same on a plain thread of its own, not waited for.
void start_about_news_thread(host::App& app, const std::string& label);

// The height (logical pixels) that fits a window of `height` on the monitor: the work area's
// logical height less 40 when that is smaller than `height` and above 300; none otherwise.
std::optional<double> fitted_height(const host::Monitor& monitor, double height);

// Where a window of `size` goes to be centred over its owner, never above the owner's top.
host::PhysicalPosition centred_over(host::PhysicalPosition owner_position,
                                    host::PhysicalSize owner_size, host::PhysicalSize size);

// Fits a new auxiliary window's height to its monitor (nothing without one).
void fit_to_monitor(host::Window& window, double width, double height);

}  // namespace ornel
