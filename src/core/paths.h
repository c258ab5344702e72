// Path rules shared by the program: display form, equality, same file, PDF test, file
// URLs, the checks every document save passes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornel {

namespace fs = std::filesystem;

// The path as UTF-8 text, bytes that are not UTF-8 replaced by U+FFFD.
std::string display_path(const fs::path& path);

// Component-wise equality: repeated and trailing separators and "." components (other than
// a leading one) do not matter; letter case and ".." do.
bool same_path(const fs::path& a, const fs::path& b);

// same_path, or both paths exist and name one file (same device and inode).
bool same_file(const fs::path& a, const fs::path& b);

// The extension (after the last "." of the last component, not a leading one) is "pdf" in
// any letter case.
bool is_pdf_path(const fs::path& path);

fs::path join_file_name(const fs::path& folder, std::string_view name);

// The last component as text, or "document.pdf" when there is none.
std::string file_name_or_default(const fs::path& path);

// A local file URL (no host, or "localhost") as an absolute path; none for another host,
// a path segment that does not decode to UTF-8, or one that decodes to "/" or NUL.
std::optional<fs::path> file_url_to_path(std::string_view url);

// The next entry from `cursor` on whose URI is a file URL that converts; advances cursor.
std::optional<fs::path> first_file_url_path(const std::vector<std::string>& uris,
                                            std::size_t& cursor);

// A set of paths in which two paths are one member when same_path holds.
class PathSet {
 public:
  // Adds the path; false when a member is already the same path.
  bool insert_path(const fs::path& path);
  bool contains(const fs::path& path) const;
  const std::vector<fs::path>& members() const { return m_members; }

 private:
  std::vector<fs::path> m_members;
};

// The path a page asks to save to: "pdf" added when it has no extension; refused with
// "empty save path" or "only PDF files can be saved".
std::expected<fs::path, std::string> check_save_path(std::string_view text);

inline constexpr std::uint64_t kMaxSaveBytes = 125'829'120;  // 120 MiB

// The decoded document, refused above `limit` (120 MiB) with "file too large to save in the
// desktop shell", or the Base64 decoder's error text.
std::expected<std::vector<std::uint8_t>, std::string> check_save_size(
    std::string_view base64, std::uint64_t limit = kMaxSaveBytes);

}  // namespace ornel
