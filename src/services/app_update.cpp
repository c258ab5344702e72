/*
 * Parses and checks the update's inputs: release files, version texts, package addresses and
 * request addresses, plus the environment switches for test mode. Text from outside first goes
 * through lossy_utf8, so the readers work on valid UTF-8. parse_release_file calls parse_version
 * to keep only usable versions, and parse_u32 for the build number. The address checks compare
 * parse_url results against kUpdateHost, so the URL parser decides what counts as the scheme, host
 * and path.
 */
#include "services/app_update.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "access/app_context.h"
#include "core/strings.h"
#include "platform/webview_runtime.h"
#include "shell/editor_address.h"

namespace ornel {

namespace {

constexpr std::size_t kMaxVersionParts = 4;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A "+" is allowed only once, at the start, and it cannot stand alone. The range check runs after
// each digit, so the 64-bit value never overflows: "4294967295" is accepted and "4294967296" is
// refused on its last digit.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The line trimmed, then without leading byte-order marks.
std::string_view clean_line(std::string_view line) {
  // The text is trimmed first, so a byte-order mark that comes after whitespace is still removed.
  line = trim_unicode(line);
  while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  return line;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a.parts.size() ? a.parts[i] : 0;
    const std::uint64_t y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

std::optional<Version> parse_version(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  VersionParts reader(trim_unicode(valid));
  Version version;
  while (auto part = reader.next()) {
    // A part the reader cannot turn into a number, or a fifth part, rejects the whole text; the
    // parts read so far are not kept.
    if (!*part || version.parts.size() == kMaxVersionParts) return std::nullopt;
    version.parts.push_back(**part);
  }
  // An empty or all-space text yields no parts and is refused.
  if (version.parts.empty()) return std::nullopt;
  return version;
}

std::optional<ReleaseInfo> parse_release_file(std::string_view text) {
  const std::string body = lossy_utf8(text);
  ReleaseInfo info;
  for (const std::string_view raw : split(body, '\n')) {
    const std::string_view line = clean_line(raw);
    // Lines without "=" are skipped like comments, and a value may itself hold "=", because only
    // the first one splits the line.
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_unicode(line.substr(0, eq));
    const std::string_view value = trim_unicode(line.substr(eq + 1));
    if (equals_ignore_ascii_case(key, "url")) {
      if (!value.empty()) info.url = std::string(value);
    } else if (equals_ignore_ascii_case(key, "version")) {
      // The kept version is the trimmed text as written, not a normalized form. A later invalid
      // line leaves the earlier one in place: "version=1.2" then "version=x" keeps "1.2".
      if (parse_version(value)) info.version = std::string(value);
    } else if (equals_ignore_ascii_case(key, "build")) {
      // Unlike url and version, each build line overwrites the field, so a later unreadable build
      // resets it to none.
      info.build = parse_u32(value);
    }
  }
  if (info.url.empty() || info.version.empty()) return std::nullopt;
  return info;
}

bool is_allowed_package_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https" || parsed->host != kUpdateHost) return false;
  const std::string path = to_lower_ascii(parsed->path);
  return path.size() >= 16 && path.starts_with(kPackagePathPrefix) &&
         (path.ends_with(".msixbundle") || path.ends_with(".msix"));
}

std::string update_bundle_file_name(std::string_view url) {
  const std::string fallback(kFallbackPackageName);
  const auto parsed = parse_url(url);
  // Requiring a leading "/" means rfind always finds a slash, so slash + 1 stays inside the path.
  if (!parsed || !parsed->path.starts_with('/')) return fallback;
  const std::size_t slash = parsed->path.rfind('/');
  const std::string decoded = percent_decode(std::string_view(parsed->path).substr(slash + 1));
  if (!is_valid_utf8(decoded)) return fallback;
  std::string kept;
  for (const char ch : decoded) {
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_';
    if (keep) kept.push_back(ch);
  }
  // A name that filters to nothing, or that starts with "." (such as ".." or a hidden name), falls
  // back. For example, "/setup-packages/Ornel%20PDF.msix" decodes to "Ornel PDF.msix" and is kept
  // as "OrnelPDF.msix".
  if (kept.empty() || kept.starts_with('.')) return fallback;
  return kept;
}

std::string with_cache_buster(std::string_view url, std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  const std::int64_t stamp = std::max<std::int64_t>(0, seconds.count());
  const char sep = url.find('?') == std::string_view::npos ? '?' : '&';
  return fmt::format("{}{}t={}", url, sep, stamp);
}

std::string default_release_url() {
  return fmt::format("https://{}{}", kUpdateHost, kReleaseFilePath);
}

UpdateMode update_mode_from_environment() {
  UpdateMode mode;
  mode.test = std::getenv("ORNEL_UPDATE_TEST") != nullptr;
  mode.release_url = default_release_url();
  if (mode.test) {
    const char* url = std::getenv("ORNEL_UPDATE_URL");
    // The override is read only in test mode, and a value that is not valid UTF-8 leaves the
    // default release file in place.
    if (url != nullptr && is_valid_utf8(url)) mode.release_url = url;
  }
  return mode;
}

bool app_updates_enabled() {
  if (std::getenv("ORNEL_UPDATE_TEST") != nullptr) return true;
  return package_channel(platform::package_full_name(), app_context().store_publisher_id) ==
         ReleaseChannel::Sideload;
}

bool update_request_allowed(const Url& url, bool test_mode) {
  // Outside test mode, a redirect to any other host, or to http on the update host, is refused.
  if (!test_mode) return url.scheme == "https" && url.host == kUpdateHost;
  if (url.scheme == "https") return true;
  return url.scheme == "http" && is_loopback_host(url.host);
}

}  // namespace ornel
