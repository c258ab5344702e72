/*
 * Reads and writes the small JSON and text settings files of the data folder. Each JSON reader
 * goes through read_settings_json and the Members helper, which looks up keys, checks their types
 * and flags the whole object invalid on a repeated or mistyped key. The reader then returns its
 * record only when valid, and the defaults otherwise. Writers build an ordered JSON object,
 * pretty-print it and hand the bytes to write_settings_bytes, which creates the folder and
 * replaces the file.
 */
#include "shell/settings.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/strings.h"
#include "core/sys_error.h"

namespace ornel {
namespace {

// Reads the members of one object of a settings file. A known member that is repeated or
// of the wrong type marks the whole file invalid.
class Members {
 public:
  // `pointer` is the JSON pointer of `object` within `doc`, empty for the root. It is used to ask
  // the document about duplicate keys.
  Members(const JsonDocument& doc, const Json& object, std::string pointer)
      : m_doc(doc), m_object(object), m_pointer(std::move(pointer)) {}

  bool valid() const { return m_valid; }

  const Json* find(std::string_view key) {
    // The duplicate check runs before the lookup. A key repeated in the text therefore invalidates
    // the object and reads as missing.
    if (m_doc.has_duplicate(m_pointer + "/" + json_pointer_token(key))) {
      m_valid = false;
      return nullptr;
    }
    const auto it = m_object.find(std::string(key));
    // A missing key is not an error, and the caller keeps its default.
    return it == m_object.end() ? nullptr : &*it;
  }

  std::optional<bool> boolean(std::string_view key) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) {
      m_valid = false;
      return std::nullopt;
    }
    return v->get<bool>();
  }

  // A bool or null member into `out` (null: unset); a missing member leaves `out` alone.
  void nullable_boolean(std::string_view key, std::optional<bool>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (v->is_null()) {
      out.reset();
    } else if (v->is_boolean()) {
      out = v->get<bool>();
    } else {
      m_valid = false;
    }
  }

  // `reader` turns the value into T or none, for example json_u32 for the unsigned fields. None
  // for a present key marks the object invalid, while a missing key does not.
  template <class T, class Reader>
  std::optional<T> integer(std::string_view key, Reader reader) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    auto n = reader(*v);
    if (!n) m_valid = false;
    return n;
  }

  std::optional<std::string> string(std::string_view key) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) {
      m_valid = false;
      return std::nullopt;
    }
    return v->get<std::string>();
  }

  // Lets a nested reader such as read_zoom mark its parent invalid.
  void invalidate() { m_valid = false; }
  const std::string& pointer() const { return m_pointer; }
  const JsonDocument& doc() const { return m_doc; }

 private:
  const JsonDocument& m_doc;
  const Json& m_object;
  std::string m_pointer;
  bool m_valid = true;
};

// `present` tells the caller whether the key exists at all. A missing key is not invalid, but a
// present, malformed zoom invalidates `parent`, and the caller's valid() check then turns that
// into all defaults.
std::optional<Zoom> read_zoom(Members& parent, std::string_view key, bool& present) {
  const Json* v = parent.find(key);
  present = v != nullptr;
  if (v == nullptr) return std::nullopt;
  if (!v->is_object()) {
    parent.invalidate();
    return std::nullopt;
  }
  // The child shares the document, and its pointer becomes "/lastZoom" for that key, so duplicates
  // inside the zoom object are caught too.
  Members m(parent.doc(), *v, parent.pointer() + "/" + json_pointer_token(key));
  const auto mode = m.string("mode");
  Zoom z;
  // mode is required, so a zoom object without a string mode invalidates the parent.
  if (!mode) {
    parent.invalidate();
    return std::nullopt;
  }
  if (*mode == "fitPage") {
    z.mode = Zoom::Mode::FitPage;
  } else if (*mode == "fitWidth") {
    z.mode = Zoom::Mode::FitWidth;
  } else if (*mode == "percent") {
    z.mode = Zoom::Mode::Percent;
    // Only percent mode reads the percent member, and there it is required. The other modes leave
    // percent at 0 and never look at that key, even a repeated one.
    const auto p = m.integer<std::uint32_t>("percent", json_u32);
    if (!p) {
      parent.invalidate();
      return std::nullopt;
    }
    z.percent = *p;
  } else {
    parent.invalidate();
    return std::nullopt;
  }
  if (!m.valid()) {
    parent.invalidate();
    return std::nullopt;
  }
  return z;
}

// Writes null when unset, so the file keeps the three states read_panel_prefs tells apart.
OrderedJson nullable(const std::optional<bool>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }

}  // namespace

