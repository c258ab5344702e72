/*
 * Decides which document a tool call works on and shapes the answer of a change. resolve_document
 * reads "path" and its companion arguments and points the call context at one of three targets:
 * the desktop window's document ("current"), a working copy from make_working_copy, or a plain
 * input file. resolve_output then uses that context to decide whether an output path is needed.
 * Working copies are created next to their original with an exclusive open and recorded in a
 * mutex-guarded registry shared by all calls. After the editor operation, finish_change or
 * panel_tool_result builds the answer, with live_edit_result and live_edit_structured when the
 * operation ran in a window.
 */
#include "mcp/exec/documents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/strings.h"
#include "core/sys_error.h"
#include "core/try.h"
#include "mcp/editor_contract.h"
#include "mcp/exec/arguments.h"

namespace ornel::mcp {
namespace {

// Error used when show is requested but this process has no working-copy registry.
constexpr std::string_view kNoWorkingCopies = "Working copies are not available in this process.";

// based_on passes through only when it is a JSON object; any other type, or its absence, gives no
// value.
std::optional<Json> based_on_arg(const Json& args) {
  const Json& value = member(args, "based_on");
  if (!value.is_object()) return std::nullopt;
  return value;
}

// symlink_status does not follow links, so a link to a regular file is false. A status error also
// gives false, since the type is then not regular.
bool is_regular_not_link(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// A dangling link exists by symlink_status, so it counts as taken. A status error reads as free
// and leaves the exclusive create to settle it.
bool name_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Done: copied. Taken: the name was already in use, so try another. Failed: stop with the error.
enum class CopyResult { Done, Taken, Failed };

// Copies the bytes into a file created exclusively at `target` ("x": never through a link,
// never over anything). Taken when something is already there; `error` set on failure.
CopyResult copy_exclusive(const fs::path& original, const fs::path& target,
                          std::error_code& error) {
  // The original is opened first, so an unreadable source fails before any target file exists.
  File in(std::fopen(original.c_str(), "rb"), &std::fclose);
  if (!in) {
    error = std::error_code(errno, std::system_category());
    return CopyResult::Failed;
  }
  // With mode "x", fopen fails with EEXIST when the target exists; the caller takes that as a cue
  // to try the next name.
  File out(std::fopen(target.c_str(), "wbx"), &std::fclose);
  if (!out) {
    if (errno == EEXIST) return CopyResult::Taken;
    error = std::error_code(errno, std::system_category());
    return CopyResult::Failed;
  }
  // Cleanup shared by mid-copy failures: it keeps errno (EIO when errno is zero), closes the
  // output and deletes the partial target so no half-written copy is left.
  auto failed = [&] {
    error = std::error_code(errno != 0 ? errno : EIO, std::system_category());
    out.reset();
    std::remove(target.c_str());
    return CopyResult::Failed;
  };
  std::uint8_t buffer[65536];
  // A read shorter than the buffer ends the loop, and ferror then tells a read error from end of
  // file. A file of exactly 65536 bytes takes one full read and then a zero-byte read.
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
    if (n > 0 && std::fwrite(buffer, 1, n, out.get()) != n) return failed();
    if (n < sizeof buffer) {
      if (std::ferror(in.get())) return failed();
      break;
    }
  }
  // Flush and close are checked separately, so data lost when closing still fails the copy.
  // release hands the handle to fclose so the deleter does not close it a second time.
  errno = 0;
  if (std::fflush(out.get()) != 0) return failed();
  if (std::fclose(out.release()) != 0) {
    error = std::error_code(errno != 0 ? errno : EIO, std::system_category());
    std::remove(target.c_str());
    return CopyResult::Failed;
  }
  return CopyResult::Done;
}

// Stem "Report" gives "Report (Ornel).pdf" for n 1 and "Report (Ornel 2).pdf" for n 2.
std::string copy_name(std::string_view stem, std::uint64_t n) {
  if (n == 1) return fmt::format("{} (Ornel).pdf", stem);
  return fmt::format("{} (Ornel {}).pdf", stem, n);
}

}  // namespace

std::shared_ptr<WorkingCopies> make_working_copies() { return std::make_shared<WorkingCopies>(); }

std::expected<std::optional<WorkingCopy>, std::string> make_working_copy(WorkingCopies& registry,
                                                                         const fs::path& original,
                                                                         bool show) {
  // The lock covers the lookup, the copying and the registry update, so a second call for the same
  // original finds the first call's copy instead of making another.
  std::lock_guard lock(registry.mutex);
  // An original that is itself a recorded copy answers itself with created false, whether or not
  // show is set.
  if (registry.known.contains(original)) return WorkingCopy{original, false};
  if (!show) return std::nullopt;
  // A recorded copy is reused only while its file is still a regular file and not a link.
  // Otherwise a new copy is made, and it replaces the stale entry below.
  for (const auto& [source, copy] : registry.copies) {
    if (same_path(source, original) && is_regular_not_link(copy)) return WorkingCopy{copy, false};
  }

  // A path without a parent places the copy in the current directory.
  const fs::path folder = original.has_parent_path() ? original.parent_path() : fs::path(".");
  const std::string stem = file_stem_or_document(original);
  fs::path copy;
  // name_taken skips names that plainly exist. The exclusive create still catches a name taken in
  // between, and that case continues the loop the same way.
  for (std::uint64_t n = 1;; ++n) {
    copy = join_file_name(folder, copy_name(stem, n));
    if (name_taken(copy)) continue;
    std::error_code error;
    const CopyResult result = copy_exclusive(original, copy, error);
    if (result == CopyResult::Taken) continue;
    if (result == CopyResult::Failed) {
      return std::unexpected(fmt::format("Cannot create the working copy \"{}\": {}",
                                         display_path(copy), system_error_text(error)));
    }
    break;
  }
  std::error_code ec;
  // The canonical form is used when it resolves; on failure the joined path is kept as it is.
  if (fs::path canonical = fs::canonical(copy, ec); !ec) copy = std::move(canonical);

  // Matching by same_path keeps one entry per original: a stale copy is overwritten, otherwise a
  // new pair is appended.
  const auto entry = std::find_if(registry.copies.begin(), registry.copies.end(),
                                  [&](const auto& e) { return same_path(e.first, original); });
  if (entry != registry.copies.end()) {
    entry->second = copy;
  } else {
    registry.copies.emplace_back(original, copy);
  }
  // Recording the copy in known lets a later call that passes the copy's own path stop at the
  // first check.
  registry.known.insert_path(copy);
  return WorkingCopy{copy, true};
}

bool has_window_target(const CallContext& call) {
  return call.copy_path.has_value() || call.window.has_value();
}

Task<std::expected<std::string, std::string>> resolve_document(ToolCall call) {
  auto path = CO_TRY(required_str(call.args, "path"));
  const bool has_output = arg_str(call.args, "output_path").has_value();
  CallContext& context = call.context;

  // "current" is matched after trimming and without regard to ASCII case, so " Current " selects
  // the window document. It cannot be combined with output_path.
  if (equals_ignore_ascii_case(trim_text(path), "current")) {
    if (has_output) co_return std::unexpected(std::string(kCurrentWithOutputText));
    auto doc = co_await current_doc(call.server, call.request);
    if (!doc) co_return std::unexpected(std::move(doc.error()));
    // The window target replaces any copy target left in the context, and based_on is kept for the
    // change that follows.
    context.copy_path.reset();
    context.window = std::move(doc->label);
    context.document_name = std::move(doc->name);
    context.based_on = based_on_arg(call.args);
    co_return std::string("current");
  }

  const bool show = flag_arg(call.args, "show", false);
  // With output_path and no show, the path is registered as given before any working-copy lookup,
  // so even a recorded copy is then read as an ordinary input.
  if (has_output && !show) co_return register_input(context, path);

  auto authorized = CO_TRY(authorize_input_path(context.folders, path));
  // Starts as "no copy". Without a registry it stays that way unless show was requested, which is
  // then an error.
  std::expected<std::optional<WorkingCopy>, std::string> copy = std::optional<WorkingCopy>();
  if (call.server.working_copies) {
    copy = make_working_copy(*call.server.working_copies, authorized, show);
  } else if (show) {
    copy = std::unexpected(std::string(kNoWorkingCopies));
  }
  if (!copy) co_return std::unexpected(std::move(copy.error()));
  // No copy means an ordinary input file, registered by the path as written.
  if (!*copy) co_return register_input(context, path);

  // A working copy becomes the target: the window target is cleared, and the copy's display path,
  // not the original's, is registered as input.
  context.window.reset();
  context.copy_path = (*copy)->path;
  context.based_on = based_on_arg(call.args);
  co_return register_input(context, display_path((*copy)->path));
}

std::expected<CurrentDoc, std::string> read_current_doc(const Json& answer) {
  const auto bad = [](std::string_view problem) {
    return std::unexpected("Bad answer from Ornel: " + std::string(problem));
  };
  if (!answer.is_object()) return bad("expected an object");
  CurrentDoc doc;
  // label is checked before name, so an answer lacking both reports `label` first. For example,
  // {"label": 3} gives "Bad answer from Ornel: field `label` must be a string".
  for (const auto& [key, out] :
       {std::pair<std::string_view, std::string*>{"label", &doc.label}, {"name", &doc.name}}) {
    const auto it = answer.find(key);
    if (it == answer.end()) return bad(fmt::format("missing field `{}`", key));
    if (!it->is_string()) return bad(fmt::format("field `{}` must be a string", key));
    *out = it->get<std::string>();
  }
  // An absent or null path leaves doc.path empty, which the desktop tools read as a document with
  // no file on disk.
  if (const auto it = answer.find("path"); it != answer.end() && !it->is_null()) {
    if (!it->is_string()) return bad("field `path` must be a string or null");
    doc.path = it->get<std::string>();
  }
  return doc;
}

Task<std::expected<CurrentDoc, std::string>> current_doc(const McpServer& server,
                                                         const RequestContext& request) {
  // Without a live connection there is no window to ask. Otherwise the result of the LiveCurrent
  // request must pass read_current_doc.
  if (!server.live) co_return std::unexpected(std::string(kDesktopNotRunning));
  LiveRequest current = LiveCurrent{};
  auto answer = co_await server.live->live_call(std::move(current), std::nullopt, request.cancel);
  if (!answer) co_return std::unexpected(editor_error_hint(answer.error()));
  co_return read_current_doc(answer->result);
}

std::expected<std::optional<CheckedOutput>, std::string> resolve_output(const Json& args,
                                                                        const CallContext& call) {
  // A window target is changed in place, so output_path is refused there and no output is
  // returned. Any other target requires output_path, with overwrite off unless it is set.
  if (has_window_target(call)) {
    if (arg_str(args, "output_path")) return std::unexpected(std::string(kWindowWithOutputText));
    return std::optional<CheckedOutput>();
  }
  auto path = TRY(required_str(args, "output_path"));
  return std::optional<CheckedOutput>(
      TRY(check_output_path(call, path, flag_arg(args, "overwrite", false))));
}

std::string document_label(const CallContext& call) {
  if (call.copy_path) return display_path(*call.copy_path);
  if (call.document_name) return *call.document_name;
  return "the document";
}

std::vector<std::string> live_edit_result(std::string_view label, const Json& report) {
  std::vector<std::string> lines;
  // The first line depends only on the report's saved flag.
  if (is_true(member(report, "saved"))) {
    lines.push_back(fmt::format("Done in the Ornel window and saved to {}.", label));
  } else {
    lines.push_back(fmt::format("Done in the Ornel window on {} (nothing to save).", label));
  }

  // Pages from all changes are merged, sorted and deduplicated: changes on pages [3, 1] and [1, 2]
  // give 1, 2, 3. A single redact or applyRedaction operation switches the undo note to the
  // reopened, not undoable, wording.
  std::vector<std::uint64_t> changed;
  bool redaction = false;
  if (const Json& changes = member(report, "changes"); changes.is_array()) {
    for (const Json& change : changes) {
      if (!change.is_object()) continue;
      for (const std::uint64_t page : page_list(member(change, "pages"))) changed.push_back(page);
      const Json& operation = member(change, "operation");
      redaction = redaction || operation == "redact" || operation == "applyRedaction";
    }
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  if (!changed.empty()) {
    lines.push_back(fmt::format(
        "Changed pages: {}. {}", page_list_text(changed),
        redaction ? "The user sees the result; the document was reopened, so this step cannot "
                    "be undone."
                  : "The user sees the change and can undo it."));
  }

  // User-changed pages, a notice from reply_notice and a non-empty revisions object each add a
  // line only when present.
  const auto by_user = page_list(member(report, "pagesChangedByUser"));
  if (!by_user.empty()) {
    lines.push_back(fmt::format(
        "The user changed pages {} since your last change: read them again before relying on "
        "what you read before.",
        page_list_text(by_user)));
  }
  if (auto notice = reply_notice(report)) lines.push_back(std::move(*notice));
  if (const Json& revisions = member(report, "revisions");
      revisions.is_object() && !revisions.empty()) {
    lines.push_back(fmt::format(
        "Page revisions: {}. Pass them as based_on in your next change to this document to learn "
        "which pages the user changed in the meantime.",
        dump_compact(revisions)));
  }
  return lines;
}

Json live_edit_structured(std::string_view label, const Json& reply, const Json& report) {
  return Json{{"result", reply},
              {"document", std::string(label)},
              {"saved", member(report, "saved")},
              {"changes", member(report, "changes")},
              {"pagesChangedByUser", member(report, "pagesChangedByUser")},
              {"revisions", member(report, "revisions")}};
}

std::optional<Json> copy_optional_value(const std::optional<Json>& value) { return value; }

ToolResult panel_tool_result(const EditorOutcome& outcome, const CallContext& call,
                             std::vector<std::string> lines, bool with_structured) {
  // Outside a window the answer carries the reply, or an empty Json when structured content is not
  // wanted. In a window, a line for user-changed pages is added and the structured content is the
  // window record.
  if (!outcome.window_info) return tool_result(lines, with_structured ? outcome.value : Json());
  const auto by_user = page_list(member(*outcome.window_info, "pagesChangedByUser"));
  if (!by_user.empty()) {
    lines.push_back(
        fmt::format("The user changed pages {} in the meantime.", page_list_text(by_user)));
  }
  Json structured;
  if (with_structured) {
    structured = live_edit_structured(document_label(call), outcome.value, *outcome.window_info);
  }
  return tool_result(lines, std::move(structured));
}

ToolOutcome finish_change(const CallContext& call, EditorOutcome& outcome,
                          const std::optional<CheckedOutput>& output,
                          std::vector<std::string> tool_lines) {
  std::vector<std::string> lines;
  // After a run in a window nothing is written to disk: any outputs are left unused, and the
  // window lines come before tool_lines.
  if (outcome.window_info) {
    const std::string label = document_label(call);
    lines = live_edit_result(label, *outcome.window_info);
    lines.insert(lines.end(), std::make_move_iterator(tool_lines.begin()),
                 std::make_move_iterator(tool_lines.end()));
    return tool_result(lines, live_edit_structured(label, outcome.value, *outcome.window_info));
  }
  // The missing output_path error appears only here, after the editor operation has already run.
  if (!output) return std::unexpected(missing_argument("output_path"));
  auto bytes = TRY(take_output(outcome.outputs, "pdf"));
  lines.push_back(TRY(write_output(*output, bytes)));
  lines.insert(lines.end(), std::make_move_iterator(tool_lines.begin()),
               std::make_move_iterator(tool_lines.end()));
  return tool_result(lines, outcome.value);
}

}  // namespace ornel::mcp
