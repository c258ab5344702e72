// Private local stream sockets of the user: the program's 0700 folder for them, a listening
// socket whose file only its owner may use, and the check that the process at the other end
// runs as the same user.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ornel::platform {

namespace fs = std::filesystem;

// "<runtime folder>/ornel-desktop-live/<name>", the runtime folder being $XDG_RUNTIME_DIR,
// else the user's cache folder. The folder is created 0700 (a folder of this user that is
// open to others is closed; one of another user, or a link, is refused).
std::expected<fs::path, std::string> private_socket_path(std::string_view name);
std::expected<fs::path, std::string> private_socket_path_in(const fs::path& base,
                                                            std::string_view name);

// A listening socket bound at `path`, its file 0600, as a native handle. A socket file left
// by a process that ended is replaced only when a connection to it fails; one that answers
// makes this fail with "address already in use".
std::expected<int, std::string> listen_private_socket(const fs::path& path);

// True when the peer of the connected socket runs as this process's user.
bool peer_is_current_user(int native_handle);

}  // namespace ornel::platform
