#include "shell/desktop_hooks.h"

namespace ornel {

const DesktopHooks& desktop_hooks(const host::App& app) {
  static const DesktopHooks kNone;
  if (const DesktopHooks* hooks = app.state<DesktopHooks>()) return *hooks;
  return kNone;
}

}  // namespace ornel
