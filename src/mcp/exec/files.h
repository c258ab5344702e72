// Every file a tool call reads or writes: path checks against the call's authorized
// folders, input tokens, output checks made before the editor runs, the names of files a
// tool names itself, the editor's output files, and the atomic writes with their report.
//
// Order in a tool: register inputs (in argument order), check outputs, run the editor
// operation, take and write outputs. An output check compares with the inputs registered
// so far. Nothing here creates folders or asks anything; every refusal is one English
// sentence that the tool returns unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.h"
#include "mcp/mcp_server.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// Name of the probe file pdf_split checks its output folder with (never created).
inline constexpr std::string_view kOutputDirProbe = ".ornel-mcp-check";

inline constexpr std::string_view kNulInPathText = "Invalid path: it contains a NUL character.";

// The path trimmed; kNulInPathText, "Empty path." or "\"<text>\" is a relative path: use an
// absolute path." (absolute: beginning with "/").
std::expected<std::string, std::string> check_path_argument(std::string_view text);

// Whether `path` lies inside `folder`, compared component by component (both canonical).
bool path_within(const fs::path& folder, const fs::path& path);

// The canonical path (links followed) of an existing regular file inside one of the
// folders; the refusals quote the text as received.
std::expected<fs::path, std::string> authorize_input_path(std::span<const fs::path> folders,
                                                          std::string_view text);

// The refusal for a path outside every folder (or with no folder at all).
std::string access_denied_message(std::span<const fs::path> folders, std::string_view text);

// Authorizes the path and stores it as the next input token ("in0", "in1", ...).
std::expected<std::string, std::string> register_input(CallContext& call, std::string_view text);

// An output path that passed its checks. Written only through write_output, which checks
// the folder again and never replaces a file when overwriting was not allowed.
struct CheckedOutput {
  fs::path path;    // canonical folder joined with the file name
  fs::path folder;  // the canonical folder that was checked
  FileIdentity folder_identity;
  Overwrite overwrite = Overwrite::Refuse;
};

// Checks an output path given as an argument: absolute, with a file name, in an existing
// authorized folder, not one of the call's inputs (same file, links resolved), not a
// folder, and not existing unless `overwrite`.
std::expected<CheckedOutput, std::string> check_output_path(const CallContext& call,
                                                            std::string_view text, bool overwrite);

// The file `name` in the folder given as output_dir, checked as check_output_path does.
std::expected<CheckedOutput, std::string> check_output_in_dir(const CallContext& call,
                                                              std::string_view folder,
                                                              std::string_view name,
                                                              bool overwrite);

// Refuses a list of outputs in which two would write the same file, before anything is
// written: "\"<path>\" would be written twice: ask for each page or range only once.".
std::expected<void, std::string> check_distinct_outputs(std::span<const CheckedOutput> outputs);

// The name without its last extension ("document" when there is no name); a name that
// begins with "." and holds no other "." is its own stem.
std::string file_stem_or_document(const fs::path& path);

// Base name of files a tool names itself: the stem of "in0", else of the window
// document's name, else "document".
std::string input_stem(const CallContext& call);

// Removes the named output; "The editor finished without producing the <name> file. Try
// again or report the problem." when the editor gave none.
std::expected<std::vector<std::uint8_t>, std::string> take_output(OutputFiles& outputs,
                                                                  std::string_view name);

// Writes atomically. The folder must still be the one that was checked (same canonical
// path, same folder once opened), and with overwrite off a file that appeared since the
// check is never replaced. Gives "Created <path> (<size>)." or
// "Cannot write \"<path>\": <error>".
std::expected<std::string, std::string> write_output(const CheckedOutput& output,
                                                     std::span<const std::uint8_t> bytes);
std::expected<std::string, std::string> write_output(const CheckedOutput& output,
                                                     std::string_view bytes);

// Writes a set of outputs all together or not at all (replace_files): on a failure none
// of them is left behind and files they would have replaced keep their content. Gives the
// "Created" line of each, in order, or the "Cannot write" text of the one that failed.
std::expected<std::vector<std::string>, std::string> write_outputs(
    std::span<const CheckedOutput> outputs, std::span<const std::vector<std::uint8_t>> bytes);

// "0 bytes" .. "1023 bytes", "2 KB" .. "1024 KB", then MB with one decimal; halves go
// to the even digit.
std::string human_size(std::uint64_t bytes);

// The whole file, or "Cannot read the document: <error>".
std::expected<std::vector<std::uint8_t>, std::string> read_document(const fs::path& path);
std::string document_read_error(const std::error_code& error);

}  // namespace ornel::mcp
