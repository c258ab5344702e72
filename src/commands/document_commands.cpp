/*
 * Implements the editor page's document commands as handlers over the shared Documents state and
 * the shell helpers, registered by document_commands. Structured replies are built as OrderedJson
 * and converted with reply_ordered, while a document's bytes go back through reply_bytes.
 * get_file_thumbnail and retry_editor are coroutines that run their slow step on the runtime's
 * blocking pool and then resume to reply. retry_editor reaches the window only through
 * call_on_main.
 */
#include "commands/document_commands.h"

#include "commands/args.h"
#include "core/paths.h"
#include "core/url.h"
#include "services/thumbnails.h"
#include "shell/documents.h"
#include "shell/editor_address.h"
#include "shell/editor_frame.h"
#include "shell/editor_window.h"
#include "shell/reachability.h"
#include "shell/states.h"
#include "ui/open_pdf_dialog.h"

namespace ornel::commands {
namespace {

// Used for a thumbnail's width or height when the page leaves it out. Each side defaults on its
// own, so width 100 alone gives a 100 by 256 box.
constexpr std::uint32_t kDefaultThumbnailBox = 256;

// log_path stays empty when logging has no path; otherwise it holds the display form of the path.
ThumbnailLoggingStatus logging_status(const ThumbnailLogging& logging) {
  ThumbnailLoggingStatus status;
  status.enabled = logging.on;
  if (logging.log_path) status.log_path = display_path(*logging.log_path);
  return status;
}

Json to_json(const OrderedJson& ordered) { return Json::parse(ordered.dump()); }

// Replies keep their keys in the order the page documents; the ordered text is parsed into
// the reply value only at the edge.
host::IpcResult reply_ordered(const OrderedJson& value) { return reply(to_json(value)); }

// The identity keys come out as shell, platform, editor_url and settings, with the
// thumbnail-logging status read fresh on each call.
host::IpcResult is_desktop_shell(host::App&, const host::Invocation&) {
  OrderedJson settings;
  settings["thumbnail_logging"] =
      thumbnail_logging_object(logging_status(read_thumbnail_logging()));
  OrderedJson identity;
  identity["shell"] = "ornel-desktop";
  identity["platform"] = "windows";
  identity["editor_url"] = editor_url();
  identity["settings"] = std::move(settings);
  return reply_ordered(identity);
}

// Renders on the blocking pool: a large page must not hold up the main thread.
Task<host::IpcResult> get_file_thumbnail(host::App& app, host::Invocation call) {
  const Args args(call);
  auto path = args.text("path");
  if (!path) co_return fail(path.error());
  auto width = args.opt_u32("width");
  if (!width) co_return fail(width.error());
  auto height = args.opt_u32("height");
  if (!height) co_return fail(height.error());
  // Named work, not a lambda temporary inside co_await (g++ 12 mishandles those).
  std::function<ImageAnswer()> work = [p = fs::path(*path), w = width->value_or(kDefaultThumbnailBox),
                                       h = height->value_or(kDefaultThumbnailBox)] {
    return render_thumbnail(p, w, h);
  };
  // The coroutine waits here while render_thumbnail runs on the pool, and its error is turned into
  // text for the failure.
  auto image = co_await app.runtime().blocking(std::move(work));
  if (!image) co_return fail(image.error().text());
  co_return reply_ordered(image_payload_object(*image));
}

host::IpcResult open_file_path(host::App& app, const host::Invocation& call) {
  auto path = Args(call).text("path");
  if (!path) return fail(path.error());
  auto window = calling_window(app, call);
  if (!window) return fail(window.error());
  // calling_window is checked first, so a call without a live window fails before anything is
  // opened.
  auto opened = open_path_in_window(app, call.label, fs::path(*path));
  if (!opened) return fail(opened.error());
  return reply();
}

host::IpcResult take_pending_open_path(host::App& app, const host::Invocation& call) {
  auto* documents = app.state<Documents>();
  // Without Documents state or a pending notice, the reply is empty rather than a failure.
  if (documents == nullptr) return reply();
  const auto notice = pending_open_notice(*documents, call.label);
  if (!notice) return reply();
  return reply_ordered(open_notice_object(*notice));
}

host::IpcResult load_open_file(host::App& app, const host::Invocation& call) {
  auto path = Args(call).text("path");
  if (!path) return fail(path.error());
  auto documents = command_state<Documents>(app, "Documents", call.command);
  if (!documents) return fail(documents.error());
  // Reading is done by ornel::load_open_file with this window's label, and the bytes go back raw
  // through reply_bytes, not as JSON.
  auto bytes = ornel::load_open_file(**documents, call.label, *path);
  if (!bytes) return fail(bytes.error());
  return reply_bytes(std::move(*bytes));
}

host::IpcResult get_thumbnail_logging(host::App&, const host::Invocation&) {
  return reply_ordered(thumbnail_logging_object(logging_status(read_thumbnail_logging())));
}

host::IpcResult set_thumbnail_logging(host::App&, const host::Invocation& call) {
  auto enabled = Args(call).flag("enabled");
  if (!enabled) return fail(enabled.error());
  auto written = write_thumbnail_logging(*enabled);
  if (!written) return fail(written.error());
  // The reply reflects the setting as written_thumbnail_logging returned it, not the requested
  // flag.
  return reply_ordered(thumbnail_logging_object(logging_status(*written)));
}

host::IpcResult save_file_path(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto path = args.text("path");
  if (!path) return fail(path.error());
  auto base64 = args.text("base64");
  if (!base64) return fail(base64.error());
  auto window = calling_window(app, call);
  if (!window) return fail(window.error());
  auto documents = command_state<Documents>(app, "Documents", call.command);
  if (!documents) return fail(documents.error());
  // Everything past the argument and window checks is done by ornel::save_file_path with this
  // window's label.
  auto saved = ornel::save_file_path(**documents, call.label, *path, *base64);
  if (!saved) return fail(saved.error());
  return reply();
}

host::IpcResult open_pdf_dialog(host::App& app, const host::Invocation& call) {
  OpenPdfActions actions;
  // The dialog gets two ways to open a chosen file: in a window given by label, or in a new editor
  // window.
  actions.open_path_in_window = [&app](const std::string& label, const fs::path& path) {
    return open_path_in_window(app, label, path);
  };
  actions.open_editor_window = [&app](const fs::path& path) {
    return open_editor_window(app, path);
  };
  show_open_pdf_dialog(app, call.label, std::move(actions));
  return reply();
}

// The probe runs on the blocking pool, the navigation of the calling window on the main
// thread (which is also where the window is looked up). The work handed to the pool is
// built as named values first: temporaries with captures inside a co_await expression are
// not safe with every compiler this builds with.
Task<host::IpcResult> retry_editor(host::App& app, host::Invocation call) {
  auto probe = [] { return probe_reachability(); };
  const bool reached = co_await app.runtime().blocking(std::move(probe));
  // An unreachable editor is reported as false, not as a failure, and the window is left as it is.
  if (!reached) co_return reply(false);
  const std::string url = editor_url();
  // The editor URL must parse before the window is sent to it.
  if (!parse_url(url)) co_return fail("url editor");
  // call and url are copied by value into both lambdas, so the main-thread work does not refer to
  // this coroutine's locals.
  auto navigate = [&app, call, url] {
    return app.call_on_main([&app, call, url]() -> std::expected<void, std::string> {
      auto window = calling_window(app, call);
      if (!window) return std::unexpected(window.error());
      return (*window)->navigate(url);
    });
  };
  const auto navigated = co_await app.runtime().blocking(std::move(navigate));
  if (!navigated) co_return fail(navigated.error());
  // There are two layers of error: the outer one comes from call_on_main itself, and the inner one
  // from calling_window or navigate on the main thread.
  if (!*navigated) co_return fail(navigated->error());
  co_return reply(true);
}

}  // namespace

// Two of the ten commands, get_file_thumbnail and retry_editor, are coroutines registered with
// async_command.
std::vector<CommandRow> document_commands() {
  return {
      sync_command("is_desktop_shell", is_desktop_shell),
      async_command("get_file_thumbnail", get_file_thumbnail),
      sync_command("open_file_path", open_file_path),
      sync_command("take_pending_open_path", take_pending_open_path),
      sync_command("load_open_file", load_open_file),
      sync_command("get_thumbnail_logging", get_thumbnail_logging),
      sync_command("set_thumbnail_logging", set_thumbnail_logging),
      sync_command("save_file_path", save_file_path),
      sync_command("open_pdf_dialog", open_pdf_dialog),
      async_command("retry_editor", retry_editor),
  };
}

}  // namespace ornel::commands
