// The per-command access table that the build resolves from the capability manifest under
// config/ (permissions/ and capabilities/), and the manifest data it was resolved from.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ornel {

enum class GrantContext : std::uint8_t { Local, Remote };

// The editor origin a remote pattern was written against. Such a pattern follows the
// origin the program runs with, so a development editor moved to another origin keeps
// its grants.
enum class EditorOriginRef : std::uint8_t { None, Production, Development };

struct AccessGrant {
  GrantContext context = GrantContext::Local;
  // The remote URL pattern as configured ("https://host/*"); empty for a local grant.
  std::string_view remote_pattern;
  EditorOriginRef origin = EditorOriginRef::None;
  // The part of the pattern after its origin ("/*"), used with `origin`.
  std::string_view remote_path;
  // Window-label patterns; "*" matches any run of characters.
  std::span<const std::string_view> windows;
};

struct CommandGrants {
  std::string_view command;
  std::span<const AccessGrant> grants;  // in resolution order
};

// Scope values that permissions without commands give a plugin as a whole, as JSON texts.
struct GlobalScope {
  std::string_view plugin;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

// A permission of the application's own manifest.
struct AppPermission {
  std::string_view identifier;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct CapabilityInfo {
  std::string_view identifier;
  std::span<const std::string_view> windows;
  bool local = false;
  std::span<const std::string_view> remote;  // URL patterns as resolved at build time
  std::span<const std::string_view> permissions;
};

struct AccessTable {
  std::span<const CommandGrants> allowed;  // sorted by command key
  std::span<const CommandGrants> denied;   // sorted by command key
  // Every command key that a manifest names, sorted: a key outside it is unknown.
  std::span<const std::string_view> known_commands;
  std::span<const GlobalScope> global_scopes;
  std::span<const AppPermission> app_permissions;  // by identifier
  std::span<const CapabilityInfo> capabilities;    // in identifier order

  // The grants of a command key; nullptr when none.
  const CommandGrants* find_allowed(std::string_view command) const;
  const CommandGrants* find_denied(std::string_view command) const;
  bool knows(std::string_view command) const;
};

// The table compiled into the program.
const AccessTable& resolved_access_table();

}  // namespace ornel
