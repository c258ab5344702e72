// Checks for a newer release and downloads it into a fresh owner-only folder.
#include "services/update_service.h"

#include <functional>
#include <system_error>
#include <utility>

#include "access/app_context.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/sys_error.h"
#include "platform/folders.h"
#include "shell/desktop_env.h"
#include "shell/editor_window.h"
#include "shell/settings.h"
#include "shell/states.h"

namespace ornel {

namespace {

// Asks every editor page to look for the offer. Main thread.
void ask_pages_for_offer(host::App& app) {
  // A window closed between the listing and the lookup is skipped; the script's result is ignored.
  for (const EditorWindowInfo& info : list_editor_windows(app)) {
    const host::WindowPtr window = app.window(info.label);
    if (window && window->alive()) (void)window->eval_script(kUpdateCheckScript);
  }
}

// Every hop of the release-file request must pass update_request_allowed for this mode, and the
// body is capped at kLargestReleaseFile.
[[nodiscard]] std::expected<std::string, std::string> fetch_release_file(const std::string& address,
                                                                         bool test_mode) {
  HttpGetOptions options;
  options.total_timeout = kReleaseFileTimeout;
  options.headers = {"Cache-Control: no-cache"};
  options.allowed = [test_mode](const Url& url) { return update_request_allowed(url, test_mode); };
  return http_get_bytes(address, options, kLargestReleaseFile);
}

// The folder, its partial file and the descriptor of a download under way; whatever is
// left when it is dropped is removed.
class PartialDownload {
 public:
  // Once m_folder is set, a failure to create the partial file returns a PartialDownload whose
  // destructor removes the folder again.
  static std::expected<PartialDownload, std::string> create(const fs::path& temp_root,
                                                            const std::string& name) {
    auto folder = create_unique_folder(temp_root, std::string(kDownloadFolderPrefix) + "-");
    if (!folder) return std::unexpected(system_error_text(folder.error()));
    PartialDownload download;
    download.m_folder = std::move(*folder);
    download.m_part = download.m_folder / (name + std::string(kPartialSuffix));
    download.m_target = download.m_folder / name;
    auto file = create_exclusive(download.m_part, fs::perms::owner_read | fs::perms::owner_write);
    if (!file) return std::unexpected(system_error_text(file.error()));
    download.m_fd = std::move(*file);
    return download;
  }

  // std::exchange leaves the moved-from m_folder empty, so its destructor removes nothing; the
  // object moves into the expected that create returns.
  PartialDownload(PartialDownload&& other) noexcept
      : m_folder(std::exchange(other.m_folder, {})),
        m_part(std::move(other.m_part)),
        m_target(std::move(other.m_target)),
        m_fd(std::move(other.m_fd)) {}
  PartialDownload& operator=(PartialDownload&&) = delete;
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  // The descriptor is closed before removal. An empty m_folder marks a finished or moved-from
  // download. The partial file goes first because fs::remove deletes only an empty folder.
  ~PartialDownload() {
    m_fd.reset();
    if (m_folder.empty()) return;
    std::error_code ignored;
    fs::remove(m_part, ignored);
    fs::remove(m_folder, ignored);
  }

  // Writes the whole chunk; the system's error text on failure.
  std::expected<void, std::string> write(std::string_view chunk) {
    if (auto written = write_all(m_fd.get(), chunk); !written) {
      return std::unexpected(system_error_text(written.error()));
    }
    return {};
  }

  // Closes the partial file and gives it its name; the folder then stays.
  std::expected<fs::path, std::string> finish() {
    // The file is synced and closed before the rename so its content is on disk before the final
    // name appears; clearing m_folder keeps the folder and target when the object is dropped.
    if (auto closed = sync_and_close(m_fd); !closed) {
      return std::unexpected(system_error_text(closed.error()));
    }
    std::error_code ec;
    fs::rename(m_part, m_target, ec);
    if (ec) return std::unexpected(system_error_text(ec));
    m_folder.clear();
    return m_target;
  }

