// The rules of the application update: the release file and its reader, version numbers
// and their order, the package addresses the program accepts, the local package name, the
// texts of the on-demand check and whether this installation updates itself.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "core/url.h"

namespace ornel {

// The host of the release file and the only host packages are accepted from.
inline constexpr std::string_view kUpdateHost = "download.ornel.it";
inline constexpr std::string_view kReleaseFilePath =
    "/setup-packages/ornel-desktop/last_windows.txt";
inline constexpr std::string_view kPackagePathPrefix = "/setup-packages/";

inline constexpr std::chrono::seconds kStartupCheckDelay{4};
inline constexpr std::chrono::seconds kReleaseFileTimeout{10};
inline constexpr std::chrono::seconds kPackageConnectTimeout{15};
// A package of exactly this size is accepted.
inline constexpr std::uint64_t kLargestPackage = 524'288'000;
// The release file is a few lines; a larger answer is not one.
inline constexpr std::size_t kLargestReleaseFile = 1024 * 1024;

inline constexpr std::string_view kDownloadFolderPrefix = "OrnelPDF-update";
inline constexpr std::string_view kPartialSuffix = ".part";
inline constexpr std::string_view kFallbackPackageName = "OrnelPDF-update.msixbundle";

// Errors, as the pages and the log show them.
inline constexpr std::string_view kCheckFailed = "controllo non riuscito (";
inline constexpr std::string_view kInvalidReleaseFile = "file di rilascio non valido";
inline constexpr std::string_view kUrlNotAllowed = "url non ammesso ";
inline constexpr std::string_view kNoUpdate = "nessun aggiornamento disponibile";
inline constexpr std::string_view kPackageNotAllowed = "indirizzo del pacchetto non ammesso";
inline constexpr std::string_view kPackageTooLarge = "pacchetto troppo grande";

// The script that asks an editor page to look for the offer.
inline constexpr std::string_view kUpdateCheckScript =
    "window.__ornelAppUpdateCheck && window.__ornelAppUpdateCheck();";

// The on-demand check's answers; "{}" stands for a version.
inline constexpr Localized kUpdatesFromStore = {
    "Gli aggiornamenti arrivano dal Microsoft Store.",   "Updates come from the Microsoft Store.",
    "Les mises à jour arrivent par le Microsoft Store.", "Updates kommen aus dem Microsoft Store.",
    "Las actualizaciones llegan desde Microsoft Store.",
};
inline constexpr Localized kAlreadyLatest = {
    "Hai già l'ultima versione ({}).",          "You already have the latest version ({}).",
    "Vous avez déjà la dernière version ({}).", "Sie haben bereits die neueste Version ({}).",
    "Ya tienes la última versión ({}).",
};
inline constexpr Localized kVersionAvailable = {
    "C'è la versione {}: la proposta è nella finestra di Ornel, ora in primo piano.",
    "Version {} is available: the offer is in the Ornel window, now in front.",
    "La version {} est disponible : la proposition est dans la fenêtre d’Ornel, au premier plan.",
    "Version {} ist verfügbar: Das Angebot steht im Ornel-Fenster, jetzt im Vordergrund.",
    "Está disponible la versión {}: la propuesta está en la ventana de Ornel, ahora en primer "
    "plano.",
};
inline constexpr Localized kCheckFailedText = {
    "Controllo non riuscito: verifica la connessione e riprova.",
    "Check failed: check your connection and try again.",
    "Échec de la vérification : vérifiez la connexion et réessayez.",
    "Prüfung fehlgeschlagen: Verbindung prüfen und erneut versuchen.",
    "No se pudo comprobar: revisa la conexión e inténtalo de nuevo.",
};

// One to four numbers; compared after padding the shorter with zeros (1.2 == 1.2.0.0).
struct Version {
  std::vector<std::uint64_t> parts;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// The trimmed text split at "."; each part an unsigned 64-bit decimal ("+" allowed).
std::optional<Version> parse_version(std::string_view text);

// What a release file says; a field stays empty when no line gave a usable value.
struct ReleaseInfo {
  std::string url;
  std::string version;
  std::optional<std::uint32_t> build;
};

// Reads the lines of a release file (byte-order marks, CRLF, comments, keys without case).
// A key's last line decides, except that empty addresses and invalid versions are skipped;
// none when the file names no package address or no valid version.
std::optional<ReleaseInfo> parse_release_file(std::string_view text);

// An https address on the update host whose path (lower-cased) lies under /setup-packages/
// and ends in .msixbundle or .msix.
bool is_allowed_package_url(std::string_view url);

// The package's local name: the last path segment, percent-decoded, with only ASCII letters,
// digits, "-", "." and "_" kept; the fallback name when nothing usable is left.
std::string update_bundle_file_name(std::string_view url);

// The address with "t=<seconds>" appended after "&" when it holds a "?", else after "?".
std::string with_cache_buster(std::string_view url, std::chrono::system_clock::time_point now);

// Whether the update runs in test mode and which release file it reads, from the environment.
struct UpdateMode {
  bool test = false;        // ORNEL_UPDATE_TEST present, any value
  std::string release_url;  // ORNEL_UPDATE_URL in test mode, else the default release file
};
UpdateMode update_mode_from_environment();
std::string default_release_url();

// True in test mode, or when the program runs from a sideloaded package.
bool app_updates_enabled();

// Which addresses the update's requests may reach (the first one and every redirect):
// outside test mode https on the update host only; in test mode any https address, and
// plain http only to this machine.
bool update_request_allowed(const Url& url, bool test_mode);

}  // namespace ornel
