// The tools that work with what the user sees in the desktop program: showing a PDF in a
// window (as a working copy), naming the document open on screen, and copying that document,
// unsaved changes included, into the "Ornel MCP" folder of the user's Documents.
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "core/paths.h"
#include "core/sys_error.h"
#include "core/try.h"
#include "mcp/authorized_folders.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/desktop_tools.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"
#include "mcp/prefs.h"
#include "platform/folders.h"

namespace ornel::mcp {

namespace {

// The tool names pasted into pdf_show's answer as the tools that change a shown working copy; the
// text is used only in that message.
constexpr std::string_view kShowTools =
    "pdf_annotate, pdf_edit_pages, pdf_watermark, pdf_edit_text, pdf_fill_form, "
    "pdf_reply_comment, pdf_ocr, pdf_redact, pdf_move_text_block, pdf_layout_text_block, "
    "pdf_mark_entities, pdf_mark_occurrence, pdf_dismiss_entities, pdf_add_area, "
    "pdf_update_area, pdf_remove_marks, pdf_apply_redaction, pdf_anonymize";

// Forwards one request to the running desktop program and waits for the answer, passing the call's
// cancel handle along. Without a live connection it fails at once with a no-document editor error
// carrying the not-running text. Both outcomes come back as the same EditorError type.
Task<std::expected<LiveAnswer, EditorError>> send_live(ToolCall call, LiveRequest request) {
  if (!call.server.live) {
    co_return std::unexpected(editor_error(kNoDocument, kDesktopNotRunning));
  }
  co_return co_await call.server.live->live_call(std::move(request), std::nullopt,
                                                 call.request.cancel);
}

// The steps run in order: the path is authorized, then a working copy is found or made with show
// set, and only then is the window asked to show it. Any failing step returns before the later
// ones run.
Task<ToolOutcome> pdf_show(ToolCall call) {
  auto path = CO_TRY(required_str(call.args, "path"));
  auto authorized = CO_TRY(authorize_input_path(call.context.folders, path));
  // Without a registry of working copies in this process there is nothing to show, so the tool
  // stops before any copy is attempted.
  if (!call.server.working_copies) co_return std::unexpected(std::string(kNoWorkingCopyText));
  auto copy = CO_TRY(make_working_copy(*call.server.working_copies, authorized, true));
  if (!copy) co_return std::unexpected(std::string(kNoWorkingCopyText));
  const WorkingCopy shown = *copy;

  // An absent or null "page" sends the request with no page. Any other value must pass
  // page_number_arg, or the call fails.
  std::optional<std::uint64_t> page;
  if (const auto it = call.args.find("page"); it != call.args.end() && !it->is_null()) {
    auto number = CO_TRY(page_number_arg(call.args, "page"));
    page = number;
  }
  LiveRequest show = LiveShow{shown.path, page};
  auto answer = co_await send_live(call, std::move(show));
  if (!answer) co_return std::unexpected(editor_error_hint(answer.error()));

  // The copy is named by its display path. The line about the original appears only when this call
  // created the copy, not when an earlier copy was reused or the given path already was a copy.
  const std::string copy_text = display_path(shown.path);
  std::vector<std::string> lines{fmt::format("{} is open in an Ornel window.", copy_text)};
  if (shown.created) {
    lines.push_back(fmt::format("It is a working copy of {}: the original is never modified.",
                                display_path(authorized)));
  }
  lines.push_back(fmt::format(
      "Change it with show: true, or by passing this path, in {}: every change happens in that "
      "window, where the user sees it and can undo it, and is saved to this file. Reading tools "
      "on this path read the document as the window shows it.",
      kShowTools));
  // Structured content repeats the copy path and whether it was created, e.g. {"workingCopy":
  // ".../Report (Ornel).pdf", "created": true}.
  Json structured{{"workingCopy", copy_text}, {"created", shown.created}};
  co_return tool_result(lines, std::move(structured));
}

// Sets the same window target that resolve_document sets for "current" before the info operation
// runs: the label and name come from the window's answer.
Task<ToolOutcome> pdf_current_document(ToolCall call) {
  auto doc = co_await current_doc(call.server, call.request);
  if (!doc) co_return std::unexpected(std::move(doc.error()));
  call.context.window = doc->label;
  call.context.document_name = doc->name;
  Json no_args = Json::object();
  auto info = co_await run_operation(call, "info", std::move(no_args));
  if (!info) co_return std::unexpected(std::move(info.error()));

  // A reply that is not an object, lacks pageCount or has no pages array leaves the counts at zero
  // rather than failing. Only page entries whose "kind" is exactly "scanned" are counted. With
  // pageCount 12 and three such entries, the line ends "12 pages, 3 scanned (pdf_ocr reads
  // them).".
  const Json& reply = info->value;
  std::uint64_t pages = 0;
  std::size_t scanned = 0;
  if (reply.is_object()) {
    if (auto count = json_u64(member(reply, "pageCount"))) pages = *count;
    const Json& list = member(reply, "pages");
    if (list.is_array()) {
      for (const Json& p : list) {
        if (p.is_object() && member(p, "kind") == "scanned") ++scanned;
      }
    }
  }
  const std::string scanned_text =
      scanned == 0 ? std::string() : fmt::format(", {} scanned (pdf_ocr reads them)", scanned);
  std::vector<std::string> lines{
      fmt::format("The document open in Ornel is \"{}\": {} pages{}.", doc->name, pages,
                  scanned_text),
      "Work on it with path \"current\" (reading, annotating, editing, redacting, detecting "
      "entities): it is the document as the user sees it, unsaved changes included, and every "
      "change happens in that window where the user can undo it. Do not look for this document "
      "in folders. For tools that make another file (merge, split, convert, compress) call "
      "pdf_duplicate_current first."};
  // A missing path marks a document with no file behind it; the structured onDisk flag mirrors the
  // same test.
  if (!doc->path) {
    lines.push_back(
        "It is not a file on disk (Ornel archive or unsaved): duplicate it to get a file.");
  }
  Json structured{{"name", doc->name}, {"pageCount", pages}, {"onDisk", doc->path.has_value()}};
  co_return tool_result(lines, std::move(structured));
}

// Reads a whole file in binary mode. Only a failed open or a bad() stream is an error: reaching
// end of file is the normal stop, and an empty file gives an empty vector.
std::expected<std::vector<std::uint8_t>, std::string> read_document(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("Cannot read the document: " + system_error_text(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("Cannot read the document: " + system_error_text(errno));
  return bytes;
}

// The copies folder is ensured before the folders are reloaded into the call context, because
// ensure_mcp_folder adds it to the saved authorized folders; check_output_path then sees a target
// inside it as allowed.
Task<ToolOutcome> pdf_duplicate_current(ToolCall call) {
  auto doc = co_await current_doc(call.server, call.request);
  if (!doc) co_return std::unexpected(std::move(doc.error()));
  auto folder = CO_TRY(ensure_mcp_folder(call.server.app_data));
  call.context.folders = co_await authorized_folders(call.server, call.request);

  // A "name" is trimmed and every trailing ".pdf" is removed, so "Report.pdf.pdf" gives "Report".
  // The test is case-sensitive, so ".PDF" stays. An empty result falls back to the stem of the
  // document's name.
  std::string stem;
  if (auto name = arg_str(call.args, "name")) {
    std::string_view trimmed = trim_text(*name);
    while (trimmed.ends_with(".pdf")) trimmed.remove_suffix(4);
    stem = std::string(trimmed);
  }
  if (stem.empty()) stem = file_stem_or_document(fs::path(doc->name));
  // Slashes, backslashes and colons are refused in whichever stem was chosen, so the name cannot
  // point outside the copies folder.
  if (stem.find_first_of("/\\:") != std::string::npos) {
    co_return std::unexpected(std::string("name must be a file name, without folders."));
  }
  // The free name is picked first and then checked with overwrite off. If "Report.pdf" is taken,
  // the target becomes "Report (2).pdf".
  const fs::path target = unique_pdf_path(folder, stem);
  auto checked = CO_TRY(check_output_path(call.context, target.string(), false));

  // The window's export includes unsaved changes. The file on disk is read instead only when the
  // export answers kUnsupported and the document has a path. Any other failure, or an unsupported
  // export of a document without a file, is returned as an error.
  LiveRequest export_request = LiveExport{doc->label};
  auto exported = co_await send_live(call, std::move(export_request));
  std::vector<std::uint8_t> bytes;
  if (!exported) {
    if (exported.error().code != kUnsupported || !doc->path) {
      co_return std::unexpected(editor_error_hint(exported.error()));
    }
    bytes = CO_TRY(read_document(fs::path(*doc->path)));
  } else {
    // A successful export must include a "pdf" output; its bytes are moved out of the answer.
    auto pdf = exported->outputs.find("pdf");
    if (pdf == exported->outputs.end()) {
      co_return std::unexpected(std::string("The editor returned no file."));
    }
    bytes = std::move(pdf->second);
  }
  auto written = CO_TRY(write_output(checked, bytes));
  std::vector<std::string> lines{
      written, fmt::format("It is a copy of \"{}\" as shown in Ornel; the open document is "
                           "untouched. Use this path in the other tools.",
                           doc->name)};
  Json structured{{"path", display_path(checked.path)}, {"name", doc->name}};
  co_return tool_result(lines, std::move(structured));
}

// Name-to-handler table of the three desktop tools, exposed through desktop_tool_handlers.
constexpr auto kDesktopTools = std::to_array<ToolHandlerRow>({
    {"pdf_show", pdf_show},
    {"pdf_current_document", pdf_current_document},
    {"pdf_duplicate_current", pdf_duplicate_current},
});

}  // namespace

std::span<const ToolHandlerRow> desktop_tool_handlers() { return kDesktopTools; }

// An error from symlink_status, which includes the not-found case, is what marks a name as free. n
// has no upper bound, so the loop ends only when some name is free.
fs::path unique_pdf_path(const fs::path& folder, std::string_view stem) {
  for (std::uint64_t n = 1;; ++n) {
    const std::string name =
        n == 1 ? fmt::format("{}.pdf", stem) : fmt::format("{} ({}).pdf", stem, n);
    const fs::path path = join_file_name(folder, name);
    std::error_code ec;
    (void)fs::symlink_status(path, ec);
    if (ec) return path;
  }
}

// The platform layer supplies the Documents folder. create_directories also makes missing parents,
// and a folder that already exists is not an error.
std::expected<fs::path, std::string> ensure_mcp_folder(const AppDataDir& app_data) {
  const auto documents = platform::documents_dir();
  if (!documents) return std::unexpected(std::string("cartella Documenti non disponibile"));
  const fs::path folder = *documents / std::string(kMcpCopiesFolder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(
        fmt::format("Cannot create \"{}\": {}", display_path(folder), system_error_text(ec)));
  }
  // The preferences are saved only when no listed folder names the same place by same_path, so
  // once the folder is listed, later calls save nothing. A failed save is returned as the error.
  McpPrefs prefs = load_mcp_prefs(app_data);
  for (const fs::path& known : prefs.folders) {
    if (same_path(known, folder)) return folder;
  }
  prefs.folders.push_back(folder);
  TRY(save_mcp_prefs(app_data, prefs));
  return folder;
}

}  // namespace ornel::mcp