std::optional<fs::path> data_file(const DataDir& dir, std::string_view name) {
  // An absent data folder gives no path, so callers skip reading or writing.
  if (!dir) return std::nullopt;
  return *dir / std::string(name);
}

std::optional<fs::path> shell_prefs_path(const DataDir& dir) { return data_file(dir, "impostazioni.json"); }
std::optional<fs::path> window_geometry_path(const DataDir& dir) { return data_file(dir, "finestra.json"); }
std::optional<fs::path> view_prefs_path(const DataDir& dir) { return data_file(dir, "vista.json"); }
std::optional<fs::path> panel_prefs_path(const DataDir& dir) { return data_file(dir, "pannelli.json"); }
std::optional<fs::path> about_prefs_path(const DataDir& dir) { return data_file(dir, "informazioni.json"); }
std::optional<fs::path> editor_language_path(const DataDir& dir) { return data_file(dir, "lingua-editor.txt"); }

std::optional<JsonDocument> read_settings_json(const fs::path& path) {
  const auto text = read_file_capped(path, kSettingsFileCap);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto doc = parse_json_document(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::expected<void, std::string> write_settings_bytes(const fs::path& path, std::string_view bytes,
                                                      std::string_view prefix) {
  std::error_code ec;
  // Only a path with a folder part needs folders created. A bare file name is relative to the
  // current folder.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    // Folder errors carry no prefix, unlike file errors.
    if (ec) return std::unexpected(system_error_text(ec));
  }
  auto written = replace_file(path, bytes);
  if (!written) return std::unexpected(std::string(prefix) + system_error_text(written.error()));
  return {};
}

ShellPrefs read_shell_prefs(const fs::path& path) {
  const auto doc = read_settings_json(path);
  // A file that is valid JSON but not an object gives the defaults, just like a missing one.
  if (!doc || !doc->value.is_object()) return {};
  Members m(*doc, doc->value, "");
  ShellPrefs p;
  if (auto v = m.boolean("checkUpdates")) p.check_updates = *v;
  if (auto v = m.boolean("rememberLayout")) p.remember_layout = *v;
  // One bad member discards the good one too: {"checkUpdates": false, "rememberLayout": 1} gives
  // both as true.
  return m.valid() ? p : ShellPrefs{};
}

ShellPrefs load_shell_prefs(const DataDir& dir) {
  const auto path = shell_prefs_path(dir);
  return path ? read_shell_prefs(*path) : ShellPrefs{};
}

std::expected<void, std::string> write_shell_prefs(const fs::path& path, bool check_updates,
                                                   bool remember_layout) {
  OrderedJson j;
  j["checkUpdates"] = check_updates;
  j["rememberLayout"] = remember_layout;
  return write_settings_bytes(path, dump_pretty(j), "scrittura impostazioni: ");
}

std::optional<WindowGeometry> read_window_geometry(const fs::path& path) {
  const auto doc = read_settings_json(path);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  Members m(*doc, doc->value, "");
  const Json* bounds = m.find("bounds");
  // bounds is required and must be an object, while maximized is optional and falls back to false.
  if (bounds == nullptr || !bounds->is_object()) return std::nullopt;
  Members b(*doc, *bounds, "/bounds");
  const auto x = b.integer<std::int32_t>("x", json_i32);
  const auto y = b.integer<std::int32_t>("y", json_i32);
  const auto w = b.integer<std::uint32_t>("width", json_u32);
  const auto h = b.integer<std::uint32_t>("height", json_u32);
  const auto maximized = m.boolean("maximized");
  // All four numbers must be present and accepted by their readers. A repeated key in either
  // object also means no geometry is restored.
  if (!x || !y || !w || !h || !b.valid() || !m.valid()) return std::nullopt;
  return WindowGeometry{Rect{*x, *y, *w, *h}, maximized.value_or(false)};
}

std::expected<void, std::string> write_window_geometry(const fs::path& path, const WindowGeometry& g) {
  OrderedJson bounds;
  bounds["x"] = g.bounds.x;
  bounds["y"] = g.bounds.y;
  bounds["width"] = g.bounds.width;
  bounds["height"] = g.bounds.height;
  OrderedJson j;
  j["bounds"] = std::move(bounds);
  j["maximized"] = g.maximized;
  return write_settings_bytes(path, dump_pretty(j), "scrittura finestra: ");
}

std::string_view open_zoom_name(OpenZoom z) {
  switch (z) {
    case OpenZoom::FitPage: return "fitPage";
    case OpenZoom::FitWidth: return "fitWidth";
    // Last falls through to the return after the switch, which also covers any value outside the
    // enum.
    case OpenZoom::Last: break;
  }
  return "last";
}

std::optional<OpenZoom> parse_open_zoom(std::string_view text) {
  if (text == "fitPage") return OpenZoom::FitPage;
  if (text == "fitWidth") return OpenZoom::FitWidth;
  if (text == "last") return OpenZoom::Last;
  return std::nullopt;
}

OrderedJson zoom_to_json(const Zoom& z) {
  OrderedJson j;
  switch (z.mode) {
    case Zoom::Mode::FitPage: j["mode"] = "fitPage"; break;
    case Zoom::Mode::FitWidth: j["mode"] = "fitWidth"; break;
    case Zoom::Mode::Percent:
      j["mode"] = "percent";
      // percent is written only for Percent mode, matching read_zoom, which reads it only there.
      j["percent"] = z.percent;
      break;
  }
  return j;
}

ViewPrefs read_view_prefs(const fs::path& path) {
  const auto doc = read_settings_json(path);
  if (!doc || !doc->value.is_object()) return {};
  Members m(*doc, doc->value, "");
  ViewPrefs p;
  // An openZoom string other than fitPage, fitWidth or last returns the defaults at once. A
  // non-string openZoom invalidates m and gives the defaults at the end.
  if (const auto open = m.string("openZoom")) {
    const auto z = parse_open_zoom(*open);
    if (!z) return {};
    p.open_zoom = *z;
  }
  bool present = false;
  const auto last = read_zoom(m, "lastZoom", present);
  // A missing lastZoom keeps the default FitPage zoom, while a malformed one leaves m invalid.
  if (last) p.last_zoom = *last;
  return m.valid() ? p : ViewPrefs{};
}

ViewPrefs load_view_prefs(const DataDir& dir) {
  const auto path = view_prefs_path(dir);
  return path ? read_view_prefs(*path) : ViewPrefs{};
}

std::expected<void, std::string> write_view_prefs(const fs::path& path, const ViewPrefs& prefs) {
  OrderedJson j;
  j["openZoom"] = std::string(open_zoom_name(prefs.open_zoom));
  j["lastZoom"] = zoom_to_json(prefs.last_zoom);
  return write_settings_bytes(path, dump_pretty(j), "scrittura vista: ");
}

PanelPrefs read_panel_prefs(const fs::path& path) {
  const auto doc = read_settings_json(path);
  if (!doc || !doc->value.is_object()) return {};
  Members m(*doc, doc->value, "");
  PanelPrefs p;
  // The record starts unset. A missing key or null leaves it unset, and a bool sets it.
  m.nullable_boolean("left", p.left);
  m.nullable_boolean("right", p.right);
  return m.valid() ? p : PanelPrefs{};
}

std::expected<void, std::string> write_panel_prefs(const fs::path& path, const PanelPrefs& prefs) {
  OrderedJson j;
  j["left"] = nullable(prefs.left);
  j["right"] = nullable(prefs.right);
  return write_settings_bytes(path, dump_pretty(j), "scrittura pannelli: ");
}

bool read_about_prefs(const DataDir& dir) {
  const auto path = about_prefs_path(dir);
  // Auto-open defaults to true whenever the choice can't be read: no data folder, no file, a bad
  // file or no autoOpen key.
  if (!path) return true;
  const auto doc = read_settings_json(*path);
  if (!doc || !doc->value.is_object()) return true;
  Members m(*doc, doc->value, "");
  const auto v = m.boolean("autoOpen");
  return m.valid() ? v.value_or(true) : true;
}

std::expected<void, std::string> write_about_prefs(const fs::path& path, bool auto_open) {
  OrderedJson j;
  j["autoOpen"] = auto_open;
  // With an empty prefix, a failed write returns the system's text alone.
  return write_settings_bytes(path, dump_pretty(j), "");
}

std::optional<std::string> read_editor_language(const DataDir& dir) {
  const auto path = editor_language_path(dir);
  if (!path) return std::nullopt;
  const auto text = read_file_capped(*path, kSettingsFileCap);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  // A file holding en followed by a newline reads as "en" after trimming, while "EN" matches no
  // code.
  const std::string_view v = trim_unicode(*text);
  for (const char* code : {"auto", "it", "en", "fr", "de", "es"}) {
    if (v == code) return std::string(v);
  }
  return std::nullopt;
}

std::expected<void, std::string> write_editor_language(const fs::path& path, std::string_view code) {
  // The code is written exactly as given, with no check against the accepted list and no newline
  // added.
  return write_settings_bytes(path, code, "");
}

std::expected<void, std::string> remove_settings_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(system_error_text(ec));
  return {};
}

}  // namespace ornel
