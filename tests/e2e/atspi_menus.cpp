/*
 * Finds and drives a running program's menu bar through the AT-SPI accessibility tree. Each query
 * starts again from the desktop: find_app picks the application with the matching process id,
 * find_menu_bar searches a few container levels down, and child_named follows the given names.
 * items and click repeat this whole resolution every 100 ms until it succeeds or the timeout
 * passes, so menus that appear late are still found. Acc owns one reference per accessible and
 * releases it when dropped.
 */
#include "atspi_menus.h"

#include <atspi/atspi.h>

#include <functional>
#include <thread>
#include <utility>

namespace ornel::testing {
namespace {

using namespace std::chrono_literals;

// One reference to an accessible, released with it.
class Acc {
 public:
  Acc() = default;
  explicit Acc(AtspiAccessible* a) : m_a(a) {}
  Acc(Acc&& o) noexcept : m_a(std::exchange(o.m_a, nullptr)) {}
  // Swapping hands this object's old reference to the source, which releases it when it is
  // destroyed.
  Acc& operator=(Acc&& o) noexcept {
    std::swap(m_a, o.m_a);
    return *this;
  }
  Acc(const Acc&) = delete;
  Acc& operator=(const Acc&) = delete;
  ~Acc() {
    if (m_a != nullptr) g_object_unref(m_a);
  }
  AtspiAccessible* get() const { return m_a; }
  explicit operator bool() const { return m_a != nullptr; }

 private:
  AtspiAccessible* m_a = nullptr;
};

// The caller owns the returned name and frees it here; a null name gives an empty string.
std::string name_of(AtspiAccessible* a) {
  gchar* name = atspi_accessible_get_name(a, nullptr);
  std::string out = name != nullptr ? name : "";
  g_free(name);
  return out;
}

AtspiRole role_of(AtspiAccessible* a) { return atspi_accessible_get_role(a, nullptr); }

// Children whose fetch returns null are skipped, so positions in the result can differ from the
// accessible's own child indexes.
std::vector<Acc> children_of(AtspiAccessible* a) {
  std::vector<Acc> out;
  const gint count = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < count; ++i) {
    if (AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr))
      out.emplace_back(c);
  }
  return out;
}

// atspi_init runs once per process, on the first AtspiMenus made; a function-local static is
// initialized once even with concurrent callers.
void ensure_init() {
  static const bool ready = [] {
    atspi_init();
    return true;
  }();
  (void)ready;
}

// The caches are cleared so each poll sees the current tree rather than values cached on an
// earlier pass.
Acc find_app(pid_t pid) {
  Acc desktop(atspi_get_desktop(0));
  if (!desktop) return {};
  atspi_accessible_clear_cache(desktop.get());
  for (Acc& app : children_of(desktop.get())) {
    if (atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid)) {
      atspi_accessible_clear_cache(app.get());
      return std::move(app);
    }
  }
  return {};
}

// The first menu bar a few levels under the application (frame, box, bar): the webview's
// document is not searched.
Acc find_menu_bar(AtspiAccessible* a, int depth) {
  // resolve passes depth 3. Only frame, filler, panel and window roles are descended, and the
  // first menu bar found in child order wins.
  for (Acc& child : children_of(a)) {
    const AtspiRole role = role_of(child.get());
    if (role == ATSPI_ROLE_MENU_BAR) return std::move(child);
    if (depth > 0 && (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_FILLER ||
                      role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_WINDOW)) {
      if (Acc found = find_menu_bar(child.get(), depth - 1)) return found;
    }
  }
  return {};
}

Acc child_named(AtspiAccessible* a, const std::string& name) {
  for (Acc& child : children_of(a)) {
    if (name_of(child.get()) == name) return std::move(child);
  }
  return {};
}

// An empty path yields the menu bar itself; a name missing at any step yields an empty Acc.
Acc resolve(pid_t pid, const std::vector<std::string>& path) {
  Acc app = find_app(pid);
  if (!app) return {};
  Acc node = find_menu_bar(app.get(), 3);
  for (const std::string& name : path) {
    if (!node) return {};
    node = child_named(node.get(), name);
  }
  return node;
}

// The state set is a new reference, released here; a null set counts as the state being off.
bool has_state(AtspiAccessible* a, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  const bool on = set != nullptr && atspi_state_set_contains(set, state);
  if (set != nullptr) g_object_unref(set);
  return on;
}

// f runs at least once even with a zero timeout. The deadline is checked only after a failed try,
// so the whole wait can pass the timeout by up to one try's duration.
template <class T>
std::optional<T> poll(std::chrono::milliseconds timeout,
                      const std::function<std::optional<T>()>& f) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto v = f()) return v;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace

AtspiMenus::AtspiMenus(pid_t pid) : m_pid(pid) { ensure_init(); }

std::optional<std::vector<AtspiItem>> AtspiMenus::items(const std::vector<std::string>& path,
                                                        std::chrono::milliseconds timeout) const {
  // Separators are left out, so the result holds only the remaining items, in menu order.
  return poll<std::vector<AtspiItem>>(timeout, [&]() -> std::optional<std::vector<AtspiItem>> {
    Acc menu = resolve(m_pid, path);
    if (!menu) return std::nullopt;
    std::vector<AtspiItem> out;
    for (Acc& child : children_of(menu.get())) {
      if (role_of(child.get()) == ATSPI_ROLE_SEPARATOR) continue;
      out.push_back({name_of(child.get()), has_state(child.get(), ATSPI_STATE_ENABLED),
                     has_state(child.get(), ATSPI_STATE_CHECKED)});
    }
    return out;
  });
}

bool AtspiMenus::click(const std::vector<std::string>& path,
                       std::chrono::milliseconds timeout) const {
  return poll<bool>(timeout,
                    [&]() -> std::optional<bool> {
                      Acc item = resolve(m_pid, path);
                      // An absent or disabled item fails this try, so it is tried again until the
                      // timeout.
                      if (!item || !has_state(item.get(), ATSPI_STATE_ENABLED)) return std::nullopt;
                      AtspiAction* action = atspi_accessible_get_action_iface(item.get());
                      if (action == nullptr) return std::nullopt;
                      // Runs action 0, the item's first action; a FALSE result counts as a failed
                      // try.
                      const gboolean done = atspi_action_do_action(action, 0, nullptr);
                      g_object_unref(action);
                      if (done == FALSE) return std::nullopt;
                      return true;
                    })
      .has_value();
}

}  // namespace ornel::testing
