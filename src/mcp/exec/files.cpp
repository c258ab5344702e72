/*
 * Checks the paths that tool arguments name against the folders the call is allowed to use,
 * records inputs under tokens, validates output targets and writes the editor's bytes to them.
 * register_input resolves a path to its canonical form, requires a regular file inside an
 * authorized folder, and stores it in the call's inputs map under "in" plus a running number.
 * check_output_path resolves only the parent folder, requires it inside an authorized folder,
 * refuses any registered input, a folder and, unless overwriting, an existing name, and records
 * the folder's identity. write_output and write_outputs check that identity again just before
 * writing, so inputs must be registered before outputs are checked and the check must come before
 * the write.
 */
#include "mcp/exec/files.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/strings.h"
#include "core/sys_error.h"
#include "core/try.h"
#include "mcp/exec/arguments.h"

namespace ornel::mcp {
namespace {

// The names of an absolute path, "." and empty components dropped.
std::vector<std::string> names_of(const std::string& text) {
  // Splitting on '/' and dropping empty and "." parts makes "/a//./b/" give {"a", "b"}; ".." is
  // kept as a name and not resolved.
  std::vector<std::string> names;
  for (const std::string_view part : split(text, '/')) {
    if (part.empty() || part == ".") continue;
    names.emplace_back(part);
  }
  return names;
}

std::vector<std::string> names_of(const fs::path& path) { return names_of(path.native()); }

std::string folder_missing(std::string_view text) {
  return fmt::format(
      "The folder of \"{}\" does not exist. Create it first or choose another output_path.", text);
}

// status follows links and fails for a dangling one, so symlink_status is also asked: a link whose
// target is missing still counts as existing.
bool exists_or_link(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::status(path, ec))) return true;
  return fs::exists(fs::symlink_status(path, ec));
}

// Paths that differ as text can still be one file, for example through a hard link, so the file
// identities are compared too; a missing identity never matches.
bool same_input(const fs::path& output, const fs::path& input) {
  if (same_path(output, input)) return true;
  const auto a = file_identity(output);
  return a && a == file_identity(input);
}

}  // namespace

std::expected<std::string, std::string> check_path_argument(std::string_view text) {
  // The system reads a path up to its first NUL: the rest would be dropped unseen.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kNulInPathText));
  }
  // Leading and trailing spaces are removed from the returned path, while the messages quote the
  // text as given.
  const std::string_view path = trim_text(text);
  if (path.empty()) return std::unexpected(std::string("Empty path."));
  if (!path.starts_with('/')) {
    return std::unexpected(fmt::format("\"{}\" is a relative path: use an absolute path.", text));
  }
  return std::string(path);
}

// Comparison is by whole names, not by characters: folder /home/u and path /home/u2/x differ at
// "u" and "u2", so the path is outside. The folder "/" has no names and contains every path.
// Nothing on disk is read.
bool path_within(const fs::path& folder, const fs::path& path) {
  const auto outer = names_of(folder);
  const auto inner = names_of(path);
  if (outer.size() > inner.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (outer[i] != inner[i]) return false;
  }
  return true;
}

std::string access_denied_message(std::span<const fs::path> folders, std::string_view text) {
  // With no folder authorized, the message tells how to add one instead of listing folders.
  if (folders.empty()) {
    return fmt::format(
        "Access to \"{}\" denied: no folder is authorized. Ask the user to add the folder in "
        "Ornel PDF: Edit > Preferences > AI assistants (MCP), or add it to the MCP client's "
        "roots.",
        text);
  }
  std::vector<std::string> shown;
  for (const fs::path& folder : folders) shown.push_back(display_path(folder));
  return fmt::format(
      "Access to \"{}\" denied: it is outside the authorized folders ({}). Use a file inside "
      "them or authorize its folder in the MCP client.",
      text, join_lines(shown, "; "));
}

std::expected<fs::path, std::string> authorize_input_path(std::span<const fs::path> folders,
                                                          std::string_view text) {
  auto checked = TRY(check_path_argument(text));
  std::error_code ec;
  // canonical fails for any path that does not exist, so a missing file and an unreadable path
  // both get the "File not found" message.
  const fs::path canonical = fs::canonical(fs::path(checked), ec);
  if (ec) {
    return std::unexpected(fmt::format(
        "File not found: \"{}\". Check the path (absolute) and that the file exists.", text));
  }
  // The status is taken of the canonical target, so a link to a folder or a device is refused like
  // the thing it points to.
  const fs::file_status status = fs::status(canonical, ec);
  if (fs::is_directory(status)) {
    return std::unexpected(fmt::format("\"{}\" is a folder, not a file.", text));
  }
  if (!fs::is_regular_file(status)) {
    return std::unexpected(fmt::format(
        "\"{}\" is not a regular file (a device, a pipe or a socket): use a file.", text));
  }
  for (const fs::path& folder : folders) {
    // The canonical path is both checked and returned, so a link inside an authorized folder that
    // points outside it is refused.
    if (path_within(folder, canonical)) return canonical;
  }
  return std::unexpected(access_denied_message(folders, text));
}

