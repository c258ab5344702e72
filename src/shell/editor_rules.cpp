/*
 * Rules for editor windows that need no window of their own: the release-notes check at start-up
 * and its one-shot flag, the document name taken from a path or a title, the window a menu event
 * is for, and the origin and clipboard checks. They work only on plain values, plus the
 * last-version file in the data folder.
 */
#include "shell/editor_rules.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/strings.h"

namespace ornel {

namespace fs = std::filesystem;

namespace {

// Set by set_release_notes_pending and cleared by the first take; atomic because windows may take
// it from different threads.
std::atomic<bool> g_release_notes{false};

// Trims ASCII whitespace only.
std::string_view trim_view(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

}  // namespace

bool last_version_needs_notes(const DataDir& dir, std::string_view version) {
  if (const auto file = data_file(dir, kLastVersionFile)) {
    std::ifstream in(*file, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      // The stored version is trimmed before the comparison, so a trailing line end written by
      // hand still counts as a match.
      if (trim_view(text.str()) == version) return false;
    }
  }
  // A missing or different version lands here. When the about preferences call for the notes, the
  // version is not recorded here; otherwise it is recorded at once and no notes are shown.
  if (read_about_prefs(dir)) return true;
  record_last_version(dir, version);
  return false;
}

void record_last_version(const DataDir& dir, std::string_view version) {
  const auto file = data_file(dir, kLastVersionFile);
  if (!file) return;
  std::error_code ec;
  // A directory that cannot be created is ignored; any write failure is also dropped.
  fs::create_directories(file->parent_path(), ec);
  (void)write_settings_bytes(*file, version, "ultima versione: ");
}

void set_release_notes_pending() { g_release_notes.store(true); }
// exchange hands true to exactly one caller for each set.
bool take_release_notes_pending() { return g_release_notes.exchange(false); }

std::string_view assistant_title_suffix(LanguageIndex language) {
  static constexpr Localized kSuffix = {" \u2013 Assistente", " \u2013 Assistant",
                                        " \u2013 Assistant", " \u2013 Assistent",
                                        " \u2013 Asistente"};
  return localized(kSuffix, language);
}

std::string with_assistant_suffix(std::string title, LanguageIndex language) {
  const std::string_view suffix = assistant_title_suffix(language);
  // Appending only when the suffix is missing keeps repeated calls from stacking suffixes.
  if (!title.ends_with(suffix)) title += suffix;
  return title;
}

std::string current_document_name(const std::optional<std::string>& path,
                                  const std::optional<std::string>& title, LanguageIndex language) {
  if (path) {
    const std::string last = fs::path(*path).filename().string();
    // An empty last component, as in a path ending in a separator, or one that is not UTF-8 falls
    // back to the title.
    if (!last.empty() && is_valid_utf8(last)) return last;
  }
  if (!title) return "document.pdf";
  constexpr std::string_view kPrefix = "Ornel PDF - ";
  std::string_view name = *title;
  if (name.starts_with(kPrefix)) {
    // A title that is only "Ornel PDF - " keeps the prefix text, which trims to "Ornel PDF -".
    const std::string_view rest = trim_view(name.substr(kPrefix.size()));
    if (!rest.empty()) name = rest;
  }
  const std::string_view suffix = assistant_title_suffix(language);
  while (!suffix.empty() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  name = trim_view(name);
  if (name.empty()) return "document.pdf";
  return std::string(name);
}

std::optional<std::string> menu_event_target(std::span<const FocusProbe> windows) {
  for (const FocusProbe& w : windows) {
    // A window whose focus cannot be queried counts as unfocused.
    if (w.focused.value_or(false)) return w.label;
  }
  if (windows.empty()) return std::nullopt;
  return windows.back().label;
}

bool is_on_editor_origin(const Url& loading, const Url& editor) {
  const auto port_of = [](const Url& u) { return u.port ? u.port : default_port(u.scheme); };
  return loading.scheme == editor.scheme && loading.host == editor.host &&
         port_of(loading) == port_of(editor);
}

bool reachability_is_recent(std::optional<std::chrono::steady_clock::time_point> last_good,
                            std::chrono::steady_clock::time_point now) {
  // A last success that lies in the future is not recent. Seconds are truncated, so 9.9 s is still
  // recent and 10.0 s is not.
  if (!last_good || now < *last_good) return false;
  return std::chrono::duration_cast<std::chrono::seconds>(now - *last_good).count() < 10;
}

bool grants_clipboard_read(std::string_view requesting_uri, std::string_view production_host,
                           std::string_view development_host) {
  const auto url = parse_url(requesting_uri);
  // Any explicit port is refused, even 443.
  if (!url || url->scheme != "https" || url->port) return false;
  return url->host == production_host || url->host == development_host;
}

}  // namespace ornel
