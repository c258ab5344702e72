// The notification-area icon and background mode: the icon exists while received-PDF
// notices and background mode are both on, its menu brings a window back, opens the web
// site or the About window, or quits; the settings step that applies both switches.
#pragma once

#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/menu.h"
#include "shell/received_prefs.h"

namespace ornel {

inline constexpr std::string_view kTrayId = "ornel-background";

// The icon's menu and tooltip in the current UI language.
std::vector<host::MenuEntry> tray_menu();
std::string_view tray_tooltip();

// Shows, hides or creates the icon for the ReceivedPdfs switches. Main thread.
void ensure_tray(host::App& app);

// Gives an existing icon the menu and tooltip of the current UI language; errors ignored.
void update_tray_language(host::App& app);

// A click on an item of the icon's menu. Main thread.
void on_tray_menu_event(host::App& app, std::string_view id);

// Makes a settings record take effect: the ReceivedPdfs switches and folders, the icon (on
// the main thread) and the start at sign-in (on a thread of its own). Any thread.
void apply_received_settings(host::App& app, const ReceivedPrefs& prefs);

// Ends the program: from now on the last window's close is not held back for background
// mode; the auxiliary windows close, then every editor window through its own close path
// (the current one last). With no editor window the program exits at once with 0. Main
// thread.
void quit_app(host::App& app);

}  // namespace ornel
