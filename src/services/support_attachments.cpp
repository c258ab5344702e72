/*
 * Prepares and uploads the attachments of a support ticket. Files qualify by extension, type and
 * size. Log text has its user folder names masked and is cut to a size limit. Bytes travel in a
 * minimal uncompressed ZIP built by hand around zlib's CRC-32. The upload is a POST to the ticket
 * created earlier, carrying that ticket's upload token and the file name in headers. Errors from
 * the request layer pass through unchanged, while an HTTP failure is classified from its status
 * and body.
 */
#include "services/support_attachments.h"

#include <zlib.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/strings.h"

namespace ornel {

namespace {

// Compared with the lowercased text after the last dot of the file name.
constexpr std::array<std::string_view, 16> kAttachableExtensions = {
    "pdf", "zip", "doc", "docx", "csv", "xls", "xlsx", "png",
    "jpg", "jpeg", "gif", "webp", "mp4", "mov", "mp3", "m4a"};

constexpr std::size_t kMaxLogBytes = 2'097'152;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A clock set before the epoch gives "0" instead of a negative number.
std::string seconds_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

// A file that cannot be opened, or fails while being read, gives none; an empty file gives an
// empty string.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

std::string path_segment(std::string_view text) {
  const std::string out = percent_encode(text);
  // A reference that encodes to exactly "." or "..", which a URL path would treat as a relative
  // step, has its dots written as %2E.
  return out == "." || out == ".." ? replace_all(out, ".", "%2E") : out;
}

bool is_delimiter(char c) { return c == '"' || c == '\'' || c == '/' || c == '\\' || c == '\n'; }

}  // namespace

bool is_attachable_file(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // For a name such as ".pdf" the dot sits at 0 and the extension is "pdf", so the file still
  // qualifies.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = to_lower_ascii(std::string_view(name).substr(dot + 1));
  bool listed = false;
  for (std::string_view e : kAttachableExtensions) listed |= ext == e;
  if (!listed) return false;
  std::error_code ec;
  // status follows links, so a link counts when its target is a regular file; any error rejects
  // the file.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size <= kMaxAttachmentBytes;
}

std::string anonymize_user_paths(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The search runs on a lowercased copy and its positions are used in the original text, which
  // relies on the lowercasing keeping every byte in place.
  const std::string lower = to_lower_ascii(text);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t back = lower.find("\\users\\", pos);
    const std::size_t fwd = lower.find("/users/", pos);
    const std::size_t match = std::min(back, fwd);
    if (match == std::string::npos) {
      out.append(text.substr(pos));
      break;
    }
    // Both markers are 7 bytes long. For example, "/Users/me/notes.txt" keeps "/Users/", gains "…"
    // and resumes at "/notes.txt".
    const std::size_t after = match + 7;
    out.append(text.substr(pos, after - pos));
    out.append("\xE2\x80\xA6");  // …
    std::size_t next = after;
    while (next < text.size() && !is_delimiter(text[next])) ++next;
    pos = next;
    // A name that runs to the end of the text leaves nothing more to copy.
    if (pos == text.size()) break;
  }
  if (out.size() > kMaxLogBytes) {
    std::size_t start = out.size() - kMaxLogBytes;
    while (start < out.size() && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) ++start;
    std::string tail = out.substr(start);
    if (const std::size_t nl = tail.find('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
    return tail;
  }
  return out;
}

std::vector<std::uint8_t> zip_single_entry(std::string_view name, std::string_view data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  const auto m = static_cast<std::uint32_t>(name.size());
  const auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::vector<std::uint8_t> out;
  // The archive is a 30-byte local header plus name and data, a 46-byte central record plus name,
  // and a 22-byte end record. With a 7-byte name and 100 bytes of data, the central record starts
  // at 137 and is 53 bytes long.
  out.reserve(30 + m + n + 46 + m + 22);
  put32(out, 0x04034B50);
  put16(out, 20);
  // Flag bit 11 marks the name as UTF-8. The method field that follows is 0 (stored), which is why
  // both size fields hold n.
  put16(out, 0x0800);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0x0021);
  put32(out, crc);
  put32(out, n);
  put32(out, n);
  put16(out, m);
  put16(out, 0);
  put_bytes(out, name);
  put_bytes(out, data);
  put32(out, 0x02014B50);
  put16(out, 20);
  put16(out, 20);
  put16(out, 0x0800);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0x0021);
  put32(out, crc);
  put32(out, n);
  put32(out, n);
  put16(out, m);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  put32(out, 0);
  put_bytes(out, name);
  // The end record counts one entry on this disk and in total, then gives the central directory's
  // size and its offset.
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, 46 + m);
  put32(out, 30 + m + n);
  put16(out, 0);
  return out;
}

std::string header_file_name(std::string_view name) {
  bool printable = true;
  // Any byte outside 0x20–0x7E, including every byte of a non-ASCII name, sends the whole name
  // through percent_encode.
  for (char c : name) printable &= c >= 0x20 && c <= 0x7E;
  if (printable) return std::string(name);
  return percent_encode(name);
}

std::string console_archive_name() { return "ornel-log-" + seconds_now() + ".zip"; }
std::string trace_archive_name() { return "ornel-mcp-" + seconds_now() + ".zip"; }

std::optional<std::string> prepared_mcp_trace(const std::filesystem::path& mcp_folder) {
  const std::string older = read_whole(mcp_folder / "trace.1.jsonl").value_or("");
  const auto current = read_whole(mcp_folder / "trace.jsonl");
  if (!current) return std::nullopt;
  // The files are joined before the lossy UTF-8 pass, and each pair of backslashes becomes one; a
  // missing older file adds nothing.
  std::string joined = replace_all(lossy_utf8(older + *current), "\\\\", "\\");
  if (trim_unicode(joined).empty()) return std::nullopt;
  return joined;
}

std::expected<void, SupportError> upload_support_attachment(const SupportSettings& settings,
                                                            const TicketContext& context,
                                                            const CreatedTicket& created,
                                                            std::string_view name,
                                                            std::string_view bytes) {
  SupportRequest request;
  request.method = "POST";
  // The reference comes from the service; it is encoded so that it stays one path segment.
  request.path = "/tickets/" + path_segment(created.reference) + "/attachments";
  request.language = context.language;
  request.headers["Content-Type"] = "application/octet-stream";
  request.headers["X-Upload-Token"] = created.upload_token;
  request.headers["X-Filename"] = header_file_name(name);
  request.body = std::string(bytes);
  auto reply = send_support_request(settings, context.version, request);
  // Failures that happen before any reply, such as missing configuration or a network error, are
  // returned unchanged.
  if (!reply) return std::unexpected(reply.error());
  // Any status below 300 counts as uploaded; every other status is classified from the status and
  // the body.
  if (reply->status < 300) return {};
  return std::unexpected(classify_support_error(reply->status, reply->body));
}

}  // namespace ornel
