// The program's end of the byte path through its web-process extension: large call bodies
// and bytes replies travel as memory files over a private Unix socket instead of through
// the engine's own transports. The extension only carries bytes: the caller's window,
// origin and token are checked here and by the script-message call that names the bytes.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.h"

namespace ornel::host::gtk {

class WebExtensionChannel {
 public:
  // The token of the window whose webview has this page id; nullopt for no window.
  using TokenOf = std::function<std::optional<std::string>(std::uint64_t page)>;

  // Listens on a new socket in `folder` (which must be private to this user).
  static std::expected<std::unique_ptr<WebExtensionChannel>, std::string> listen(
      const std::string& folder, TokenOf token_of);
  ~WebExtensionChannel();
  WebExtensionChannel(const WebExtensionChannel&) = delete;
  WebExtensionChannel& operator=(const WebExtensionChannel&) = delete;

  const std::string& socket_path() const { return m_path; }
  // What the extension must send first; handed to it with the start-up data.
  const std::string& secret() const { return m_secret; }

  // Points the context at the extension's folder and hands it the socket and the secret.
  void load_into(WebKitWebContext* context, const std::string& extensions_dir);
  // Watches the sockets from the default main context.
  void watch();

  // The bytes the extension stored under `id` for `page` with the window's `token`, once.
  std::optional<Bytes> take_body(std::uint64_t page, std::string_view token, std::string_view id);
  // Hands `bytes` to the extension of the process that holds `page`; the id under which
  // the page takes them, or nullopt when no extension can take them now.
  std::optional<std::string> push_bytes(std::uint64_t page, std::string_view token,
                                        const Bytes& bytes);

  // Accepts waiting connections and reads every waiting record.
  void poll();

 private:
  struct Connection {
    int fd = -1;
    bool greeted = false;
    unsigned source = 0;
  };
  struct Body {
    std::uint64_t page = 0;
    Bytes bytes;
    std::chrono::steady_clock::time_point at;
  };

  WebExtensionChannel(int fd, std::string path, TokenOf token_of);
  void accept_waiting();
  // False when the connection is to be closed.
  bool read_records(Connection& connection);
  void watch_connection(Connection& connection);
  void close_connection(std::size_t index);
  void drop_stale_bodies();

  int m_listen = -1;
  unsigned m_listen_source = 0;
  std::string m_path;
  std::string m_secret;
  TokenOf m_token_of;
  std::vector<std::unique_ptr<Connection>> m_connections;
  std::map<std::uint64_t, int> m_page_connection;  // page id -> connection fd
  std::map<std::string, Body, std::less<>> m_bodies;
  bool m_watching = false;
};

// Where the extension's folder is for this run: `configured` when given; else, in builds
// with development overrides, ORNEL_DEV_WEB_EXTENSIONS_DIR; else beside the program
// (installed tree, then build tree). Nullopt when the extension library is in none of them.
std::optional<std::string> find_web_extensions_dir(const std::string& configured);

// The channel for an application: the folder found, the socket listening, the context told.
// Nullptr with one diagnostic line when the extension cannot be used; the pages then carry
// their bytes over the IPC scheme.
class GtkApp;
std::unique_ptr<WebExtensionChannel> attach_web_extension(GtkApp& app,
                                                          const std::string& configured_dir,
                                                          const std::string& runtime_dir);

// The page id of a webview, as the extension sees it.
std::uint64_t page_id_of(WebKitWebView* view);

}  // namespace ornel::host::gtk
