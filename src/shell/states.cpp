/*
 * Implements the helpers of the managed states: TempFile deletes its file when it is replaced or
 * destroyed, and the free functions read or prune the per-window maps of states looked up in a
 * StateRegistry. Every map access here goes through the Locked wrapper's lock(), and a lock that
 * yields nothing counts as no entry rather than as an error.
 */
#include "shell/states.h"

#include <system_error>

namespace ornel {

// The self-check matters: without it, moving a TempFile onto itself would delete its own file and
// then keep the path of a file that is gone.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    if (m_path) {
      // The error_code overload keeps removal failures, such as a file already deleted, from
      // throwing, so the operator can stay noexcept.
      std::error_code ec;
      fs::remove(*m_path, ec);
    }
    // The source is left with no path, so its destructor deletes nothing and the file now belongs
    // to this object alone.
    m_path = std::exchange(other.m_path, std::nullopt);
  }
  return *this;
}

// A default-constructed or moved-from TempFile holds no path and deletes nothing.
TempFile::~TempFile() {
  if (m_path) {
    std::error_code ec;
    fs::remove(*m_path, ec);
  }
}

// Each state starts default-constructed: empty maps and sets, unset optionals, and flags as their
// initializers give them (notify and background true, next_call 1).
void register_desktop_states(StateRegistry& registry) {
  registry.manage(std::make_shared<Documents>());
  registry.manage(std::make_shared<PageReplies>());
  registry.manage(std::make_shared<Menus>());
  registry.manage(std::make_shared<Recents>());
  registry.manage(std::make_shared<HandledCommands>());
  registry.manage(std::make_shared<Updates>());
  registry.manage(std::make_shared<EditorVersion>());
  registry.manage(std::make_shared<PreviewTemp>());
  registry.manage(std::make_shared<WindowCloseState>());
  registry.manage(std::make_shared<WindowPlacements>());
  registry.manage(std::make_shared<AppUpdate>());
  registry.manage(std::make_shared<ReceivedPdfs>());
  registry.manage(std::make_shared<Host>());
}

std::optional<DocumentEntry> document_entry(Documents& documents, const std::string& label) {
  auto guard = documents.windows.lock();
  if (!guard) return std::nullopt;
  // The entry is returned by value, so the caller holds no lock once this returns.
  const auto it = (*guard)->find(label);
  if (it == (*guard)->end()) return std::nullopt;
  return it->second;
}

bool window_has_document(const StateRegistry& states, const std::string& label) {
  // A registry without Menus gives false.
  Menus* menus = states.find<Menus>();
  if (menus == nullptr) return false;
  auto guard = menus->windows.lock();
  if (!guard) return false;
  const auto it = (*guard)->find(label);
  return it != (*guard)->end() && it->second.has_document;
}

// Each state is looked up on its own and skipped when absent, and each lock is released before the
// next is taken, so no two are ever held at once.
void forget_window_states(const StateRegistry& states, const std::string& label) {
  if (auto* d = states.find<Documents>()) {
    if (auto g = d->windows.lock()) (*g)->erase(label);
  }
  if (auto* m = states.find<Menus>()) {
    if (auto g = m->windows.lock()) (*g)->erase(label);
  }
  if (auto* u = states.find<Updates>()) {
    if (auto g = u->data.lock()) {
      (*g)->window_builds.erase(label);
      (*g)->notified_builds.erase(label);
    }
  }
  if (auto* p = states.find<WindowPlacements>()) {
    if (auto g = p->placements.lock()) (*g)->erase(label);
  }
}

}  // namespace ornel
