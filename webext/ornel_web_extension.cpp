// The program's web-process extension: puts `__ornelWebExt` into the main frame of each page
// and carries the bytes of large calls and replies between that page and the program as
// memory files over the program's private socket. It checks nothing the program does not
// check again: the program authorises every byte it receives or hands out.
#include <fcntl.h>
#include <sys/mman.h>  // memfd_create
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/populated_buffer.h"
#include "host/gtk/web_extension_protocol.h"

namespace {

using namespace ornel::host::gtk;
using webext::Kind;
using webext::Record;

// Replies the page never took (it navigated away) are dropped after this.
constexpr auto kReplyLife = std::chrono::seconds(120);

struct Reply {
  std::uint64_t page = 0;
  std::string token;
  int fd = -1;
  std::chrono::steady_clock::time_point at;
};

struct State {
  WebKitWebExtension* extension = nullptr;
  int socket = -1;
  std::map<std::string, Reply, std::less<>> replies;
  // The script context of each page's current main-frame document (a reference held).
  std::map<std::uint64_t, JSCContext*> main_frames;
  std::set<std::uint64_t> announced;
};

State g_state;

void diagnostic(const char* what) {
  std::fprintf(stderr, "[ornel-desktop] estensione web: %s: i byte passano per lo schema\n", what);
}

bool send_record(const Record& record, int fd) {
  return webext::send_record(g_state.socket, record, fd, 0);
}

void close_reply(Reply& reply) {
  if (reply.fd >= 0) ::close(reply.fd);
  reply.fd = -1;
}

// Takes every record the program sent so far.
void drain() {
  if (g_state.socket < 0) return;
  for (;;) {
    Record record;
    const webext::Received got = webext::receive_record(g_state.socket, record);
    const ssize_t n = got.size;
    if (n < 0) break;
    const int fd = got.fd;
    if (n == 0) {
      // The program is gone: nothing more can be carried.
      if (fd >= 0) ::close(fd);
      ::close(g_state.socket);
      g_state.socket = -1;
      break;
    }
    if (static_cast<std::size_t>(n) != sizeof record || record.magic != webext::kMagic ||
        record.kind != Kind::Bytes || fd < 0) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    Reply reply{record.page, std::string(webext::field(record.text)), fd,
                std::chrono::steady_clock::now()};
    auto [it, added] = g_state.replies.try_emplace(std::string(webext::field(record.id)), reply);
    if (!added) ::close(fd);
  }
  const auto now = std::chrono::steady_clock::now();
  for (auto it = g_state.replies.begin(); it != g_state.replies.end();) {
    if (now - it->second.at > kReplyLife) {
      close_reply(it->second);
      it = g_state.replies.erase(it);
    } else {
      ++it;
    }
  }
}

// Tells the program, once, that this process holds the page: it hands the page's replies
// to this process and takes the page's bytes only from it.
void announce(std::uint64_t page) {
  if (g_state.socket < 0 || g_state.announced.contains(page)) return;
  Record record;
  record.kind = Kind::Page;
  record.page = page;
  if (send_record(record, -1)) {
    g_state.announced.insert(page);
  } else {
    diagnostic("pagina non annunciata");
  }
}

gboolean on_socket_ready(gint, GIOCondition, gpointer) {
  drain();
  return g_state.socket >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

std::string random_id() {
  unsigned char raw[16];
  std::size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n <= 0) continue;
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

JSCValue* fail(JSCContext* context, const char* text) {
  jsc_context_throw(context, text);
  return jsc_value_new_undefined(context);
}

std::uint64_t page_of(gpointer data) { return static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data)); }

// Only the current main-frame document of the page the functions were made for may call
// them: a document the page has left holds functions that refuse.
bool called_from_main_frame(std::uint64_t page_id, JSCContext* current) {
  const auto it = g_state.main_frames.find(page_id);
  return current != nullptr && it != g_state.main_frames.end() && it->second == current;
}

