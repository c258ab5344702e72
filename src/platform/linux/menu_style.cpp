// The menu-bar colours as an application-wide GTK style sheet.
#include "platform/menu_style.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

namespace ornel::platform {
namespace {

// Two lower-case hex digits per channel: {255, 128, 0} gives "#ff8000".
std::string css_colour(const Rgb& c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

}  // namespace

bool apply_menu_bar_style(const MenuBarColours& colours) {
  if (gdk_display_get_default() == nullptr) return false;
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return false;
  // A single provider for the whole process: later calls reload its data, so the newest colours
  // replace the earlier ones instead of stacking up.
  static GtkCssProvider* provider = gtk_css_provider_new();  // kept for the process
  // Positional fields: 0 background, 1 hover, 2 text, 3 grey_text, 4 border; doubled braces are
  // the CSS braces themselves.
  const std::string css = fmt::format(
      "menubar {{ background-color: {0}; background-image: none; border-bottom: 1px solid {4}; "
      "box-shadow: none; }}\n"
      "menubar > menuitem {{ color: {2}; background-color: {0}; }}\n"
      "menubar > menuitem:hover {{ background-color: {1}; }}\n"
      "menubar > menuitem:disabled {{ color: {3}; }}\n",
      css_colour(colours.background), css_colour(colours.hover), css_colour(colours.text),
      css_colour(colours.grey_text), css_colour(colours.border));
  // The error out-parameter is null, so parse details are dropped and only false is returned.
  if (!gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()),
                                       nullptr)) {
    return false;
  }
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

}  // namespace ornel::platform
