// The error of the program's platform helpers (thumbnails, icons, printing, opening with
// the default handler): a missing file, an unsupported platform, or a message.
#pragma once

#include <filesystem>
#include <string>

namespace ornel {

class OpenError {
 public:
  enum class Kind { NotFound, Unsupported, Other };

  static OpenError not_found(const std::filesystem::path& path);
  static OpenError unsupported();
  static OpenError other(std::string message);

  Kind kind() const { return m_kind; }

  // "file not found: " and the path, "platform not supported", or the message.
  std::string text() const;

  bool operator==(const OpenError&) const = default;

 private:
  OpenError(Kind kind, std::string detail) : m_kind(kind), m_detail(std::move(detail)) {}

  Kind m_kind;
  std::string m_detail;  // the path's display text, or the message
};

}  // namespace ornel