// put(token, bytes): hands the bytes to the program; the id that the call names.
JSCValue* put_bytes(JSCValue* token, JSCValue* bytes, gpointer data) {
  JSCContext* context = jsc_context_get_current();
  const std::uint64_t page = page_of(data);
  if (!called_from_main_frame(page, context)) return fail(context, "IPC call refused: not the main frame");
  if (g_state.socket < 0) return fail(context, "IPC channel not available");
  announce(page);
  if (!jsc_value_is_string(token)) return fail(context, "IPC call refused: unknown caller");
  const void* start = nullptr;
  gsize size = 0;
  GBytes* text = nullptr;  // a string's UTF-8 form
  if (jsc_value_is_string(bytes)) {
    text = jsc_value_to_string_as_bytes(bytes);
    start = g_bytes_get_data(text, &size);
  } else if (jsc_value_is_typed_array(bytes)) {
    start = jsc_value_typed_array_get_data(bytes, nullptr);
    size = jsc_value_typed_array_get_size(bytes);
  } else if (jsc_value_is_array_buffer(bytes)) {
    start = jsc_value_array_buffer_get_data(bytes, &size);
  } else {
    return fail(context, "bytes expected");
  }
  // The text's bytes live until the function returns.
  auto release = std::unique_ptr<GBytes, void (*)(GBytes*)>(text, [](GBytes* b) {
    if (b != nullptr) g_bytes_unref(b);
  });
  if (size > webext::kMaxBytes) return fail(context, "bytes too large");
  Record record;
  record.kind = Kind::Body;
  record.page = page;
  gchar* token_text = jsc_value_to_string(token);
  const bool fits = webext::set_field(record.text, token_text);
  g_free(token_text);
  const std::string id = random_id();
  if (!fits || !webext::set_field(record.id, id)) return fail(context, "IPC call refused: unknown caller");
  const int fd = ::memfd_create("ornel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fail(context, "bytes not passed");
  const auto* from = static_cast<const unsigned char*>(start);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, from + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool sent = done == size && send_record(record, fd);
  ::close(fd);
  if (!sent) return fail(context, "bytes not passed");
  return jsc_value_new_string(context, id.c_str());
}

// take(token, id): the bytes of a reply the program handed over, as a Uint8Array.
JSCValue* take_bytes(JSCValue* token, JSCValue* id, gpointer data) {
  JSCContext* context = jsc_context_get_current();
  const std::uint64_t page = page_of(data);
  if (!called_from_main_frame(page, context)) return fail(context, "IPC call refused: not the main frame");
  // The program sent the bytes before it answered the call: they are waiting here.
  drain();
  gchar* key = jsc_value_to_string(id);
  const auto it = g_state.replies.find(std::string_view(key));
  g_free(key);
  if (it == g_state.replies.end() || it->second.page != page) return fail(context, "IPC reply not found");
  gchar* given = jsc_value_to_string(token);
  const bool same = it->second.token == given;
  g_free(given);
  if (!same) return fail(context, "IPC call refused: unknown caller");
  Reply reply = it->second;
  g_state.replies.erase(it);
  struct stat st {};
  if (::fstat(reply.fd, &st) != 0 || st.st_size < 0) {
    close_reply(reply);
    return fail(context, "IPC reply not found");
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // The engine allocates the array in its own heap (memory from outside it is refused in
  // the web process); the bytes are read straight into it.
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  auto* into = static_cast<unsigned char*>(jsc_value_typed_array_get_data(array, nullptr));
  ornel::populate_for_writing(into, size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(reply.fd, into + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close_reply(reply);
  if (done != size) {
    g_object_unref(array);
    return fail(context, "IPC reply not found");
  }
  return array;
}

JSCValue* function(JSCContext* context, const char* name, GCallback callback, std::uint64_t page) {
  return jsc_value_new_function(context, name, callback, GSIZE_TO_POINTER(page), nullptr,
                                JSC_TYPE_VALUE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (g_state.socket < 0 || !webkit_frame_is_main_frame(frame)) return;
  const std::uint64_t id = webkit_web_page_get_id(page);
  // A new document: replies for the page's previous one can no longer be taken.
  for (auto it = g_state.replies.begin(); it != g_state.replies.end();) {
    if (it->second.page == id) {
      close_reply(it->second);
      it = g_state.replies.erase(it);
    } else {
      ++it;
    }
  }
  announce(id);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCContext*& main = g_state.main_frames[id];
  if (main != nullptr) g_object_unref(main);
  main = JSC_CONTEXT(g_object_ref(context));
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* put = function(context, "put", G_CALLBACK(put_bytes), id);
  JSCValue* take = function(context, "take", G_CALLBACK(take_bytes), id);
  // Read-only, not enumerable, not configurable: a page can neither replace nor remove them.
  const auto fixed = static_cast<JSCValuePropertyFlags>(0);
  jsc_value_object_define_property_data(object, "put", fixed, put);
  jsc_value_object_define_property_data(object, "take", fixed, take);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, webext::kPageObject.data(), fixed, object);
  g_object_unref(global);
  g_object_unref(take);
  g_object_unref(put);
  g_object_unref(object);
  g_object_unref(context);
}

void on_page_gone(gpointer data, GObject*) {
  g_state.announced.erase(page_of(data));
  const auto it = g_state.main_frames.find(page_of(data));
  if (it == g_state.main_frames.end()) return;
  if (it->second != nullptr) g_object_unref(it->second);
  g_state.main_frames.erase(it);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_weak_ref(G_OBJECT(page), on_page_gone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
  announce(webkit_web_page_get_id(page));
}

int connect_to(const char* path, const char* secret) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return -1;
  std::strcpy(addr.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  g_state.socket = fd;
  Record hello;
  hello.kind = Kind::Hello;
  if (!webext::set_field(hello.text, secret) || !send_record(hello, -1)) {
    ::close(fd);
    g_state.socket = -1;
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  g_state.extension = extension;
  const char* path = nullptr;
  const char* secret = nullptr;
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) {
    diagnostic("dati di avvio mancanti");
    return;
  }
  g_variant_get(data, "(&s&s)", &path, &secret);
  if (connect_to(path, secret) < 0) {
    diagnostic("il programma non risponde");
    return;
  }
  g_unix_fd_add(g_state.socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                on_socket_ready, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
