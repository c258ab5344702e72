// Builders for webview windows with the host's default settings, and the two script helpers
// every window user needs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/window.h"

namespace ornel::host {

// Default settings: visible, resizable, 800 x 600 logical pixels, centred.
class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, std::string url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& position(PhysicalPosition position);
  WindowBuilder& visible(bool visible);
  WindowBuilder& centered(bool centered);
  WindowBuilder& resizable(bool resizable);
  WindowBuilder& decorations(bool decorations);
  WindowBuilder& always_on_top(bool always_on_top);
  WindowBuilder& focused(bool focused);
  WindowBuilder& owner(std::string label);
  WindowBuilder& user_agent(std::string user_agent);
  WindowBuilder& init_script(std::string script);
  WindowBuilder& menu(MenuBarModel menu);
  WindowBuilder& on_event(WindowEventHandler handler);

  WindowOptions& options() { return m_options; }
  // Builds the window on the main thread; the framework's error text on failure.
  std::expected<WindowPtr, std::string> build();

 private:
  App* m_app;
  WindowOptions m_options;
};

WindowBuilder webview_window_builder(App& app, std::string label, std::string url);

// Appends an initialization script: main frame only, before the page's own scripts, on
// every load of that webview.
WindowBuilder& add_init_script(WindowBuilder& builder, std::string script);

// Evaluates the script in the window's page without waiting for a result.
std::expected<void, std::string> eval_script(Window& window, std::string_view script);

}  // namespace ornel::host
