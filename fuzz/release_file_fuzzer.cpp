// The release file of the application update as the server (or anyone between) could send
// it: any bytes give a release description or none. What is read names a valid version and
// an address, and every address, accepted or not, gives a package name that is one plain
// file name inside the download folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "access/app_context.h"
#include "core/strings.h"
#include "services/app_update.h"

namespace {

using namespace ornel;

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.starts_with('.')) return false;
  for (const char ch : name) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_';
    if (!plain) return false;
  }
  return true;
}

void check_version_order(const Version& v) {
  static const Version running = *parse_version(kProgramVersion);
  if (!(v == v) || (v <=> v) != std::strong_ordering::equal) std::abort();
  const auto forward = v <=> running;
  const auto backward = running <=> v;
  if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto version = parse_version(text)) {
    if (version->parts.empty() || version->parts.size() > 4) std::abort();
    check_version_order(*version);
  }

  if (!is_plain_file_name(update_bundle_file_name(text))) std::abort();

  if (auto release = parse_release_file(text)) {
    if (release->url.empty() || release->version.empty()) std::abort();
    if (!is_valid_utf8(release->url) || !is_valid_utf8(release->version)) std::abort();
    if (release->url.find('\n') != std::string::npos) std::abort();
    auto offered = parse_version(release->version);
    if (!offered) std::abort();
    check_version_order(*offered);
    (void)is_allowed_package_url(release->url);
    if (!is_plain_file_name(update_bundle_file_name(release->url))) std::abort();
  }
  return 0;
}
