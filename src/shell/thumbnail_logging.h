// The per-user switch of the shell extension's thumbnail log, kept in the key store that the
// shell extension reads, and the label of the frame's toggle item.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/language.h"
#include "platform/key_store.h"

namespace ornel {

inline constexpr std::string_view kThumbnailLoggingValue = "ThumbnailLogging";
inline constexpr std::string_view kThumbnailLogName = "ornel-thumb.log";

struct ThumbnailLogging {
  std::optional<std::filesystem::path> log_path;
  bool on = false;
  bool operator==(const ThumbnailLogging&) const = default;
};

// The log the shell extension writes: the temporary folder's "ornel-thumb.log".
std::optional<std::filesystem::path> thumbnail_log_path();

// On when the value is a non-zero number; anything else, or a store that cannot be read, is off.
ThumbnailLogging read_thumbnail_logging(const platform::KeyStore& store);

// Writes 1 or 0 ("registro {}: {}" on failure); turning it off also deletes the log and its
// ".1" rotation. The state read back afterwards.
[[nodiscard]] std::expected<ThumbnailLogging, std::string> write_thumbnail_logging(
    platform::KeyStore& store, bool on);

// The toggle's label in the frame's window menu.
std::string_view thumbnail_logging_label(LanguageIndex language);

}  // namespace ornel
