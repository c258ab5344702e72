// What an editor window does when its webview starts and finishes loading a page.
#pragma once

#include "host/app.h"
#include "host/window.h"

namespace ornel {

// Finished: the page scripts run again. Started: an editor page whose host has not been
// seen lately is checked in the background (the unreachable page replaces it when the host
// does not answer), the window's live readiness is forgotten and its menu flags reset.
void on_editor_page_load(host::App& app, host::Window& window, const host::PageLoadEvent& event);

}  // namespace ornel
