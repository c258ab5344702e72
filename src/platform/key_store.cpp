/*
 * Keeps typed values in one JSON file as key, then name, then an object of type and value. Every
 * read loads and parses the whole file again, so writes by another process show up on the next
 * call. Writes take a process-wide mutex, reload the file, set one entry and replace the file, so
 * two writers in this process do not drop each other's entries. A file that is missing, unreadable
 * within the cap, not strict JSON or not an object reads as an empty store, and a write then
 * replaces it with only the new entry.
 */
#include "platform/key_store.h"

#include <mutex>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/sys_error.h"

namespace ornel::platform {
namespace {

// 256 KiB, the most the load reads of the store.
constexpr std::size_t kStoreCap = 256 * 1024;

// Writers of the program serialise here; the file itself is replaced atomically.
std::mutex g_write_mutex;

Json load(const std::filesystem::path& file) {
  const auto text = read_file_capped(file, kStoreCap);
  if (!text) return Json::object();
  auto v = parse_json_strict(*text);
  if (!v || !v->is_object()) return Json::object();
  return std::move(*v);
}

// Returns null unless both levels are objects and the stored type equals the one asked for, so a
// dword read as a string gives nothing.
const Json* find_value(const Json& store, std::string_view key, std::string_view name,
                       std::string_view type) {
  const auto k = store.find(std::string(key));
  if (k == store.end() || !k->is_object()) return nullptr;
  const auto n = k->find(std::string(name));
  if (n == k->end() || !n->is_object()) return nullptr;
  const auto t = n->find("type");
  const auto v = n->find("value");
  if (t == n->end() || v == n->end() || !t->is_string() || t->get_ref<const std::string&>() != type) {
    return nullptr;
  }
  return &*v;
}

std::expected<void, std::string> store_value(const std::filesystem::path& file, std::string_view key,
                                             std::string_view name, Json entry) {
  std::lock_guard lock(g_write_mutex);
  Json store = load(file);
  store[std::string(key)][std::string(name)] = std::move(entry);
  std::error_code ec;
  // The application-data folder may not exist yet on the first write.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(system_error_text(ec));
  auto r = replace_file(file, dump_pretty(store));
  if (!r) return std::unexpected(system_error_text(r.error()));
  return {};
}

}  // namespace

std::optional<std::uint32_t> FileKeyStore::get_dword(std::string_view key, std::string_view name) const {
  const Json store = load(m_file);
  const Json* v = find_value(store, key, name, "dword");
  // Whether the stored number fits 32 bits is left to json_u32.
  return v ? json_u32(*v) : std::nullopt;
}

std::expected<void, std::string> FileKeyStore::set_dword(std::string_view key, std::string_view name,
                                                         std::uint32_t value) {
  return store_value(m_file, key, name, Json{{"type", "dword"}, {"value", value}});
}

std::optional<std::string> FileKeyStore::get_string(std::string_view key, std::string_view name) const {
  const Json store = load(m_file);
  const Json* v = find_value(store, key, name, "string");
  // An entry typed "string" whose value is not a JSON string also reads as none.
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::expected<void, std::string> FileKeyStore::set_string(std::string_view key, std::string_view name,
                                                          std::string_view value) {
  return store_value(m_file, key, name, Json{{"type", "string"}, {"value", std::string(value)}});
}

}  // namespace ornel::platform
