/*
 * Reads a desktop command line: options are found by case-insensitive equality, an editor link is
 * recognised by scheme, host and path and mapped to an environment, and the first existing PDF
 * path is picked out. Every function skips element zero, the program path, and none keeps any
 * state between calls.
 */
#include "shell/launch_args.h"

#include <system_error>

#include "core/paths.h"
#include "core/strings.h"
#include "core/url.h"

namespace ornel {

std::string_view link_environment_name(LinkEnvironment env) { return env == LinkEnvironment::Dev ? "Dev" : "Prod"; }

bool has_flag(std::span<const std::string> args, std::string_view option) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (equals_ignore_ascii_case(args[i], option)) return true;
  }
  return false;
}

// Only text up to 2048 bytes after trimming is considered, and the prefix check on the lowercased
// text turns away every other scheme before any parse is tried. A username or password in the link
// rejects it.
std::optional<LinkEnvironment> editor_link_environment(std::string_view text, std::string_view production_host,
                                                       std::string_view development_host) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.size() > 2048) return std::nullopt;
  const std::string lower = to_lower_ascii(trimmed);
  if (!lower.starts_with("https://") && !lower.starts_with("ornel-pdf:")) return std::nullopt;
  const auto url = parse_url(trimmed);
  if (!url || !url->username.empty() || !url->password.empty()) return std::nullopt;
  if (url->scheme == "ornel-pdf") {
    // Host and path are joined and doubled slashes collapsed, so a link with host "editor" and
    // path "/" becomes "/editor/" and is accepted.
    const std::string joined = replace_all("/" + url->host + url->path, "//", "/");
    if (joined != "/editor" && joined != "/editor/") return std::nullopt;
    if (url->query) {
      for (const std::string_view pair : split(*url->query, '&')) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        // Only a pair whose decoded name is "env" and value "dev" picks Dev; pairs without "=" are
        // skipped, and any other query, or none, leaves Prod.
        if (percent_decode(pair.substr(0, eq)) == "env" && percent_decode(pair.substr(eq + 1)) == "dev") {
          return LinkEnvironment::Dev;
        }
      }
    }
    return LinkEnvironment::Prod;
  }
  if (url->scheme == "https") {
    // Any explicit port in an https link refuses it.
    if (url->port) return std::nullopt;
    if (url->path != "/editor" && url->path != "/editor/") return std::nullopt;
    if (url->host == to_lower_ascii(production_host)) return LinkEnvironment::Prod;
    if (url->host == to_lower_ascii(development_host)) return LinkEnvironment::Dev;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> first_pdf_argument(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with('-')) continue;
    const std::filesystem::path p(a);
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    // A status error or a missing entry skips the element; any existing entry type passes this
    // check, so only is_pdf_path decides the rest.
    if (ec || st.type() == std::filesystem::file_type::not_found) continue;
    if (!is_pdf_path(p)) continue;
    return p;
  }
  return std::nullopt;
}

}  // namespace ornel
