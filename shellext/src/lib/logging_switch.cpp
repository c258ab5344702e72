/*
 * Decides whether the shell extension's diagnostic log is on by reading a per-user JSON key store,
 * and works out where that store and the log file live from the environment. The paths come from
 * `key_store_path` and `temp_folder`, which use an environment variable only when it holds an
 * absolute path. `read_thumbnail_logging` reads the store file with plain system calls under a
 * size cap and hands the text to `thumbnail_logging_from_text`. That function parses strictly and
 * walks program key → value entry → type and value. Any failure along the way counts as off.
 */
#include "lib/logging_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ornel::shellext {
namespace {

using Json = nlohmann::json;

// The program refuses store files above this size; so does the reader here.
constexpr std::size_t kStoreCap = 256 * 1024;
// The deepest nesting level the strict reader accepts; any deeper and the whole text is refused.
constexpr std::size_t kMaxDepth = 128;

// Unset, empty or relative values count as absent; for example HOME="home/u" yields nullopt.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v != '/') return std::nullopt;
  return fs::path(v);
}

// Parses like the program's strict reader: no byte-order mark, no trailing text, no key
// repeated within an object, bounded nesting.
std::optional<Json> parse_strict(std::string_view text) {
  // A text starting with the UTF-8 byte-order mark is refused before any parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // One set of seen keys per open object, innermost last, so the same key in two different objects
  // is allowed.
  std::vector<std::set<std::string>> keys;
  bool refused = false;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        // A repeated key, such as {"a":1,"a":2}, makes insert report no insertion, and the whole
        // text is refused.
        if (keys.empty() || !keys.back().insert(parsed.get<std::string>()).second) refused = true;
        break;
      default:
        break;
    }
    if (static_cast<std::size_t>(depth) > kMaxDepth) refused = true;
    // Returning true keeps every value; refusal is recorded in `refused` and applied after
    // parsing.
    return true;
  };
  // With exceptions off, malformed text or trailing content gives a discarded value instead of
  // throwing.
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (refused || value.is_discarded()) return std::nullopt;
  return value;
}

// Accepts an integer stored either as unsigned or as a non-negative signed value; negatives,
// floats and non-numbers give nullopt.
std::optional<std::uint64_t> unsigned_number(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> key_store_path() {
  // With XDG_CONFIG_HOME unset and HOME=/home/u, the root becomes /home/u/.config, and the store
  // sits at /home/u/.config/<application id>/<store file>.
  std::optional<fs::path> root = absolute_env("XDG_CONFIG_HOME");
  if (!root) {
    const auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    root = *home / ".config";
  }
  return *root / std::string(kApplicationId) / std::string(kKeyStoreFile);
}

fs::path temp_folder() {
  if (auto t = absolute_env("TMPDIR")) return *t;
  return "/tmp";
}

// Always yields a path, because `temp_folder` falls back to /tmp.
std::optional<fs::path> thumbnail_log_path() { return temp_folder() / std::string(kLogFileName); }

bool thumbnail_logging_from_text(std::string_view store_text) {
  try {
    const auto store = parse_strict(store_text);
    if (!store || !store->is_object()) return false;
    const auto key = store->find(std::string(kProgramKey));
    if (key == store->end() || !key->is_object()) return false;
    const auto entry = key->find(std::string(kThumbnailLoggingValue));
    if (entry == key->end() || !entry->is_object()) return false;
    const auto type = entry->find("type");
    const auto value = entry->find("value");
    if (type == entry->end() || value == entry->end() || !type->is_string()) return false;
    const auto number = unsigned_number(*value);
    if (!number) return false;
    const std::string& t = type->get_ref<const std::string&>();
    // For example, a dword of 1 means on, and 0 means off.
    if (t == "dword") return *number != 0 && *number <= 0xFFFFFFFFu;
    // A qword above 0xFFFFFFFF counts as off, just like zero.
    if (t == "qword") return *number != 0 && *number <= 0xFFFFFFFFu;
    return false;
  } catch (...) {
    return false;
  }
}

bool read_thumbnail_logging(const fs::path& store_file) {
  try {
    // O_NONBLOCK stops the open from waiting on a FIFO that has no writer; the S_ISREG check below
    // then refuses it.
    const int fd = ::open(store_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::string text;
    bool ok = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) ok = false;
    std::array<char, 16384> buf{};
    while (ok) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      // A read interrupted by a signal is retried instead of being treated as failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      // With the 262144-byte cap, a 262145-byte file fails at its last chunk and `ok` going false
      // ends the loop.
      if (text.size() + static_cast<std::size_t>(n) > kStoreCap) {
        ok = false;
      } else {
        text.append(buf.data(), static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    // The descriptor is closed before parsing, and any read failure means off without the text
    // ever being looked at.
    return ok && thumbnail_logging_from_text(text);
  } catch (...) {
    return false;
  }
}

}  // namespace ornel::shellext