std::expected<std::string, std::string> register_input(CallContext& call, std::string_view text) {
  auto path = TRY(authorize_input_path(call.folders, text));
  // The first registered input of a call is "in0", the token input_stem looks for.
  std::string token = "in" + std::to_string(call.inputs.size());
  call.inputs.emplace(token, std::move(path));
  return token;
}

std::expected<CheckedOutput, std::string> check_output_path(const CallContext& call,
                                                            std::string_view text, bool overwrite) {
  auto checked = TRY(check_path_argument(text));
  const std::vector<std::string> names = names_of(checked);
  // A path like "/" has no names, and one ending in ".." names no file; both are refused.
  if (names.empty() || names.back() == "..") {
    return std::unexpected(fmt::format("\"{}\" has no file name.", text));
  }
  // The parent is rebuilt from all names but the last: "/a/b/out.pdf" gives "/a/b", and "/out.pdf"
  // gives "/".
  std::string parent_text = "/";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) parent_text += '/';
    parent_text += names[i];
  }
  std::error_code ec;
  // Only the folder is made canonical; it must exist and be a folder, and links in it are resolved
  // so authorization is judged on the real folder.
  const fs::path folder = fs::canonical(fs::path(parent_text), ec);
  if (ec || !fs::is_directory(folder, ec)) return std::unexpected(folder_missing(text));
  // The folder's identity is stored in the result so the write can later notice the folder being
  // replaced.
  const auto identity = file_identity(folder);
  if (!identity) return std::unexpected(folder_missing(text));

  bool authorized = false;
  // One authorized folder containing the target folder is enough.
  for (const fs::path& f : call.folders) authorized = authorized || path_within(f, folder);
  if (!authorized) return std::unexpected(access_denied_message(call.folders, text));

  // The file name itself is joined unresolved to the canonical folder.
  const fs::path full = join_file_name(folder, names.back());
  for (const auto& [token, input] : call.inputs) {
    if (same_input(full, input)) {
      return std::unexpected(fmt::format(
          "output_path \"{}\" is one of the input files: the input is never overwritten. Choose "
          "a different output_path.",
          text));
    }
  }
  // A folder already at the target name is refused even when overwrite is set.
  if (fs::is_directory(full, ec)) {
    return std::unexpected(fmt::format("output_path \"{}\" is a folder: add a file name.", text));
  }
  if (!overwrite && exists_or_link(full)) {
    return std::unexpected(fmt::format(
        "output_path \"{}\" already exists. Choose another name, or pass overwrite: true to "
        "replace it.",
        text));
  }
  // Replace or Refuse is carried to the write, where AtomicWriteOptions receives it.
  return CheckedOutput{full, folder, *identity, overwrite ? Overwrite::Replace : Overwrite::Refuse};
}

std::expected<CheckedOutput, std::string> check_output_in_dir(const CallContext& call,
                                                              std::string_view folder,
                                                              std::string_view name,
                                                              bool overwrite) {
  // These checks only guard the folder text; check_output_path below repeats the full checks on
  // the joined path.
  if (folder.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kNulInPathText));
  }
  const std::string_view trimmed = trim_text(folder);
  if (!trimmed.starts_with('/')) {
    return std::unexpected(
        fmt::format("\"{}\" is a relative path: use an absolute path.", trimmed));
  }
  std::error_code ec;
  if (!fs::is_directory(fs::path(trimmed), ec)) {
    return std::unexpected(fmt::format(
        "The folder \"{}\" does not exist. Create it first or choose another output_dir.",
        trimmed));
  }
  // The folder and name are joined and turned back into display text for the full output check.
  const std::string joined = display_path(join_file_name(fs::path(trimmed), name));
  return check_output_path(call, joined, overwrite);
}

std::expected<void, std::string> check_distinct_outputs(std::span<const CheckedOutput> outputs) {
  std::set<std::string> seen;
  for (const CheckedOutput& output : outputs) {
    // Paths are compared after lexical normalization only; links are not resolved here.
    if (!seen.insert(output.path.lexically_normal().native()).second) {
      return std::unexpected(
          fmt::format("\"{}\" would be written twice: ask for each page or range only once.",
                      display_path(output.path)));
    }
  }
  return {};
}

std::string file_stem_or_document(const fs::path& path) {
  const std::string name = path.filename().native();
  // Names with no usable stem give "document".
  if (name.empty() || name == "." || name == "..") return "document";
  const std::size_t dot = name.rfind('.');
  // A leading dot is not an extension: ".bashrc" stays whole, while "a.b.pdf" gives "a.b".
  if (dot == std::string::npos || dot == 0) return lossy_utf8(name);
  return lossy_utf8(name.substr(0, dot));
}

std::string input_stem(const CallContext& call) {
  // The first registered input wins; otherwise the name of the open document is used, and
  // "document" when there is neither.
  if (const auto it = call.inputs.find("in0"); it != call.inputs.end()) {
    return file_stem_or_document(it->second);
  }
  if (call.document_name) return file_stem_or_document(fs::path(*call.document_name));
  return "document";
}

