#include "shell/desktop_hooks.h"

namespace ornel {

// Returns the app's registered hooks record, else one static record with every hook empty.
const DesktopHooks& desktop_hooks(const host::App& app) {
  static const DesktopHooks kNoHooks;
  if (const DesktopHooks* hooks = app.state<DesktopHooks>()) return *hooks;
  return kNoHooks;
}

}  // namespace ornel
