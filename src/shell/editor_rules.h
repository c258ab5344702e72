// Small rules of the editor windows that need no window: the release-notes bookkeeping, the
// name of the current document, the target of an application menu event, the editor origin
// of a page load and the hosts that may read the clipboard.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/language.h"
#include "core/url.h"
#include "shell/settings.h"

namespace ornel {

inline constexpr std::string_view kLastVersionFile = "ultima-versione.txt";

// At start-up: when the version last seen is not this one, either asks for the release notes
// (the About window opens by itself) or records this version at once. True when the notes are due.
bool last_version_needs_notes(const DataDir& dir, std::string_view version);

// Records the version as seen (no line end); failures are ignored.
void record_last_version(const DataDir& dir, std::string_view version);

// The one-shot release-notes flag: set at start-up, taken by the first editor window.
void set_release_notes_pending();
bool take_release_notes_pending();

// " – Assistente" and its translations: what an editor window's title carries while an
// assistant works in it.
std::string_view assistant_title_suffix(LanguageIndex language);

// `title` ending with the assistant suffix of `language` (appended unless already there).
std::string with_assistant_suffix(std::string title, LanguageIndex language);

// The display name of a window's document: the path's last component, else the title without
// "Ornel PDF - " and without trailing assistant suffixes, else "document.pdf".
std::string current_document_name(const std::optional<std::string>& path,
                                  const std::optional<std::string>& title, LanguageIndex language);

struct FocusProbe {
  std::string label;
  std::optional<bool> focused;  // none when the focus cannot be queried
};

// The editor window an application menu event is for: the first focused one (list order),
// else the last; none without windows.
std::optional<std::string> menu_event_target(std::span<const FocusProbe> windows);

// Same scheme, host and port (explicit or the scheme's default) as the editor address.
bool is_on_editor_origin(const Url& loading, const Url& editor);

// Whether a probe this recent makes another one needless (less than 10 whole seconds ago).
bool reachability_is_recent(std::optional<std::chrono::steady_clock::time_point> last_good,
                            std::chrono::steady_clock::time_point now);

// A clipboard-read request is granted only to https pages of the two editor hosts on their
// default port.
bool grants_clipboard_read(std::string_view requesting_uri, std::string_view production_host,
                           std::string_view development_host);

}  // namespace ornel
