/*
 * Decides whether a window showing a page may call an IPC command. The constructor parses each
 * remote grant of the table once into a matcher, keyed by the grant's address, so the table must
 * outlive the checker. refusal classifies the page as local or remote, checks deny grants before
 * allow grants and refuses by default.
 */
#include "access/command_access.h"

#include <exception>

#include <fmt/format.h>

namespace ornel {
namespace {

// "*" matches any run of characters, every other character itself.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Glob with backtracking: after a mismatch the last star takes one more text character and
  // matching resumes. E.g. "a*c" on "abbc": the star is first tried empty, both b fail against
  // 'c', and the final 'c' matches.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may match nothing, so "ab*" matches "ab"; an empty pattern matches only an
  // empty label.
  return p == pattern.size();
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string not_allowed(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

}  // namespace

bool window_label_matches(std::string_view pattern, std::string_view label) {
  return glob_matches(pattern, label);
}

CommandAccess::CommandAccess(const AccessTable& table, AccessOrigins origins)
    : m_table(table), m_origins(std::move(origins)) {
  // Deny and allow lists are scanned alike; a grant already seen is skipped by its address, so
  // each grant gets one matcher.
  for (const auto* entries : {&m_table.allowed, &m_table.denied}) {
    for (const CommandGrants& entry : *entries) {
      for (const AccessGrant& grant : entry.grants) {
        if (grant.context != GrantContext::Remote || m_matcher_of.contains(&grant)) continue;
        std::string text(grant.remote_pattern);
        if (grant.origin == EditorOriginRef::Production) {
          text = m_origins.editors.production + std::string(grant.remote_path);
        } else if (grant.origin == EditorOriginRef::Development) {
          text = m_origins.editors.development + std::string(grant.remote_path);
        }
        // A pattern without a parsable address, authority or host keeps an invalid matcher, which
        // never matches.
        RemoteMatcher matcher;
        if (const auto url = parse_url(text); url && url->has_authority && !url->host.empty()) {
          matcher = {true, url->scheme, url->host, url->port, url->path};
        }
        // The map stores an index, not a pointer, because push_back may move the matchers.
        m_matcher_of.emplace(&grant, m_matchers.size());
        m_matchers.push_back(std::move(matcher));
      }
    }
  }
}

bool CommandAccess::grant_matches(const AccessGrant& grant, std::string_view window_label,
                                  bool local_page, const std::optional<Url>& page) const {
  // With no window patterns a grant never applies.
  bool window = false;
  for (const std::string_view pattern : grant.windows) {
    if (glob_matches(pattern, window_label)) {
      window = true;
      break;
    }
  }
  if (!window) return false;
  // Local grants serve only local pages; remote grants serve only non-local pages whose address
  // parsed.
  if (grant.context == GrantContext::Local) return local_page;
  if (local_page || !page) return false;
  const auto found = m_matcher_of.find(&grant);
  if (found == m_matcher_of.end()) return false;
  const RemoteMatcher& m = m_matchers[found->second];
  // Any user information, query and fragment match.
  return m.valid && page->scheme == m.scheme && page->host == m.host && page->port == m.port &&
         glob_matches(m.path, page->path);
}

std::optional<std::string> CommandAccess::refusal(std::string_view command,
                                                  std::string_view window_label,
                                                  std::string_view page_url) const {
  const CommandGrants* allowed = m_table.find_allowed(command);
  const CommandGrants* denied = m_table.find_denied(command);
  if (allowed == nullptr && denied == nullptr && !m_table.knows(command)) {
    return fmt::format("Command {} not found", command);
  }
  const std::optional<Url> page = parse_url(page_url);
  // Local means scheme "ornel" or the frontend's scheme, host and port; an unparsable address is
  // neither local nor remotely matchable.
  const bool local = page && (page->scheme == "ornel" || same_origin(*page, m_origins.frontend));
  // Deny is checked first, so a matching deny wins over any allow.
  if (denied != nullptr) {
    for (const AccessGrant& grant : denied->grants) {
      if (grant_matches(grant, window_label, local, page)) return not_allowed(command);
    }
  }
  if (allowed != nullptr) {
    for (const AccessGrant& grant : allowed->grants) {
      if (grant_matches(grant, window_label, local, page)) return std::nullopt;
    }
  }
  return not_allowed(command);
}

std::optional<std::string> command_access_refusal(const AccessTable& table,
                                                  const AccessOrigins& origins,
                                                  std::string_view command,
                                                  std::string_view window_label,
                                                  std::string_view page_url) {
  return CommandAccess(table, origins).refusal(command, window_label, page_url);
}

std::optional<std::string> command_access_refusal(std::string_view command,
                                                  std::string_view window_label,
                                                  std::string_view page_url) {
  try {
    // If app_context or editor_origins throws, the static is retried on the next call and the
    // command is refused meanwhile.
    static const CommandAccess access(resolved_access_table(),
                                      AccessOrigins{app_context().frontend_url, editor_origins()});
    return access.refusal(command, window_label, page_url);
  } catch (const std::exception&) {
    // Without the program's context nothing can be granted.
    return not_allowed(command);
  }
}

}  // namespace ornel
