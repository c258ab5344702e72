// Typed per-user values under a key path, kept in one small file of the application-data
// folder. The desktop program writes it and the shell extension reads it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ornel::platform {

// The key of the program's own values.
inline constexpr std::string_view kProgramKey = "Software\\Ornel\\PDF";
// The file name of the store in the application-data folder.
inline constexpr std::string_view kKeyStoreFile = "registro.json";

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) const = 0;
  virtual std::expected<void, std::string> set_dword(std::string_view key, std::string_view name,
                                                     std::uint32_t value) = 0;
  virtual std::optional<std::string> get_string(std::string_view key, std::string_view name) const = 0;
  virtual std::expected<void, std::string> set_string(std::string_view key, std::string_view name,
                                                      std::string_view value) = 0;
};

// The store kept in `file`:
//   { "<key>": { "<name>": { "type": "dword", "value": 1 } } }  ("string" values too)
// A missing or unreadable file reads as empty; writes replace the file atomically.
class FileKeyStore final : public KeyStore {
 public:
  explicit FileKeyStore(std::filesystem::path file) : m_file(std::move(file)) {}
  std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) const override;
  std::expected<void, std::string> set_dword(std::string_view key, std::string_view name,
                                             std::uint32_t value) override;
  std::optional<std::string> get_string(std::string_view key, std::string_view name) const override;
  std::expected<void, std::string> set_string(std::string_view key, std::string_view name,
                                              std::string_view value) override;
  const std::filesystem::path& file() const { return m_file; }

 private:
  std::filesystem::path m_file;
};

}  // namespace ornel::platform
