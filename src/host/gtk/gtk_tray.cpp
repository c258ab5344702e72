// Tray icons: an application indicator with its menu.
#include <libayatana-appindicator/app-indicator.h>

#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Ref;

// A tray backed by an application indicator. It keeps its options so the menu and tooltip can be
// rebuilt or changed later.
class GtkTray : public Tray {
 public:
  GtkTray(GtkApp& app, TrayOptions options) : m_app(&app), m_options(std::move(options)) {
    m_indicator =
        Ref<AppIndicator>(app_indicator_new(m_options.id.c_str(), m_options.icon_name.c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    // A new indicator starts active, matching m_visible's initial true.
    app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_title(m_indicator.get(), m_options.tooltip.c_str());
    (void)set_menu(m_options.menu);
  }
  // Destroying the tray makes the indicator passive, hiding it. This happens when the last TrayPtr
  // to the tray is released.
  ~GtkTray() override { app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE); }
  const std::string& id() const override { return m_options.id; }
  std::expected<void, std::string> set_menu(std::vector<MenuEntry> menu) override {
    m_options.menu = std::move(menu);
    // The click callback captures the app and a copy of on_menu rather than this, so it does not
    // depend on the tray object.
    GtkApp* app = m_app;
    auto on_menu = m_options.on_menu;
    // The menu gets no accelerator group and no select-all action, so shortcuts are only displayed
    // and SelectAll entries do nothing.
    MenuBuild built = build_menu(m_options.menu, nullptr,
                                 [app, on_menu](const std::string& id) {
                                   if (on_menu) on_menu(*app, id);
                                 },
                                 {});
    // The items are made visible before the menu is handed to the indicator.
    gtk_widget_show_all(built.widget);
    app_indicator_set_menu(m_indicator.get(), GTK_MENU(built.widget));
    return {};
  }
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override {
    m_options.tooltip = std::string(tooltip);
    app_indicator_set_title(m_indicator.get(), m_options.tooltip.c_str());
    return {};
  }
  std::expected<void, std::string> set_visible(bool visible) override {
    m_visible = visible;
    app_indicator_set_status(m_indicator.get(),
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }
  // Reports the last value passed to set_visible, not a state read back from the indicator.
  bool visible() const override { return m_visible; }

 private:
  GtkApp* m_app;
  TrayOptions m_options;
  Ref<AppIndicator> m_indicator;
  bool m_visible = true;
};

}  // namespace

std::expected<TrayPtr, std::string> GtkApp::create_tray(TrayOptions options) {
  // Tray ids are unique, so a second tray with an existing id is refused.
  if (tray_by_id(options.id)) return std::unexpected("tray " + options.id + " exists");
  auto tray = std::make_shared<GtkTray>(*this, std::move(options));
  m_trays.push_back(tray);
  return tray;
}

TrayPtr GtkApp::tray_by_id(std::string_view id) const {
  for (const auto& t : m_trays) {
    if (t->id() == id) return t;
  }
  return nullptr;
}

void GtkApp::remove_tray(std::string_view id) {
  // Removes every tray with this id from the list. The indicator is hidden only once any other
  // holder of the TrayPtr releases it too.
  std::erase_if(m_trays, [&](const auto& t) { return t->id() == id; });
}

}  // namespace ornel::host::gtk
