/*
 * Serves the commands by which a page hands work to the desktop: opening links and this session's
 * downloads, revealing downloads in their folder, resetting the tutorials notice, asking for a
 * reset, and reading or claiming the default PDF handler. Links pass host::openable_link, the same
 * rule as the host's own link command, and refused ones are logged with control characters escaped
 * by loggable. Downloads are first checked by check_session_download, and open_download also
 * refuses anything looks_like_program flags. The PDF request is awaited through the runtime's
 * blocking call and replies whether the handler now matches.
 */
#include "commands/link_commands.h"

#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "commands/args.h"
#include "core/log.h"
#include "core/strings.h"
#include "host/links.h"
#include "platform/default_app.h"
#include "shell/desktop_env.h"
#include "shell/desktop_hooks.h"
#include "shell/downloads.h"
#include "shell/tutorials_notice.h"
#include "ui/editor_reset.h"

namespace ornel::commands {
namespace {

constexpr std::string_view kPdfType = "application/pdf";

// Compared with the lowercased extension, so "Setup.EXE" matches ".exe".
constexpr auto kProgramExtensions = std::to_array<std::string_view>(
    {".appimage", ".bash",    ".bat",        ".bin",     ".cmd",        ".com", ".csh",
     ".deb",      ".desktop", ".exe",        ".flatpak", ".flatpakref", ".jar", ".ksh",
     ".msi",      ".msix",    ".msixbundle", ".pl",      ".ps1",        ".py",  ".rpm",
     ".run",      ".scr",     ".sh",         ".snap",    ".vbs",        ".zsh"});

// The page's text for a diagnostic line: control characters are written as "\xNN", so a
// text cannot end the line or forge another.
std::string loggable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass through unchanged, so UTF-8 text is kept; a newline, for example,
    // becomes the four characters \x0a.
    if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  return out;
}

host::IpcResult open_external(host::App& app, const host::Invocation& call) {
  auto url = Args(call).text("url");
  if (!url) return fail(url.error());
  // The same rule as the host's own link command.
  const auto link = host::openable_link(*url);
  if (!link) {
    log_menu_failure("link", std::string(kSchemeRefused) + ": " + loggable(*url));
    return fail(std::string(kSchemeRefused));
  }
  if (auto opened = app.open_with_default(*link); !opened) {
    return fail(opened.error());
  }
  return reply();
}

host::IpcResult open_download(host::App& app, const host::Invocation& call) {
  auto path = Args(call).text("path");
  if (!path) return fail(path.error());
  auto file = check_session_download(*path);
  if (!file) return fail(file.error());
  // A downloaded program is not started from the page: the user starts it from its folder.
  if (looks_like_program(*file)) return fail(std::string(kProgramRefused));
  if (auto opened = app.open_with_default(file->string()); !opened) return fail(opened.error());
  return reply();
}

host::IpcResult reveal_download(host::App& app, const host::Invocation& call) {
  auto path = Args(call).text("path");
  if (!path) return fail(path.error());
  auto file = check_session_download(*path);
  if (!file) return fail(file.error());
  if (auto shown = app.reveal_in_folder(*file); !shown) return fail(shown.error());
  return reply();
}

host::IpcResult tutorials_notice_reset(host::App&, const host::Invocation&) {
  const auto path = tutorial_notice_file(desktop_data_dir());
  if (path) {
    std::error_code ec;
    fs::remove(*path, ec);
    // A notice file that is already gone is not an error; any other removal failure is returned
    // and leaves the per-run flag untouched.
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  }
  // With the file gone and the flag cleared, the offer can be made again in this same run.
  tutorials_offered_this_run().store(false);
  return reply();
}

host::IpcResult request_reset(host::App& app, const host::Invocation&) {
  // A confirm_reset hook, when set, replaces the default confirm_reset.
  if (const auto& confirm = desktop_hooks(app).confirm_reset) {
    confirm(app);
  } else {
    confirm_reset(app);
  }
  return reply();
}

host::IpcResult get_default_pdf_status(host::App&, const host::Invocation&) {
  return reply(default_pdf_status());
}

// Makes the program the PDF handler in the MIME database; the reply says whether the
// database names it now.
Task<host::IpcResult> request_default_pdf(host::App& app, host::Invocation) {
  auto work = []() -> std::expected<bool, std::string> {
    if (auto set = platform::set_default_app_for(kPdfType, kDesktopEntryId); !set) {
      return std::unexpected(set.error());
    }
    const auto now = platform::default_app_for(kPdfType);
    // True only if the handler read back after setting is exactly this entry id; a failed
    // read-back gives false, not an error.
    return now && now->id == kDesktopEntryId;
  };
  const auto done = co_await app.runtime().blocking(std::move(work));
  if (!done) co_return fail("impossibile impostare l'app predefinita per i PDF: " + done.error());
  co_return reply(*done);
}

}  // namespace

bool looks_like_program(const fs::path& path) {
  const std::string extension = to_lower_ascii(path.extension().string());
  if (std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) !=
      kProgramExtensions.end()) {
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  // gcount gives the bytes actually read, so a file shorter than four bytes, or one that cannot be
  // opened, gives a shorter or empty start that matches nothing.
  const std::string_view start(head, static_cast<std::size_t>(in.gcount()));
  // ELF executables, scripts starting with #! and files starting with MZ all count as programs.
  return start.starts_with(
             "\x7f"
             "ELF") ||
         start.starts_with("#!") || start.starts_with("MZ");
}

Json default_pdf_status() {
  Json status;
  status["supported"] = true;
  const auto handler = platform::default_app_for(kPdfType);
  status["is_default"] = handler && equals_ignore_ascii_case(handler->id, kDesktopEntryId);
  if (!handler) {
    status["current"] = nullptr;
  } else {
    // The handler's name, or its id when the name is empty; null when no handler is found.
    status["current"] = handler->name.empty() ? handler->id : handler->name;
  }
  return status;
}

std::vector<CommandRow> link_commands() {
  return {
      sync_command("open_external", open_external),
      sync_command("open_download", open_download),
      sync_command("reveal_download", reveal_download),
      sync_command("tutorials_notice_reset", tutorials_notice_reset),
      sync_command("request_reset", request_reset),
      sync_command("get_default_pdf_status", get_default_pdf_status),
      async_command("request_default_pdf", request_default_pdf),
  };
}

}  // namespace ornel::commands
