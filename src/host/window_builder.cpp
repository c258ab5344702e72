/*
 * Collects window settings in a WindowOptions, starting from an 800 x 600 logical inner size and
 * centring, and hands a copy to the App for creation on the main thread. Each setter returns the
 * builder so calls chain. build leaves the options untouched, so one builder can build more than
 * once. The free helpers forward to the builder's init_script and to the window's eval_script.
 */
#include "host/window_builder.h"

namespace ornel::host {

WindowBuilder::WindowBuilder(App& app, std::string label, std::string url) : m_app(&app) {
  m_options.label = std::move(label);
  m_options.url = std::move(url);
  // These defaults are set here rather than in WindowOptions, whose own defaults leave the size
  // unset and centring off.
  m_options.inner_size = LogicalSize{800, 600};
  m_options.centered = true;
}

WindowBuilder& WindowBuilder::title(std::string title) {
  m_options.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  m_options.inner_size = LogicalSize{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  m_options.min_inner_size = LogicalSize{width, height};
  return *this;
}
// An explicit position turns centring off. Order matters: calling centered(true) afterwards turns
// it back on, and what the window does then with both set is decided by create_window.
WindowBuilder& WindowBuilder::position(PhysicalPosition position) {
  m_options.position = position;
  m_options.centered = false;
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool visible) {
  m_options.visible = visible;
  return *this;
}
WindowBuilder& WindowBuilder::centered(bool centered) {
  m_options.centered = centered;
  return *this;
}
WindowBuilder& WindowBuilder::resizable(bool resizable) {
  m_options.resizable = resizable;
  return *this;
}
WindowBuilder& WindowBuilder::decorations(bool decorations) {
  m_options.decorations = decorations;
  return *this;
}
WindowBuilder& WindowBuilder::always_on_top(bool always_on_top) {
  m_options.always_on_top = always_on_top;
  return *this;
}
WindowBuilder& WindowBuilder::focused(bool focused) {
  m_options.focused = focused;
  return *this;
}
WindowBuilder& WindowBuilder::owner(std::string label) {
  m_options.owner = std::move(label);
  return *this;
}
WindowBuilder& WindowBuilder::user_agent(std::string user_agent) {
  m_options.user_agent = std::move(user_agent);
  return *this;
}
// Scripts accumulate in call order, which is the order they run in. Calling this twice with the
// same text adds it twice.
WindowBuilder& WindowBuilder::init_script(std::string script) {
  m_options.init_scripts.push_back(std::move(script));
  return *this;
}
WindowBuilder& WindowBuilder::menu(MenuBarModel menu) {
  m_options.menu = std::move(menu);
  return *this;
}
// Handlers accumulate and run in the order they were added.
WindowBuilder& WindowBuilder::on_event(WindowEventHandler handler) {
  m_options.handlers.push_back(std::move(handler));
  return *this;
}

std::expected<WindowPtr, std::string> WindowBuilder::build() {
  App& app = *m_app;
  // The copy is moved into the main-thread call, so m_options stays intact for a later build or
  // for options().
  auto options = m_options;
  auto made = app.call_on_main([&app, options = std::move(options)]() mutable {
    return app.create_window(std::move(options));
  });
  // A failure of the main-thread call itself is passed on as its error text.
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

WindowBuilder webview_window_builder(App& app, std::string label, std::string url) {
  return WindowBuilder(app, std::move(label), std::move(url));
}

WindowBuilder& add_init_script(WindowBuilder& builder, std::string script) {
  return builder.init_script(std::move(script));
}

std::expected<void, std::string> eval_script(Window& window, std::string_view script) {
  return window.eval_script(script);
}

}  // namespace ornel::host
