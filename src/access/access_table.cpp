/*
 * Binary-search lookups of command keys in the access table; each searched span must stay sorted
 * by key, or entries that are present are missed.
 */
#include "access/access_table.h"

#include <algorithm>

namespace ornel {
namespace {

const CommandGrants* find_in(std::span<const CommandGrants> table, std::string_view command) {
  const auto it = std::lower_bound(
      table.begin(), table.end(), command,
      [](const CommandGrants& e, std::string_view key) { return e.command < key; });
  // lower_bound stops at the first key not less than the command; only an equal key is a hit.
  if (it == table.end() || it->command != command) return nullptr;
  return &*it;
}

}  // namespace

const CommandGrants* AccessTable::find_allowed(std::string_view command) const {
  return find_in(allowed, command);
}

const CommandGrants* AccessTable::find_denied(std::string_view command) const {
  return find_in(denied, command);
}

bool AccessTable::knows(std::string_view command) const {
  return std::binary_search(known_commands.begin(), known_commands.end(), command);
}

}  // namespace ornel
