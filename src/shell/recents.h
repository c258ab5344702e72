// The recent documents: the record, the recenti.json file and the list kept in Recents.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings.h"

namespace ornel {

struct Recents;

enum class RecentKind { Local, Ornel };

struct RecentDocument {
  RecentKind kind = RecentKind::Local;
  std::string id;    // a path as text, or the web editor's document id
  std::string name;  // shown in the menu

  // Same document: same kind and byte-equal id; the name does not count.
  bool same_document(const RecentDocument& other) const { return kind == other.kind && id == other.id; }
  bool operator==(const RecentDocument&) const = default;
};

inline constexpr std::size_t kMaxRecents = 10;

std::string_view recent_kind_name(RecentKind kind);

RecentDocument recent_from_path(const fs::path& path);

std::optional<fs::path> recents_path(const DataDir& dir);

// The file's bytes: a two-space pretty array of {"kind", "id", "name"}, "[]" when empty.
std::string serialize_recents(const std::vector<RecentDocument>& list);

// Creates the folder ("cartella recenti: " + error) and replaces the file
// ("scrittura recenti: " + error).
[[nodiscard]] std::expected<void, std::string> write_recents(
    const fs::path& path, const std::vector<RecentDocument>& list);

// The list as start-up loads it: the first 10 entries, local files that are gone removed.
// Anything but a valid list gives an empty one.
std::vector<RecentDocument> load_recents(const fs::path& path);

// `list` with `entry` in front, other copies of that document removed, at most 10 long.
void push_recent(std::vector<RecentDocument>& list, RecentDocument entry);

// Adds the entry as the newest document, saves the list and rebuilds the menus. A failed
// write is logged with the tag "recenti"; an unusable lock does nothing at all.
void remember_recent(Recents* recents, const DataDir& dir, RecentDocument entry,
                     const std::function<void()>& rebuild_menus);

}  // namespace ornel
