/*
 * Compares, names and checks paths by splitting their native text into components, without asking
 * the file system. same_file is the one exception: it falls back to fs::equivalent. components is
 * the shared step behind same_path, PathSet and last_component, and last_component in turn feeds
 * the PDF test, the default file name and the save-path check. File URLs are converted segment by
 * segment, each segment percent-decoded and validated on its own.
 */
#include "core/paths.h"

#include <algorithm>
#include <system_error>

#include "core/base64.h"
#include "core/strings.h"
#include "core/url.h"

namespace ornel {
namespace {

struct Components {
  bool rooted = false;
  std::vector<std::string_view> names;
};

// The views in names point into `text`, so callers copy native() into a local string that outlives
// the result. Example: "/a//./b/" gives rooted with {"a","b"}, while "./a" gives {".","a"}.
Components components(const std::string& text) {
  Components c;
  std::string_view rest = text;
  c.rooted = rest.starts_with('/');
  bool first = true;
  for (const std::string_view part : split(rest, '/')) {
    if (part.empty()) continue;
    // A leading "." of a relative path is kept: "./a" and "a" differ.
    if (part == "." && !(first && !c.rooted)) continue;
    c.names.push_back(part);
    first = false;
  }
  return c;
}

// The extension of the last component, as the PDF test defines it.
std::optional<std::string> extension_of(const std::string& name) {
  // A dot at 0 is a leading dot, as in ".pdf", so there is no extension. A name such as "a."
  // yields an empty extension, which is present but is not "pdf".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string last_component(const fs::path& path) {
  const std::string text = path.native();
  const Components c = components(text);
  if (c.names.empty()) return {};
  const std::string_view last = c.names.back();
  // A lone relative "." or a trailing ".." gives no file name, so callers see an empty string.
  if (last == "." || last == "..") return {};
  return std::string(last);
}

}  // namespace

std::string display_path(const fs::path& path) { return lossy_utf8(path.native()); }

bool same_path(const fs::path& a, const fs::path& b) {
  const std::string ta = a.native();
  const std::string tb = b.native();
  const Components ca = components(ta);
  const Components cb = components(tb);
  return ca.rooted == cb.rooted && ca.names == cb.names;
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (same_path(a, b)) return true;
  std::error_code ec;
  // Any error, such as a path that does not exist, counts as "not the same file" rather than a
  // failure.
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

bool is_pdf_path(const fs::path& path) {
  const std::string name = last_component(path);
  const auto ext = extension_of(name);
  if (!ext || !is_valid_utf8(*ext)) return false;
  return equals_ignore_ascii_case(*ext, "pdf");
}

fs::path join_file_name(const fs::path& folder, std::string_view name) {
  return folder / fs::path(std::string(name));
}

std::string file_name_or_default(const fs::path& path) {
  const std::string name = last_component(path);
  if (name.empty()) return "document.pdf";
  return lossy_utf8(name);
}

std::optional<fs::path> file_url_to_path(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || url->scheme != "file") return std::nullopt;
  if (!url->host.empty() && url->host != "localhost") return std::nullopt;
  if (!url->path.starts_with('/')) return std::nullopt;
  std::string out;
  // The leading "/" is dropped so that split does not yield an empty first segment. Each segment
  // is decoded on its own, so an encoded "%2F" is refused instead of becoming a separator.
  const std::string_view segments = std::string_view(url->path).substr(1);
  for (const std::string_view segment : split(segments, '/')) {
    const std::string decoded = percent_decode(segment);
    if (!is_valid_utf8(decoded) || decoded.find('/') != std::string::npos ||
        decoded.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    out += '/';
    out += decoded;
  }
  if (out.empty()) out = "/";
  return fs::path(out);
}

std::optional<fs::path> first_file_url_path(const std::vector<std::string>& uris,
                                            std::size_t& cursor) {
  // cursor moves past every entry examined, including those that fail to convert, so the next call
  // resumes after the returned path.
  while (cursor < uris.size()) {
    const std::string& uri = uris[cursor++];
    if (auto path = file_url_to_path(uri)) return path;
  }
  return std::nullopt;
}

bool PathSet::insert_path(const fs::path& path) {
  // The set is searched linearly with same_path, and the first spelling of a path is the one kept.
  if (contains(path)) return false;
  m_members.push_back(path);
  return true;
}

bool PathSet::contains(const fs::path& path) const {
  return std::any_of(m_members.begin(), m_members.end(),
                     [&](const fs::path& m) { return same_path(m, path); });
}

std::expected<fs::path, std::string> check_save_path(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty save path"));
  fs::path path{std::string(text)};
  const std::string name = last_component(path);
  const auto ext = extension_of(name);
  // With no usable extension, ".pdf" is appended to the original text, so "report" becomes
  // "report.pdf". An extension that is not UTF-8 is handled the same way.
  if (!ext || !is_valid_utf8(*ext)) {
    std::string with_ext(text);
    with_ext += ".pdf";
    return fs::path(with_ext);
  }
  // The path is returned unchanged, so "Scan.PDF" keeps its case. Any other extension is refused,
  // including the empty one in "a.".
  if (equals_ignore_ascii_case(*ext, "pdf")) return path;
  return std::unexpected(std::string("only PDF files can be saved"));
}

std::expected<std::vector<std::uint8_t>, std::string> check_save_size(std::string_view base64,
                                                                      std::uint64_t limit) {
  auto bytes = base64_decode(base64);
  if (!bytes) return std::unexpected(bytes.error());
  // The limit applies to the decoded bytes, and exactly `limit` bytes is accepted.
  if (bytes->size() > limit) {
    return std::unexpected(std::string("file too large to save in the desktop shell"));
  }
  return bytes;
}

}  // namespace ornel
