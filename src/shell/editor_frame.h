// The frame of the editor windows: the menu bar in the web editor's light colours, and the
// switch of the shell extension's diagnostic thumbnail log, offered as a check item at the
// end of every editor window's Window menu.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/language.h"
#include "host/app.h"
#include "host/menu.h"
#include "shell/thumbnail_logging.h"

namespace ornel {

// The id of the frame's toggle item.
inline constexpr std::string_view kThumbnailLoggingItem = "frame.thumbnailLogging";

// The switch as the key store shared with the shell extension holds it (off when the store
// cannot be read).
ThumbnailLogging read_thumbnail_logging();
// Sets the switch ("registro ThumbnailLogging: ..." on failure); the state read back.
[[nodiscard]] std::expected<ThumbnailLogging, std::string> write_thumbnail_logging(bool on);

// Appends a separator and the toggle, checked when `logging_on`, to the Window menu (the
// fourth menu of the bar; the last one when the bar is shorter).
void append_frame_items(host::MenuBarModel& bar, bool logging_on, LanguageIndex language);

// A click on the toggle of `label`'s window: flips the switch and shows the state read back
// (the earlier state when the write failed). False for any other item.
[[nodiscard]] bool handle_frame_menu_item(host::App& app, const std::string& label,
                                          std::string_view id);

// The menu-bar colours for the whole process, once (nothing without a display).
void apply_frame_style();

}  // namespace ornel
