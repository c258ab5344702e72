/*
 * Reads, writes and updates the recent-documents list kept as a JSON array in recenti.json.
 * load_recents accepts entries only through parse_entry, and one bad entry empties the whole list.
 * push_recent keeps the list newest first. remember_recent applies push_recent to the shared
 * Recents list under its lock, then saves a copy and rebuilds the menus once the lock is released.
 */
#include "shell/recents.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/sys_error.h"
#include "shell/states.h"

namespace ornel {
namespace {

std::optional<RecentKind> parse_kind(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "local") return RecentKind::Local;
  if (s == "ornel") return RecentKind::Ornel;
  return std::nullopt;
}

std::optional<RecentDocument> parse_entry(const JsonDocument& doc, const Json& item, std::size_t index) {
  const Json* kind = nullptr;
  const Json* id = nullptr;
  const Json* name = nullptr;
  if (item.is_object()) {
    // The JSON pointer of this array element: index 2 gives "/2/", so "/2/kind" names its kind
    // member. A key given twice in the source text rejects the entry.
    const std::string pointer = "/" + std::to_string(index) + "/";
    for (const char* key : {"kind", "id", "name"}) {
      if (doc.has_duplicate(pointer + key)) return std::nullopt;
    }
    const auto k = item.find("kind");
    const auto i = item.find("id");
    const auto n = item.find("name");
    if (k == item.end() || i == item.end() || n == item.end()) return std::nullopt;
    kind = &*k;
    id = &*i;
    name = &*n;
  } else if (item.is_array() && item.size() == 3) {
    kind = &item[0];
    id = &item[1];
    name = &item[2];
  } else {
    return std::nullopt;
  }
  const auto k = parse_kind(*kind);
  if (!k || !id->is_string() || !name->is_string()) return std::nullopt;
  return RecentDocument{*k, id->get<std::string>(), name->get<std::string>()};
}

}  // namespace

std::string_view recent_kind_name(RecentKind kind) { return kind == RecentKind::Local ? "local" : "ornel"; }

RecentDocument recent_from_path(const fs::path& path) {
  return RecentDocument{RecentKind::Local, display_path(path), file_name_or_default(path)};
}

std::optional<fs::path> recents_path(const DataDir& dir) { return data_file(dir, "recenti.json"); }

std::string serialize_recents(const std::vector<RecentDocument>& list) {
  OrderedJson arr = OrderedJson::array();
  for (const RecentDocument& r : list) {
    OrderedJson o;
    o["kind"] = std::string(recent_kind_name(r.kind));
    o["id"] = r.id;
    o["name"] = r.name;
    arr.push_back(std::move(o));
  }
  return dump_pretty(arr);
}

std::expected<void, std::string> write_recents(const fs::path& path,
                                               const std::vector<RecentDocument>& list) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("cartella recenti: " + system_error_text(ec));
  }
  auto written = replace_file(path, serialize_recents(list));
  if (!written) return std::unexpected("scrittura recenti: " + system_error_text(written.error()));
  return {};
}

std::vector<RecentDocument> load_recents(const fs::path& path) {
  const auto doc = read_settings_json(path);
  if (!doc || !doc->value.is_array()) return {};
  std::vector<RecentDocument> list;
  std::size_t index = 0;
  for (const Json& item : doc->value) {
    auto entry = parse_entry(*doc, item, index++);
    if (!entry) return {};
    list.push_back(std::move(*entry));
  }
  // The list is trimmed before the existence check. A file of 12 entries with 2 missing local
  // files among its first 10 loads as 8 entries, not 10.
  if (list.size() > kMaxRecents) list.resize(kMaxRecents);
  std::erase_if(list, [](const RecentDocument& r) {
    if (r.kind != RecentKind::Local) return false;
    std::error_code ec;
    const auto st = fs::status(fs::path(r.id), ec);
    // A status error also drops the entry, so an unreachable path counts as gone. Entries of kind
    // Ornel are never checked.
    return ec || st.type() == fs::file_type::not_found;
  });
  return list;
}

void push_recent(std::vector<RecentDocument>& list, RecentDocument entry) {
  // Matching uses same_document, so re-adding a path under a new name moves it to the front with
  // the new name.
  std::erase_if(list, [&](const RecentDocument& r) { return r.same_document(entry); });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kMaxRecents) list.resize(kMaxRecents);
}

void remember_recent(Recents* recents, const DataDir& dir, RecentDocument entry,
                     const std::function<void()>& rebuild_menus) {
  if (recents == nullptr) return;
  std::vector<RecentDocument> copy;
  {
    auto guard = recents->list.lock();
    if (!guard) return;
    push_recent(**guard, std::move(entry));
    // The copy lets the file write happen after the lock is released.
    copy = **guard;
  }
  // Without a data folder the list still changes in memory and the menus are still rebuilt.
  if (const auto path = recents_path(dir)) {
    if (auto written = write_recents(*path, copy); !written) log_menu_failure("recenti", written.error());
  }
  if (rebuild_menus) rebuild_menus();
}

}  // namespace ornel
