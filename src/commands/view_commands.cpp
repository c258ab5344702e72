/*
 * Handles the editor page's view commands: reading the saved side panels, reporting the shown
 * panels, and storing the last zoom and the zoom documents open with in the view preferences file.
 * Panel reports go through apply_panel_report, which receives the Menus state and a callback that
 * applies one window's menu record to that window. Both zoom writes share rewrite_view_prefs,
 * which reads the file, replaces one value and writes it back.
 */
#include "commands/view_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/args.h"
#include "shell/desktop_env.h"
#include "shell/panels.h"
#include "shell/states.h"
#include "ui/menu_windows.h"

namespace ornel::commands {

namespace {

inline constexpr std::string_view kBadZoom = "scala non valida";
inline constexpr std::string_view kBadOpenZoom = "valore non valido";

// An unset side becomes JSON null, not false.
Json nullable(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

host::IpcResult panel_preferences(host::App&, const host::Invocation&) {
  const DataDir dir = desktop_data_dir();
  PanelPrefs prefs;
  // With remember_layout off, the stored panels are not read and both sides come back null.
  if (load_shell_prefs(dir).remember_layout) {
    if (const auto path = panel_prefs_path(dir)) prefs = read_panel_prefs(*path);
  }
  return reply(Json{{"left", nullable(prefs.left)}, {"right", nullable(prefs.right)}});
}

host::IpcResult report_panels(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto left = args.opt_flag("left");
  if (!left) return fail(left.error());
  auto right = args.opt_flag("right");
  if (!right) return fail(right.error());
  // save is required, while left and right may each be absent.
  auto save = args.flag("save");
  if (!save) return fail(save.error());
  auto menus = command_state<Menus>(app, "Menus", call.command);
  if (!menus) return fail(menus.error());
  // The label is copied so that the callback can capture it by reference for the length of the
  // apply_panel_report call.
  const std::string label = call.label;
  auto applied = apply_panel_report(
      desktop_data_dir(), label, **menus, *left, *right, *save,
      [&app, &label](const WindowMenu& menu) { return apply_window_menu_state(app, label, menu); });
  if (!applied) return fail(applied.error());
  return reply();
}

// Reads vista.json, lets `change` replace one of its two values, writes it back.
template <class Change>
host::IpcResult rewrite_view_prefs(Change change) {
  const auto path = view_prefs_path(desktop_data_dir());
  if (!path) return fail(std::string(kNoDataFolder));
  ViewPrefs prefs = read_view_prefs(*path);
  change(prefs);
  if (auto written = write_view_prefs(*path, prefs); !written) return fail(written.error());
  return reply();
}

host::IpcResult report_zoom(host::App&, const host::Invocation& call) {
  const Args args(call);
  auto mode = args.text("mode");
  if (!mode) return fail(mode.error());
  auto percent = args.opt_number("percent");
  if (!percent) return fail(percent.error());
  const auto zoom = reported_zoom(*mode, *percent);
  if (!zoom) return fail(std::string(kBadZoom));
  return rewrite_view_prefs([&](ViewPrefs& prefs) { prefs.last_zoom = *zoom; });
}

host::IpcResult set_open_zoom(host::App&, const host::Invocation& call) {
  const Args args(call);
  auto value = args.text("value");
  if (!value) return fail(value.error());
  const auto open = parse_open_zoom(*value);
  if (!open) return fail(std::string(kBadOpenZoom));
  return rewrite_view_prefs([&](ViewPrefs& prefs) { prefs.open_zoom = *open; });
}

}  // namespace

std::optional<Zoom> reported_zoom(std::string_view mode, std::optional<double> percent) {
  // The fit modes carry 0 and ignore percent.
  if (mode == "fitPage") return Zoom{Zoom::Mode::FitPage, 0};
  if (mode == "fitWidth") return Zoom{Zoom::Mode::FitWidth, 0};
  // Any other mode, a missing percent, NaN or infinity gives none.
  if (mode != "zoom" || !percent || !std::isfinite(*percent)) return std::nullopt;
  // Rounding and then clamping to the uint32 range keeps the cast defined. For example, 33.6
  // becomes 34; -5 becomes 0 and then 25; 1e12 becomes 4294967295 and then 400.
  const double rounded = std::clamp(std::round(*percent), 0.0, 4294967295.0);
  const auto whole = static_cast<std::uint32_t>(rounded);
  return Zoom{Zoom::Mode::Percent, std::clamp<std::uint32_t>(whole, 25, 400)};
}

std::vector<CommandRow> view_commands() {
  return {
      sync_command("panel_preferences", panel_preferences),
      sync_command("report_panels", report_panels),
      sync_command("report_zoom", report_zoom),
      sync_command("set_open_zoom", set_open_zoom),
  };
}

}  // namespace ornel::commands
