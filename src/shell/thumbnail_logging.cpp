/*
 * Reads and writes the thumbnail-log switch as a DWORD under the program key of the key store, and
 * locates the log in the temporary folder. A write answers with a fresh read, so the caller gets
 * the stored state and the log path together.
 */
#include "shell/thumbnail_logging.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.h"

namespace ornel {

namespace fs = std::filesystem;

std::optional<fs::path> thumbnail_log_path() {
  const fs::path temp = platform::temp_dir();
  // An empty temporary folder gives no path; joining onto it would produce a bare relative file
  // name.
  if (temp.empty()) return std::nullopt;
  return temp / kThumbnailLogName;
}

ThumbnailLogging read_thumbnail_logging(const platform::KeyStore& store) {
  const auto value = store.get_dword(platform::kProgramKey, kThumbnailLoggingValue);
  return {thumbnail_log_path(), value.has_value() && *value != 0};
}

std::expected<ThumbnailLogging, std::string> write_thumbnail_logging(platform::KeyStore& store,
                                                                     bool on) {
  auto written = store.set_dword(platform::kProgramKey, kThumbnailLoggingValue, on ? 1U : 0U);
  if (!written)
    return std::unexpected(fmt::format("registro {}: {}", kThumbnailLoggingValue, written.error()));
  // The log files are deleted only after the value was stored, and removal errors are ignored
  // because either file may not exist.
  if (!on) {
    if (const auto log = thumbnail_log_path()) {
      std::error_code ec;
      fs::remove(*log, ec);
      // The rotated copy is the log's full name plus ".1", for example ornel-thumb.log.1.
      fs::remove(fs::path(log->string() + ".1"), ec);
    }
  }
  return read_thumbnail_logging(store);
}

std::string_view thumbnail_logging_label(LanguageIndex language) {
  static constexpr Localized kLabel = {
      "Log diagnostico anteprime PDF", "PDF preview diagnostic log",
      "Journal de diagnostic des aperçus PDF", "Diagnoseprotokoll der PDF-Vorschau",
      "Registro de diagnóstico de vistas previas PDF"};
  // localized picks one of the five texts by the language index.
  return localized(kLabel, language);
}

}  // namespace ornel
