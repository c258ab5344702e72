/*
 * Builds the three kinds of OpenError and turns each into text: a missing file keeps its path's
 * display form, an unsupported platform has fixed text, and other errors keep their message.
 */
#include "platform/open_error.h"

#include "core/paths.h"

namespace ornel {

OpenError OpenError::not_found(const std::filesystem::path& path) {
  return OpenError(Kind::NotFound, display_path(path));
}

OpenError OpenError::unsupported() { return OpenError(Kind::Unsupported, {}); }

OpenError OpenError::other(std::string message) {
  return OpenError(Kind::Other, std::move(message));
}

std::string OpenError::text() const {
  switch (m_kind) {
    case Kind::NotFound:
      return "file not found: " + m_detail;
    case Kind::Unsupported:
      return "platform not supported";
    case Kind::Other:
      break;
  }
  return m_detail;
}

}  // namespace ornel
