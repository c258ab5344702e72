// The document a tool works on and where its editor operation runs: a file in an
// authorized folder (read by the hidden editor, never changed), the document open on screen
// ("current") or a working copy shown in a desktop window; the registry of working copies;
// and the answer pieces of a change made in a window.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "host/runtime.h"
#include "mcp/exec/call_frame.h"
#include "mcp/exec/files.h"
#include "mcp/live_client.h"
#include "mcp/mcp_server.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// The working copies of this process, shared by every call; never saved. Only copies made
// here count: a user's file that merely has a working-copy name is not one, so that the
// desktop window never saves changes into a file the assistant did not copy.
struct WorkingCopies {
  std::mutex mutex;
  std::vector<std::pair<fs::path, fs::path>> copies;  // original -> its copy (same_path keys)
  PathSet known;                                      // every path that is a working copy
};

std::shared_ptr<WorkingCopies> make_working_copies();

// The working copy of one file for this call.
struct WorkingCopy {
  fs::path path;
  bool created = false;  // made by this call
};

// `original` is an authorized canonical file path. A known copy answers itself; without
// `show` there is no copy; otherwise the existing copy of the original, or a new one next to
// it: "{stem} (Ornel).pdf", else "{stem} (Ornel {n}).pdf" for n = 2, 3, ... Names already
// taken (dangling links included) are skipped, and the copy is created exclusively, never
// through a link. Holds the registry's lock for the whole step.
std::expected<std::optional<WorkingCopy>, std::string> make_working_copy(WorkingCopies& registry,
                                                                         const fs::path& original,
                                                                         bool show);

// "path", "show", "output_path" and "based_on": fills the call's target and inputs and
// gives the reference the editor receives under "input" ("current" or an input token).
Task<std::expected<std::string, std::string>> resolve_document(ToolCall call);

// Asks the desktop program which document is open on screen.
Task<std::expected<CurrentDoc, std::string>> current_doc(const McpServer& server,
                                                         const RequestContext& request);

// "label" and "name" required texts, "path" a text, null or absent; otherwise
// "Bad answer from Ornel: {problem}".
std::expected<CurrentDoc, std::string> read_current_doc(const Json& answer);

// Where a changing tool writes: none for a document in a desktop window, otherwise the
// checked "output_path" (with "overwrite").
std::expected<std::optional<CheckedOutput>, std::string> resolve_output(const Json& args,
                                                                        const CallContext& call);

// Whether the call works in a desktop window (a working copy or the document on screen).
bool has_window_target(const CallContext& call);

// The copy's display path, else the window document's name, else "the document".
std::string document_label(const CallContext& call);

// The first answer lines of a change made in a window, from its report.
std::vector<std::string> live_edit_result(std::string_view label, const Json& report);

// {"result", "document", "saved", "changes", "pagesChangedByUser", "revisions"}.
Json live_edit_structured(std::string_view label, const Json& reply, const Json& report);

// The answer of the Entities panel tools: the reply as structured content when
// `with_structured`, the window record after a run in a window, and a line for pages
// the user changed meanwhile.
ToolResult panel_tool_result(const EditorOutcome& outcome, const CallContext& call,
                             std::vector<std::string> lines, bool with_structured);

std::optional<Json> copy_optional_value(const std::optional<Json>& value);

// The end of every tool that changes its document, once the operation succeeded:
// after a run in a window, the window's lines, then `tool_lines`, with the window record
// as structured content (outputs dropped); otherwise the "pdf" output written to
// `output` ("Missing argument \"output_path\"." without one), its "Created" line, then
// `tool_lines`, with the reply as structured content.
ToolOutcome finish_change(const CallContext& call, EditorOutcome& outcome,
                          const std::optional<CheckedOutput>& output,
                          std::vector<std::string> tool_lines);

inline constexpr std::string_view kCurrentWithOutputText =
    "The current document is edited in its Ornel window: omit output_path, or duplicate it first "
    "with pdf_duplicate_current and work on that file.";
inline constexpr std::string_view kWindowWithOutputText =
    "With show: true the change is made in the Ornel window and saved to the working copy "
    "itself: omit output_path, or drop show to write a new file.";

}  // namespace ornel::mcp
