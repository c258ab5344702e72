/*
 * Writes trace records as JSON lines. write_trace shortens long texts and image data through the
 * recursive redact_at walk, then adds the time, session and kind. It hands the line to a
 * TraceFile, which keeps the descriptor open, rotates the file by size and reopens after failures.
 * mask_secrets walks to the same depth and hides values under keys that look secret.
 */
#include "mcp/trace.h"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "core/strings.h"
#include "mcp/private_files.h"

namespace ornel::mcp {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters:
// "é" (two bytes) counts once.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if (!is_continuation(c)) ++n;
  }
  return n;
}

Json redact_text(const std::string& text) {
  // Four bytes per character at most: a short text cannot be over the limit.
  if (text.size() <= kTraceTextChars) return text;
  const std::size_t chars = count_chars(text);
  if (chars <= kTraceTextChars) return text;
  std::string cut;
  prefix_chars(cut, text, kTraceTextChars);
  // A text of 8005 characters gives the first 8000 followed by "… [+5 caratteri]".
  cut += fmt::format("\u2026 [+{} caratteri]", chars - kTraceTextChars);
  return cut;
}

// Key names compared without case and without "_", "-", "." or spaces, so that "apiKey",
// "api_key" and "API-KEY" are one name.
std::string folded_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : to_lower_ascii(key)) {
    if (c != '_' && c != '-' && c != '.' && c != ' ') out.push_back(c);
  }
  return out;
}

bool looks_secret(std::string_view key) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "password",   "passwd",        "passphrase", "passcode", "pwd",       "secret",
      "token",      "authorization", "credential", "apikey",   "privatekey"};
  // Short names that are secrets only as the whole key ("pin", not "spinner").
  static constexpr std::array<std::string_view, 2> kWholeNames = {"pin", "auth"};
  const std::string folded = folded_key(key);
  for (std::string_view word : kWords) {
    // This is a substring match, so "X-Auth-Token" (folded to "xauthtoken") is caught by "token".
    if (folded.find(word) != std::string::npos) return true;
  }
  for (std::string_view name : kWholeNames) {
    // These match the whole key only: "pin" and "Auth" are masked, but "pin_code" (folded to
    // "pincode") is not.
    if (folded == name) return true;
  }
  return false;
}

// Values nested deeper than this are written as kCutDepth: the walk stays within the stack.
constexpr std::size_t kTraceDepth = kMaxJsonDepth;
constexpr std::string_view kCutDepth = "[\u2026]";

Json redact_at(const Json& value, std::size_t depth);
Json mask_at(const Json& value, std::size_t depth);

}  // namespace

void prefix_chars(std::string& destination, std::string_view source, std::size_t count) {
  destination.reserve(destination.size() + std::min(count, (source.size() + 3) / 4));
  std::size_t end = 0;
  std::size_t seen = 0;
  // A lead byte is checked against the limit before it is counted, so the continuation bytes of
  // the last kept character are still taken: "héllo" with count 2 keeps "hé", three bytes.
  while (end < source.size()) {
    if (!is_continuation(source[end])) {
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  destination.append(source.substr(0, end));
}

namespace {

Json redact_at(const Json& value, std::size_t depth) {
  // Only containers are cut; a string or number at the limit is still written out.
  if ((value.is_array() || value.is_object()) && depth >= kTraceDepth) return Json(kCutDepth);
  switch (value.type()) {
    case Json::value_t::string:
      return redact_text(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      Json out = Json::array();
      for (const Json& item : value) out.push_back(redact_at(item, depth + 1));
      return out;
    }
    case Json::value_t::object: {
      auto type = value.find("type");
      const bool image = type != value.end() && type->is_string() && *type == "image";
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (image && it.key() == "data" && it->is_string()) {
          const std::size_t bytes = it->get_ref<const std::string&>().size();
          // The text length times 3/4 (the size that base64 text decodes to) is divided by 1024
          // and rounded down: a 10000-character text shows as <7 KB>.
          out[it.key()] = fmt::format("<{} KB>", bytes * 3 / 4096);
        } else {
          out[it.key()] = redact_at(*it, depth + 1);
        }
      }
      return out;
    }
    default:
      return value;
  }
}

Json mask_at(const Json& value, std::size_t depth) {
  if (!value.is_array() && !value.is_object()) return value;
  if (depth >= kTraceDepth) return Json(kCutDepth);
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(mask_at(item, depth + 1));
    return out;
  }
  Json out = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    // A matching key hides its whole value, objects and arrays included, without walking into it.
    out[it.key()] = looks_secret(it.key()) ? Json(kMaskedSecret) : mask_at(*it, depth + 1);
  }
  return out;
}

}  // namespace

Json redact_for_trace(const Json& value) { return redact_at(value, 0); }

Json mask_secrets(const Json& value) { return mask_at(value, 0); }

std::int64_t trace_timestamp_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is written as 0.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

void write_trace(const TraceLog& trace, std::string_view kind, Json payload) {
  if (!trace.folder) return;
  Json record = Json::object();
  Json redacted = redact_for_trace(payload);
  if (redacted.is_object()) {
    for (auto it = redacted.begin(); it != redacted.end(); ++it) {
      // Payload members are copied first, so the ts, session and kind written below replace any
      // members with those names. A payload that is not an object adds nothing.
      record[it.key()] = std::move(*it);
    }
  }
  record["ts"] = trace_timestamp_ms();
  record["session"] = trace.session;
  record["kind"] = kind;
  std::string line;
  line.reserve(128);
  line = dump_compact(record);
  line += '\n';

  if (trace.file) {
    trace.file->append(*trace.folder, line);
  } else {
    // Without a shared TraceFile the line goes through a temporary one, whose file is opened and
    // closed for this line alone.
    TraceFile once;
    once.append(*trace.folder, line);
  }
}

TraceFile::~TraceFile() { close_file(); }

void TraceFile::close_file() {
  close_private(m_fd);
  m_fd = -1;
}

bool TraceFile::open_in(const fs::path& folder) {
  close_file();
  (void)ensure_private_folder(folder);
  m_folder = folder;
  m_file = folder / kTraceFileName;
  m_previous = folder / kPreviousTraceFileName;
  // A file another process left too large is rotated before it is held open.
  rotate_when_larger(m_file, m_previous, kTraceRotateBytes);
  m_fd = open_private_append(m_file);
  return m_fd >= 0;
}

void TraceFile::append(const fs::path& folder, std::string_view line) {
  std::lock_guard lock(m_mutex);
  // The mutex serialises every TraceLog copy that shares this TraceFile. A descriptor opened in
  // another folder is closed, so the line goes to the new folder.
  if (m_fd >= 0 && m_folder != folder) close_file();
  if (m_fd >= 0 && rotate_open_when_larger(m_fd, m_file, m_previous, kTraceRotateBytes) ==
                       OpenFileCheck::Reopen) {
    close_file();
  }
  if (m_fd < 0 && !open_in(folder)) return;
  // A failed write closes the descriptor, so the next append opens the file again; the line itself
  // is dropped.
  if (!write_whole(m_fd, line)) close_file();
}

}  // namespace ornel::mcp
