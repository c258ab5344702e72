// The reset of the editor: after the user confirms, the webviews' browsing data (cache,
// storage, sign-in, the editor's offline copy) is cleared and every editor window loads the
// editor again. Also the marker file that says an offline copy of the editor exists.
#pragma once

#include <functional>
#include <string>

#include "core/language.h"
#include "host/app.h"

namespace ornel {

// Creates (present) or deletes the offline-copy marker; nothing before its path is known.
// Errors are ignored.
void set_offline_copy_marker(bool present);

// The confirmation in the UI language: title, message, reset and cancel buttons.
host::MessageDialog reset_confirmation(LanguageIndex language);

// Reloads one editor window after the reset (its start: editor or unreachable page).
using ReloadWindow = std::function<void(host::App&, const std::string& label)>;

// Shows the confirmation and resets on the user's yes. Any thread; returns at once.
void confirm_reset(host::App& app, ReloadWindow reload = {});

// The reset itself (nothing unless confirmed). Main thread.
void perform_reset(host::App& app, bool confirmed, ReloadWindow reload = {});

}  // namespace ornel
