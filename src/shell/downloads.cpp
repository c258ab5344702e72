/*
 * Gives every download from an editor page a destination that nothing occupies yet, remembers
 * which downloads finished well in this run, and builds the notice card shown in the page
 * afterwards. The two window events work as a pair: on_download_requested fixes the destination
 * and keeps it in the pending table under the URL, and on_download_finished takes that entry back
 * out. A success is then added to the session set, which check_session_download consults later.
 * Both tables live in one function-local static, so they are shared by every window.
 */
#include "shell/downloads.h"

#include "shell/recent_writes.h"

#include <map>
#include <set>
#include <system_error>

#include "core/locked.h"
#include "core/paths.h"
#include "core/strings.h"
#include "platform/folders.h"
#include "shell/recent_writes.h"
#include "shell/states.h"

namespace ornel {
namespace {


// Both tables are locked separately; no code here holds both locks at once.
struct DownloadTables {
  // URL text -> destination fixed at the request, until the download finishes.
  Locked<std::map<std::string, fs::path>> pending;
  // Downloads that succeeded in this run.
  Locked<PathSet> session;
};

DownloadTables& tables() {
  static DownloadTables t;
  return t;
}

constexpr Localized kDone = {"Download completato", "Download complete", "Téléchargement terminé",
                             "Download abgeschlossen", "Descarga completada"};
constexpr Localized kFailed = {"Download non riuscito", "Download failed",
                               "Échec du téléchargement", "Download fehlgeschlagen",
                               "La descarga no se completó"};
constexpr Localized kOpen = {"Apri con l'app predefinita", "Open with the default app",
                             "Ouvrir avec l’app par défaut", "Mit der Standard-App öffnen",
                             "Abrir con la aplicación predeterminada"};
constexpr Localized kReveal = {"Mostra nella cartella", "Show in folder",
                               "Afficher dans le dossier", "Im Ordner anzeigen",
                               "Mostrar en la carpeta"};
constexpr Localized kClose = {"Chiudi", "Close", "Fermer", "Schließen", "Cerrar"};

// A dangling symbolic link counts as taken, because symlink_status does not follow it; a query
// that fails counts as nothing there.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Destinations already handed to downloads that have not finished count as taken, so two downloads
// with the same name started close together get different numbers even before either file exists
// on disk.
bool promised_to_pending(const fs::path& path) {
  auto guard = tables().pending.lock_anyway();
  for (const auto& [url, destination] : *guard) {
    if (same_path(destination, path)) return true;
  }
  return false;
}

}  // namespace

// Example: with "report.pdf" and "report (1).pdf" already present, the loop tries "report (1).pdf"
// and then returns "report (2).pdf". An empty `taken` is never called.
fs::path free_download_path(const fs::path& destination,
                            const std::function<bool(const fs::path&)>& taken) {
  auto used = [&](const fs::path& p) { return exists_no_follow(p) || (taken && taken(p)); };
  if (!used(destination)) return destination;
  const fs::path folder = destination.parent_path();
  const std::string stem = destination.stem().string();
  const std::string suffix = destination.extension().string();
  for (std::uint64_t n = 1;; ++n) {
    fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + suffix);
    if (!used(candidate)) return candidate;
  }
}

fs::path download_destination(std::string_view proposed, const std::optional<fs::path>& downloads) {
  const fs::path path{std::string(proposed)};
  // An absolute proposal is kept exactly as given, and so is a relative one when no Downloads
  // folder is known.
  if (path.is_absolute() || !downloads) return path;
  // Only the name is kept: no part of a suggested name can lead out of the folder.
  fs::path name = path.filename();
  // A proposal such as "sub/" or ".." has no usable last component and becomes "download";
  // "../x/a.pdf" becomes "<downloads>/a.pdf".
  if (name.empty() || name == "." || name == "..") name = "download";
  return *downloads / name;
}

std::expected<fs::path, std::string> check_session_download(std::string_view path) {
  const fs::path candidate{std::string(path)};
  bool known = false;
  {
    auto guard = tables().session.lock();
    if (guard) {
      for (const fs::path& member : (*guard)->members()) {
        // The path must match a recorded member with the same spelling; another spelling of the
        // same file is not treated as known.
        if (member.string() == path) known = true;
      }
    }
  }
  if (!known) return std::unexpected(std::string(kNotDownloadedHere));
  std::error_code ec;
  (void)fs::status(candidate, ec);
  // A file that was deleted or cannot be queried gets the same answer as one that was never
  // downloaded.
  if (ec || !fs::exists(candidate, ec)) return std::unexpected(std::string(kNotDownloadedHere));
  return candidate;
}

OrderedJson download_notice(bool ok, const std::optional<std::string>& path,
                            LanguageIndex language) {
  OrderedJson notice;
  // "ok" is false whenever there is no path, even when the host reported success.
  notice["ok"] = ok && path.has_value();
  std::string name;
  if (path) name = lossy_utf8(fs::path(*path).filename().string());
  notice["name"] = name;
  notice["path"] = path ? OrderedJson(lossy_utf8(*path)) : OrderedJson(nullptr);
  OrderedJson texts;
  texts["done"] = localized(kDone, language);
  texts["failed"] = localized(kFailed, language);
  texts["open"] = localized(kOpen, language);
  texts["reveal"] = localized(kReveal, language);
  texts["close"] = localized(kClose, language);
  notice["texts"] = std::move(texts);
  return notice;
}

std::string download_notice_script(const OrderedJson& notice) {
  // The call is guarded, so a page that does not define the notice function evaluates to nothing
  // and raises no error.
  return "window.__ornelDownloadNotice && window.__ornelDownloadNotice(" + dump_compact(notice) +
         ");";
}

void on_download_requested(host::App& app, host::DownloadRequestedEvent& event) {
  fs::path destination = download_destination(event.destination, platform::downloads_dir());
  destination = free_download_path(destination, promised_to_pending);
  // The host is told to write to the free path chosen here, and the entry is stored after that. A
  // later request for the same URL text replaces the pending entry.
  event.destination = destination.string();
  remember_download(app.states(), destination);
  auto guard = tables().pending.lock_anyway();
  (*guard)[event.url] = destination;
}

void on_download_finished(host::App&, host::Window& window,
                          const host::DownloadFinishedEvent& event) {
  std::optional<fs::path> recorded;
  if (auto guard = tables().pending.lock()) {
    auto& table = **guard;
    if (const auto it = table.find(event.url); it != table.end()) {
      recorded = it->second;
      table.erase(it);
    }
  }
  std::optional<std::string> final_path;
  // A non-empty path reported by the host takes precedence over the destination recorded at the
  // request.
  if (event.path && !event.path->empty()) {
    final_path = *event.path;
  } else if (recorded) {
    final_path = recorded->string();
  }
  // Failed downloads still get a notice card, but they are never added to the session set.
  if (event.success && final_path) {
    auto guard = tables().session.lock_anyway();
    (void)guard->insert_path(fs::path(*final_path));
  }
  const OrderedJson notice = download_notice(event.success, final_path, ui_language());
  (void)window.eval_script(download_notice_script(notice));
}

}  // namespace ornel