std::expected<std::vector<std::uint8_t>, std::string> take_output(OutputFiles& outputs,
                                                                  std::string_view name) {
  const auto it = outputs.find(std::string(name));
  if (it == outputs.end()) {
    return std::unexpected(fmt::format(
        "The editor finished without producing the {} file. Try again or report the problem.",
        name));
  }
  // The bytes are moved out and the entry erased, so each output can be taken only once.
  std::vector<std::uint8_t> bytes = std::move(it->second);
  outputs.erase(it);
  return bytes;
}

namespace {

// The folder was checked before the editor ran; a link or another folder put in its
// place since then must not receive the file.
std::expected<void, std::string> folder_unchanged(const CheckedOutput& output) {
  std::error_code ec;
  const fs::path now = fs::canonical(output.folder, ec);
  // The folder must still resolve to the same path and carry the same identity recorded when it
  // was checked; any error counts as changed.
  if (ec || !same_path(now, output.folder) || file_identity(now) != output.folder_identity) {
    return std::unexpected(
        fmt::format("Cannot write \"{}\": the folder changed after it was checked.",
                    display_path(output.path)));
  }
  return {};
}

std::string created_line(const CheckedOutput& output, std::size_t size) {
  return fmt::format("Created {} ({}).", display_path(output.path), human_size(size));
}

}  // namespace

std::expected<std::string, std::string> write_output(const CheckedOutput& output,
                                                     std::span<const std::uint8_t> bytes) {
  TRY(folder_unchanged(output));
  // The overwrite rule and the folder identity from the check are passed to write_atomic, so the
  // write keeps the same conditions.
  AtomicWriteOptions options;
  options.overwrite = output.overwrite;
  options.folder = output.folder_identity;
  TRY(write_atomic(output.path, bytes, options));
  return created_line(output, bytes.size());
}

std::expected<std::vector<std::string>, std::string> write_outputs(
    std::span<const CheckedOutput> outputs, std::span<const std::vector<std::uint8_t>> bytes) {
  std::vector<FileWrite> files;
  // Pairs are taken up to the shorter of the two lists, and every folder is checked again before
  // any file is written.
  for (std::size_t i = 0; i < outputs.size() && i < bytes.size(); ++i) {
    TRY(folder_unchanged(outputs[i]));
    AtomicWriteOptions options;
    options.overwrite = outputs[i].overwrite;
    options.folder = outputs[i].folder_identity;
    files.push_back({outputs[i].path, bytes[i], options});
  }
  // replace_files reports which file failed by index, and that file's target is named in the
  // message.
  if (auto written = replace_files(files); !written) {
    return std::unexpected(fmt::format("Cannot write \"{}\": {}",
                                       display_path(files[written.error().index].target),
                                       system_error_text(written.error().error)));
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // One "Created" line per written file, in the same order as outputs.
    lines.push_back(created_line(outputs[i], files[i].bytes.size()));
  }
  return lines;
}

std::expected<std::string, std::string> write_output(const CheckedOutput& output,
                                                     std::string_view bytes) {
  // The characters are viewed as unsigned bytes without copying, and the byte overload does the
  // rest.
  return write_output(output,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string human_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // q + r/d rounded to the nearest whole number, an exact half to the even one.
  const auto round_half_even = [](std::uint64_t q, std::uint64_t r, std::uint64_t d) {
    // Rounds up when the remainder is over half, and on an exact half only when q is odd: 1536
    // bytes are 1 KiB with 512 left, a tie with odd 1, giving "2 KB"; 2560 gives q 2 with a tie
    // and stays "2 KB".
    if (2 * r > d || (2 * r == d && q % 2 == 1)) ++q;
    return q;
  };
  if (bytes < kKiB) return fmt::format("{} bytes", bytes);
  // Below one MiB the value stays in KB, so 1048575 bytes round to "1024 KB".
  if (bytes < kMiB) return fmt::format("{} KB", round_half_even(bytes / kKiB, bytes % kKiB, kKiB));
  const std::uint64_t whole = bytes / kMiB;
  const std::uint64_t rest = (bytes % kMiB) * 10;
  // Megabytes keep one decimal by rounding tenths: 1310720 bytes give whole 1 and 2.5 tenths, a
  // tie on even 12, so "1.2 MB".
  const std::uint64_t tenths = round_half_even(whole * 10 + rest / kMiB, rest % kMiB, kMiB);
  return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
}

std::string document_read_error(const std::error_code& error) {
  return "Cannot read the document: " + system_error_text(error);
}

std::expected<std::vector<std::uint8_t>, std::string> read_document(const fs::path& path) {
  // errno is read when fail runs, right after the failing fopen or fread, so the message shows
  // that call's error.
  const auto fail = [] {
    return std::unexpected(document_read_error(std::error_code(errno, std::system_category())));
  };
  // The unique_ptr closes the file on every return, including the error ones.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return fail();
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.insert(bytes.end(), buffer, buffer + n);
    // A short read means end of file or an error; ferror tells them apart, and only an error
    // discards the bytes read so far.
    if (n < sizeof buffer) {
      if (std::ferror(file.get())) return fail();
      break;
    }
  }
  return bytes;
}

}  // namespace ornel::mcp
