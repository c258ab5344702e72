// The access check of every IPC call: which window, showing which page, may call which
// command, decided by the access table resolved from the capability manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "access/access_table.h"
#include "access/editor_origins.h"
#include "core/url.h"

namespace ornel {

// What page addresses are classified and matched against.
struct AccessOrigins {
  // The configured frontend address: pages of its scheme, host and port are local, as are
  // the program's own pages (scheme "ornel").
  Url frontend;
  // The editor origins the program runs with; remote patterns written for an editor
  // follow them.
  EditorOrigins editors;
};

class CommandAccess {
 public:
  CommandAccess(const AccessTable& table, AccessOrigins origins);

  // nullopt when the call is allowed; otherwise the refusal text: "Command {name} not
  // found" for a key no manifest names, "Command {name} not allowed by ACL" when no grant
  // covers the window label and the page address.
  std::optional<std::string> refusal(std::string_view command, std::string_view window_label,
                                     std::string_view page_url) const;

 private:
  struct RemoteMatcher {
    bool valid = false;
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;  // glob
  };

  bool grant_matches(const AccessGrant& grant, std::string_view window_label, bool local_page,
                     const std::optional<Url>& page) const;

  const AccessTable& m_table;
  AccessOrigins m_origins;
  std::vector<RemoteMatcher> m_matchers;
  std::unordered_map<const AccessGrant*, std::size_t> m_matcher_of;
};

// The check with the table and the origins given.
std::optional<std::string> command_access_refusal(const AccessTable& table,
                                                  const AccessOrigins& origins,
                                                  std::string_view command,
                                                  std::string_view window_label,
                                                  std::string_view page_url);

// The check against the compiled-in table, the configured frontend address and the editor
// origins the program runs with. Safe to call from any thread.
std::optional<std::string> command_access_refusal(std::string_view command,
                                                  std::string_view window_label,
                                                  std::string_view page_url);

}  // namespace ornel