 private:
  PartialDownload() = default;
  fs::path m_folder;
  fs::path m_part;
  fs::path m_target;
  UniqueFd m_fd;
};

}  // namespace

Task<CheckOutcome> check_for_update(host::App& app, UpdateMode mode, std::string running) {
  const std::string address = with_cache_buster(mode.release_url, std::chrono::system_clock::now());
  const bool test_mode = mode.test;
  std::function<std::expected<std::string, std::string>()> fetch = [address, test_mode] {
    return fetch_release_file(address, test_mode);
  };
  // The release file is fetched on the blocking pool; the cache-busting address keeps answers from
  // being served stale.
  auto body = co_await app.runtime().blocking(std::move(fetch));
  if (!body) co_return std::unexpected(std::string(kCheckFailed) + body.error() + ")");

  const auto release = parse_release_file(*body);
  if (!release) co_return std::unexpected(std::string(kInvalidReleaseFile));
  const auto offered = parse_version(release->version);
  const auto current = parse_version(running);
  // An offer that is equal or older, or a version on either side that does not parse, means
  // nothing newer rather than an error.
  if (!offered || !current || *offered <= *current) co_return std::nullopt;
  if (!mode.test && !is_allowed_package_url(release->url)) {
    co_return std::unexpected(std::string(kUrlNotAllowed) + release->url);
  }

  AppUpdate* state = app.state<AppUpdate>();
  if (state == nullptr) co_return std::unexpected(std::string("state AppUpdate is not managed"));
  {
    // The offer is stored and the handed-out flag cleared before the pages are asked, so a page
    // that looks finds the new offer.
    auto data = state->data.lock_anyway();
    data->offer = UpdateOffer{release->url, release->version, release->build};
    data->handed_to_editor = false;
  }
  (void)app.run_on_main([&app] { ask_pages_for_offer(app); });
  co_return release->version;
}

Task<void> startup_update_check(host::App& app, std::chrono::steady_clock::duration delay) {
  if (!app_updates_enabled()) co_return;
  if (!load_shell_prefs(desktop_data_dir()).check_updates) co_return;
  co_await sleep_for(delay);
  const CheckOutcome outcome = co_await check_for_update(app, update_mode_from_environment());
  if (!outcome) log_fmt("aggiornamento: {}", outcome.error());
}

void spawn_update_check(host::App& app) { app.runtime().spawn(startup_update_check(app)); }

HttpGetOptions package_download_options(bool test_mode) {
  HttpGetOptions options;
  options.connect_timeout = kPackageConnectTimeout;
  options.allowed = [test_mode](const Url& url) { return update_request_allowed(url, test_mode); };
  if (!test_mode) {
    // Outside test mode the answering address must also be an allowed package URL; no total
    // timeout is set, so only connecting is bounded.
    options.final_allowed = [](const Url& url) { return is_allowed_package_url(url.serialize()); };
  }
  return options;
}

std::expected<fs::path, std::string> download_package(const std::string& url,
                                                      const fs::path& temp_root,
                                                      const HttpGetOptions& options,
                                                      std::uint64_t cap) {
  auto download = PartialDownload::create(temp_root, update_bundle_file_name(url));
  if (!download) return std::unexpected(download.error());
  std::uint64_t received = 0;
  bool too_large = false;
  std::string write_error;
  // Bytes are counted before writing, so a chunk that crosses the cap is refused whole: with cap
  // 100, 90 received and a 20-byte chunk, 110 > 100 and nothing of it is written.
  const BodySink sink = [&](std::string_view chunk) {
    received += chunk.size();
    if (received > cap) {
      too_large = true;
      return false;
    }
    auto written = download->write(chunk);
    if (!written) {
      write_error = written.error();
      return false;
    }
    return true;
  };
  HttpGetOptions capped = options;
  capped.largest_announced = cap;
  auto got = http_get(url, capped, sink);
  if (!got) {
    // Size failures come first, then a disk error, then the client's own text.
    if (too_large || got.error().kind == HttpFailure::Kind::AnnouncedTooLarge) {
      return std::unexpected(std::string(kPackageTooLarge));
    }
    if (!write_error.empty()) return std::unexpected(write_error);
    return std::unexpected(std::move(got.error().text));
  }
  // On every failure above, dropping download removes the partial file and its folder.
  return download->finish();
}

Task<std::expected<void, std::string>> install_app_update(host::App& app, UpdateMode mode) {
  std::optional<std::string> url;
  // The URL is copied out under the lock, so the lock is not held during the download.
  if (AppUpdate* state = app.state<AppUpdate>()) {
    auto data = state->data.lock_anyway();
    if (data->offer) url = data->offer->url;
  }
  if (!url) co_return std::unexpected(std::string(kNoUpdate));
  // The package address is checked again here, since the offer could have been stored in another
  // mode.
  if (!mode.test && !is_allowed_package_url(*url)) {
    co_return std::unexpected(std::string(kPackageNotAllowed));
  }
  std::function<std::expected<fs::path, std::string>()> work = [address = *url,
                                                                test_mode = mode.test] {
    return download_package(address, platform::temp_dir(), package_download_options(test_mode));
  };
  auto package = co_await app.runtime().blocking(std::move(work));
  if (!package) co_return std::unexpected(package.error());
  std::function<std::expected<void, std::string>()> open = [&app, target = package->string()] {
    return app.open_with_default(target);
  };
  // The desktop open runs on the main thread; a failure there and the open's own result are both
  // passed back.
  auto opened = app.call_on_main(std::move(open));
  if (!opened) co_return std::unexpected(opened.error());
  co_return std::move(*opened);
}

}  // namespace ornel
