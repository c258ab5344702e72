// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ornel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

  // Writes a file (parents created) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;
  static std::string read(const std::filesystem::path& path);

 private:
  std::filesystem::path m_path;
};

// A whole file's bytes (empty when it cannot be read), and a file replaced by `bytes`.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace ornel::testing
