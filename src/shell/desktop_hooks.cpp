#include "shell/desktop_hooks.h"

namespace ornel {
namespace {

DesktopHooks& process_hooks() {
  static DesktopHooks hooks;
  return hooks;
}

}  // namespace

const DesktopHooks& desktop_hooks(const host::App& app) {
  if (const DesktopHooks* hooks = app.state<DesktopHooks>()) return *hooks;
  return process_hooks();
}

void set_desktop_hooks(DesktopHooks hooks) { process_hooks() = std::move(hooks); }

}  // namespace ornel
