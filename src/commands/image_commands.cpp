/*
 * Serves file icons and the preview window for the editor page. get_file_icon renders on the
 * blocking pool and replies with the image payload. preview_file renders the preview picture and
 * writes it on the pool as an HTML page in the preview temp folder. Then, on the main thread, it
 * records that file in PreviewTemp and shows it in the window labelled kPreviewLabel, reusing that
 * window while it is alive. preview_page builds the page, and file_url_of builds the address it is
 * loaded from.
 */
#include "commands/image_commands.h"

#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "commands/args.h"
#include "core/file_io.h"
#include "core/html.h"
#include "core/paths.h"
#include "core/sys_error.h"
#include "host/window_builder.h"
#include "platform/folders.h"
#include "shell/run_events.h"
#include "shell/states.h"

namespace ornel::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDefaultIconSize = 128;
// How many names are tried when each one already exists.
constexpr int kPreviewAttempts = 16;

// Shared by all previews in the process. fetch_add gives each attempt its own number even when
// previews run at once, for example preview-0.html then preview-1.html.
std::atomic<std::uint64_t> g_preview_counter{0};

Task<host::IpcResult> get_file_icon(host::App& app, host::Invocation call) {
  const Args args(call);
  auto path = args.text("path");
  if (!path) co_return fail(path.error());
  auto size = args.opt_u32("size");
  if (!size) co_return fail(size.error());
  const std::uint32_t box = size->value_or(kDefaultIconSize);
  // Named work, not a lambda temporary inside co_await (g++ 12 mishandles those).
  std::function<ImageAnswer()> work = [p = fs::path(*path), box] {
    return file_icon_picture(p, box);
  };
  auto picture = co_await app.runtime().blocking(std::move(work));
  if (!picture) co_return fail(picture.error().text());
  co_return reply(image_payload_object(*picture));
}

// Writes the page under a fresh name in the folder; the file's path.
[[nodiscard]] std::expected<fs::path, std::string> write_preview_file(const std::string& page) {
  const fs::path folder = preview_temp_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("temp dir anteprima: " + ec.message());
  // symlink_status does not follow a link, so a folder that is a symbolic link is rejected as not
  // a directory.
  const auto status = fs::symlink_status(folder, ec);
  if (ec) return std::unexpected("temp dir anteprima: " + system_error_text(ec));
  if (!fs::is_directory(status))
    return std::unexpected(std::string("temp dir anteprima non è una directory"));
  for (int attempt = 0; attempt < kPreviewAttempts; ++attempt) {
    const fs::path file = folder / fmt::format("preview-{}.html", g_preview_counter.fetch_add(1));
    // Created exclusively, readable and writable by the owner only. A name that already exists
    // moves on to the next counter value; any other error ends the attempt.
    auto fd = create_exclusive(file, fs::perms::owner_read | fs::perms::owner_write);
    if (!fd) {
      if (fd.error() == std::errc::file_exists) continue;
      return std::unexpected("scrittura anteprima: " + system_error_text(fd.error()));
    }
    if (auto written = write_all(fd->get(), page); !written) {
      return std::unexpected("scrittura anteprima: " + system_error_text(written.error()));
    }
    return file;
  }
  return std::unexpected(std::string("impossibile creare il file di anteprima"));
}

// The window part of preview_file: main thread.
host::IpcResult show_preview(host::App& app, const fs::path& file, const std::string& name) {
  const std::string url = file_url_of(file);
  // The written file becomes PreviewTemp's file, replacing the one held before. Without the state
  // or its lock, this step is skipped.
  if (auto* temp = app.state<PreviewTemp>()) {
    if (auto guard = temp->file.lock()) **guard = TempFile(file);
  }
  // A live preview window is reused: it is navigated to the new file, retitled and focused. A
  // failed title or focus is ignored, but a failed navigation fails the call.
  if (const host::WindowPtr window = app.window(kPreviewLabel); window && window->alive()) {
    if (auto navigated = window->navigate(url); !navigated) return fail(navigated.error());
    (void)window->set_title(name);
    (void)window->focus();
    return reply();
  }
  // Otherwise a new 900 by 1100 window is built, titled with the file's name.
  auto builder = host::webview_window_builder(app, std::string(kPreviewLabel), url);
  builder.title(name).inner_size(900, 1100);
  if (auto built = builder.build(); !built) return fail(built.error());
  return reply();
}

Task<host::IpcResult> preview_file(host::App& app, host::Invocation call) {
  const Args args(call);
  auto path = args.text("path");
  if (!path) co_return fail(path.error());
  const fs::path file(*path);
  const std::string name = file_name_or_default(file);
  std::function<std::expected<fs::path, std::string>()> work =
      [file, name]() -> std::expected<fs::path, std::string> {
    // Rendering and writing both run on the pool, and a render error is passed on as the failure.
    auto picture = preview_picture(file);
    if (!picture) return std::unexpected(picture.error());
    return write_preview_file(preview_page(*picture, name));
  };
  auto written = co_await app.runtime().blocking(std::move(work));
  if (!written) co_return fail(written.error());
  // The written path is copied into the main-thread work, and show_preview's own result becomes
  // the reply.
  std::function<host::IpcResult()> show = [&app, page = *written, name] {
    return show_preview(app, page, name);
  };
  auto shown = app.call_on_main(std::move(show));
  if (!shown) co_return fail(shown.error());
  co_return std::move(*shown);
}

}  // namespace

std::string preview_page(const PreviewPicture& picture, std::string_view name) {
  // The escaped name fills both the title and the img alt through {0}. Doubled braces are literal
  // CSS braces for fmt.
  const std::string escaped = escape_html(name);
  // An Icon picture gets the icon class and a note with the name under it; a page picture gets no
  // note.
  const bool icon = picture.kind == PreviewPicture::Kind::Icon;
  const std::string note = icon ? fmt::format(
                                      "<p class=\"fallback\">Anteprima della prima pagina non "
                                      "disponibile<span>{}</span></p>",
                                      escaped)
                                : std::string();
  return fmt::format(
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title><style>"
      "html,body{{margin:0;height:100%;background:#1e1e1e;color:#d8d8d8;"
      "font:14px/1.5 system-ui,-apple-system,\"Segoe "
      "UI\",sans-serif;display:flex;flex-direction:column;"
      "align-items:center;justify-content:center;gap:20px}}"
      "img.page{{max-width:100%;max-height:100%;object-fit:contain;box-shadow:0 8px 32px "
      "rgba(0,0,0,.45)}}"
      "img.icon{{width:128px;opacity:.9}}"
      ".fallback{{margin:0;text-align:center;opacity:.75}}"
      ".fallback span{{display:block;margin-top:6px;opacity:.6}}"
      "</style></head><body>\n<img class=\"{1}\" src=\"data:{2};base64,{3}\" "
      "alt=\"{0}\">\n{4}\n</body></html>",
      escaped, icon ? "icon" : "page", ImagePayload::kMime, picture.image.base64, note);
}

std::string file_url_of(const fs::path& path) {
  std::string url = "file://";
  for (const char ch : path.string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url += ch;
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

std::vector<CommandRow> image_commands() {
  return {
      async_command("get_file_icon", get_file_icon),
      async_command("preview_file", preview_file),
  };
}

}  // namespace ornel::commands
