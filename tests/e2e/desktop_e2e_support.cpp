/*
 * Support for the end-to-end tests: an editor double over a local HTTP server, a launcher for the
 * real program inside a private home, and X11 helpers that list shown windows, send keys and close
 * requests, and read the clipboard. The double's page takes actions from /double/next and posts
 * reports to /double/report. run queues an action with a fresh id and waits for the report that
 * carries that id, with one mutex and a condition variable guarding both lists. Each X helper
 * opens its own display connection and closes it before returning.
 */
#include "desktop_e2e_support.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// The test process's environment, which start copies for the child.
extern char** environ;

namespace ornel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the editor double ----

EditorDouble::EditorDouble(std::uint16_t port, std::string config)
    : m_server(std::make_unique<HttpServer>(port)) {
  // The page is read again on every request.
  const fs::path page = fs::path(ORNEL_FIXTURES_DIR) / "editor" / "editor.html";
  m_server->route("/editor", [page](const HttpRequest&) {
    std::ifstream in(page, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return HttpResponse{200, "text/html; charset=utf-8", s.str(), {}};
  });
  m_server->route("/double/config", [config](const HttpRequest&) {
    return HttpResponse{200, "application/json", config, {}};
  });
  // Bodies that are not JSON are dropped. Waiters are notified after the lock is released, and
  // every request is answered with null.
  m_server->route("/double/report", [this](const HttpRequest& request) {
    auto parsed = Json::parse(request.body, nullptr, false);
    {
      std::lock_guard lock(m_mutex);
      if (!parsed.is_discarded()) m_reports.push_back(std::move(parsed));
    }
    m_changed.notify_all();
    return HttpResponse{200, "application/json", "null", {}};
  });
  // Actions go out in queue order, one per request; an empty queue answers null.
  m_server->route("/double/next", [this](const HttpRequest&) {
    std::lock_guard lock(m_mutex);
    if (m_actions.empty()) return HttpResponse{200, "application/json", "null", {}};
    Json next = std::move(m_actions.front());
    m_actions.pop_front();
    return HttpResponse{200, "application/json", next.dump(), {}};
  });
}

// The server is stopped first because its routes capture this.
EditorDouble::~EditorDouble() { m_server->stop(); }

std::vector<Json> EditorDouble::reports() const {
  std::lock_guard lock(m_mutex);
  return m_reports;
}

// Waits until a report at index from or later matches. The predicate is checked under the lock
// before the first wait, so reports already present count. Passing an earlier reports().size() as
// from skips the earlier reports. On timeout the result stays empty.
std::optional<Json> EditorDouble::wait_report(const std::function<bool(const Json&)>& match,
                                              std::chrono::milliseconds timeout,
                                              std::size_t from) const {
  std::unique_lock lock(m_mutex);
  std::optional<Json> found;
  m_changed.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < m_reports.size(); ++i) {
      if (match(m_reports[i])) {
        found = m_reports[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::function<bool(const Json&)> EditorDouble::event(std::string name) {
  return [name](const Json& r) { return r.value("event", "") == name; };
}

// Ids rise by one per call under the lock, so runs that overlap each match only their own "result"
// report.
std::optional<Json> EditorDouble::run(Json action, std::chrono::milliseconds timeout) {
  int id = 0;
  {
    std::lock_guard lock(m_mutex);
    id = m_next_id++;
    action["id"] = id;
    m_actions.push_back(std::move(action));
  }
  return wait_report(
      [id](const Json& r) { return r.value("event", "") == "result" && r.value("id", 0) == id; },
      timeout);
}

// ---- the program ----

DesktopProgram::DesktopProgram(fs::path home, std::string editor_origin)
    : m_home(std::move(home)), m_origin(std::move(editor_origin)) {
  // Creates the private XDG folders; runtime is made owner-only.
  for (const char* sub : {"config", "runtime", "cache", "data", "tmp"}) {
    fs::create_directories(m_home / sub);
  }
  fs::permissions(m_home / "runtime", fs::perms::owner_all);
  fs::create_directories(data_dir());
  // A new home records 1.1.55 as the seen version, so the news of a new version opens only after
  // forget_seen_version removes this file.
  std::ofstream(data_dir() / "ultima-versione.txt", std::ios::binary) << "1.1.55";
}

fs::path DesktopProgram::data_dir() const { return m_home / "config" / "it.ornel.pdf.desktop"; }

void DesktopProgram::forget_seen_version() const { fs::remove(data_dir() / "ultima-versione.txt"); }

// The environment is copied into a map, so the assignments below replace inherited values and the
// child gets a sorted environment with no duplicate names.
pid_t DesktopProgram::start(const std::vector<std::string>& args, const fs::path& cwd) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["XDG_CONFIG_HOME"] = (m_home / "config").string();
  env["XDG_RUNTIME_DIR"] = (m_home / "runtime").string();
  env["XDG_CACHE_HOME"] = (m_home / "cache").string();
  env["XDG_DATA_HOME"] = (m_home / "data").string();
  env["TMPDIR"] = (m_home / "tmp").string();
  // The child gets the dev editor at the double's origin and the Italian UI, and never inherits
  // ORNEL_OFFLINE_TEST or ORNEL_HTTPS_LOG.
  env["ORNEL_EDITOR"] = "dev";
  env["ORNEL_DEV_EDITOR_ORIGIN"] = m_origin;
  env["ORNEL_LANG"] = "it";
  env.erase("ORNEL_OFFLINE_TEST");
  env.erase("ORNEL_HTTPS_LOG");

  // All strings are built before fork, so the child only takes pointers into them before execve.
  std::vector<std::string> argv_text{ORNEL_DESKTOP_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // The parent returns the child's pid, or -1 from a failed fork. In the child, exit 125 marks a
  // failed prctl or a parent that was already gone, 126 a failed chdir, and 127 a failed execve.
  if (pid != 0) return pid;
  // A test process that dies leaves no program behind holding its output open.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(125);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // An empty cwd keeps the working directory of the test process.
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Polls every 20 ms without blocking. A death by signal is reported as 128 plus the signal number,
// so SIGKILL (9) gives 137. nullopt means the process was still running at the deadline or waitpid
// failed, as it does for a pid already reaped.
std::optional<int> DesktopProgram::wait(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// Sends SIGTERM, then SIGKILL only if the process has not ended within 5 s. A pid of 0 or below is
// ignored, because kill would otherwise signal a process group.
void DesktopProgram::stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!wait(pid, 5s)) {
    ::kill(pid, SIGKILL);
    (void)wait(pid, 5s);
  }
}

// ---- helpers ----

namespace {

// A window may go between listing it and asking about it: the request then fails instead of
// Xlib's default handler ending the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The error handler is installed once per process, before the first display is opened; each call
// opens a new connection that the caller must close.
Display* open_display() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
  return XOpenDisplay(nullptr);
}

}  // namespace

// The hex SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

// A PDF header followed by size bytes from a xorshift generator, so the same seed gives the same
// content; a seed of 0 stays 0 and gives all zero bytes.
std::string pdf_like(std::size_t size, std::uint32_t seed) {
  std::string out = "%PDF-1.7\n";
  out.reserve(out.size() + size);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>(x & 0xff));
  }
  return out;
}

// Binding port 0 on loopback lets the kernel pick a free port, which is read back before the
// socket is closed.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Moves the pointer to the centre of the screen, then presses and releases the key named by its
// keysym name, such as "Escape". Returns false when there is no display, no XTest extension, or no
// keycode for the name.
bool press_key_at_centre(std::string_view key) {
  Display* display = open_display();
  if (display == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
  if (ok) {
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, DisplayWidth(display, screen) / 2,
                         DisplayHeight(display, screen) / 2, 0);
    const KeySym sym = XStringToKeysym(std::string(key).c_str());
    const KeyCode code = XKeysymToKeycode(display, sym);
    ok = code != 0;
    if (ok) {
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  return ok;
}

namespace {

// The window on the screen whose name contains `title` (no window manager: the windows are
// children of the root). Unmapped windows do not count: the notification-area icon keeps one
// whose name also begins with the product's.
Window find_shown_window(Display* display, std::string_view title) {
  // Only children of the root are searched, in the stacking order XQueryTree reports, and the
  // first match found is returned; 0 means none.
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable)
      continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      // A substring match, so a short title also matches longer names that contain it.
      if (std::string_view(name).find(title) != std::string_view::npos) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool shown_window_exists(std::string_view title) {
  Display* display = open_display();
  if (display == nullptr) return false;
  const bool found = find_shown_window(display, title) != 0;
  XCloseDisplay(display);
  return found;
}

// Sends a WM_DELETE_WINDOW message straight to the window, as a window manager would. The result
// says only whether a window was found, not whether it closed.
bool send_close_request(std::string_view title) {
  Display* display = open_display();
  if (display == nullptr) return false;
  const Window target = find_shown_window(display, title);
  if (target != 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return target != 0;
}

// Searches every 100 ms for up to wait, focuses the window, and pauses 200 ms before typing. A
// braced name is a keysym name with an optional ctrl+ prefix, so "{ctrl+a}" presses Control and a.
// ok turns false when any key has no keycode, but the remaining keys are still typed.
bool send_keys(std::string_view title, std::string_view keys, std::chrono::milliseconds wait) {
  Display* display = open_display();
  if (display == nullptr) return false;
  Window target = 0;
  for (auto end = std::chrono::steady_clock::now() + wait;
       target == 0 && std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    target = find_shown_window(display, title);
  }
  bool ok = target != 0;
  if (ok) {
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    auto press = [&](KeySym sym, bool with_control) {
      const KeyCode code = XKeysymToKeycode(display, sym);
      if (code == 0) return false;
      // Shift is held when the key's unshifted symbol is not sym; 'A' maps to the keycode of the a
      // key, whose level-0 symbol is a, so Shift is pressed.
      const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
      if (with_control) XTestFakeKeyEvent(display, control, True, 0);
      if (shifted) XTestFakeKeyEvent(display, shift, True, 0);
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
      if (shifted) XTestFakeKeyEvent(display, shift, False, 0);
      if (with_control) XTestFakeKeyEvent(display, control, False, 0);
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return true;
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '{') {
        const std::size_t close = keys.find('}', i);
        std::string name(keys.substr(i + 1, close - i - 1));
        const bool with_control = name.starts_with("ctrl+");
        if (with_control) name = name.substr(5);
        ok = press(XStringToKeysym(name.c_str()), with_control) && ok;
        i = close;
        continue;
      }
      const char c = keys[i];
      // Any other character is used as a keysym equal to its byte value, which matches Latin-1
      // keysyms.
      const KeySym sym = c == '/'   ? XK_slash
                         : c == '.' ? XK_period
                         : c == '-' ? XK_minus
                         : c == '_' ? XK_underscore
                         : c == ' ' ? XK_space
                         : c == '@' ? XK_at
                                    : static_cast<KeySym>(static_cast<unsigned char>(c));
      ok = press(sym, false) && ok;
    }
  }
  XCloseDisplay(display);
  return ok;
}

// Asks the clipboard owner to convert CLIPBOARD to UTF8_STRING onto a property of a 1×1 window
// made for this, then waits up to wait for the SelectionNotify. nullopt means no answer came, the
// owner refused (property None), or the data was not 8-bit.
std::optional<std::string> clipboard_text(std::chrono::milliseconds wait) {
  Display* display = open_display();
  if (display == nullptr) return std::nullopt;
  const Window receiver =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "ORNEL_TEST_CLIPBOARD", False);
  XConvertSelection(display, clipboard, utf8, property, receiver, CurrentTime);
  XFlush(display);
  std::optional<std::string> text;
  bool answered = false;
  for (const auto end = std::chrono::steady_clock::now() + wait;
       !answered && std::chrono::steady_clock::now() < end;) {
    if (XPending(display) == 0) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    XEvent event{};
    XNextEvent(display, &event);
    if (event.type != SelectionNotify || event.xselection.requestor != receiver) continue;
    answered = true;
    if (event.xselection.property == None) break;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 1 << 20 units of 32 bits and deletes the property once it is read.
    if (XGetWindowProperty(display, receiver, property, 0, 1 << 20, True, AnyPropertyType,
                           &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
  }
  XDestroyWindow(display, receiver);
  XCloseDisplay(display);
  return text;
}

namespace {

// _NET_WM_NAME in UTF-8 is tried before WM_NAME; a property of any other type is skipped, and a
// window with neither gives nullopt.
std::optional<std::string> window_title(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (const auto& [name, type] : {std::pair{"_NET_WM_NAME", utf8}, std::pair{"WM_NAME", XA_STRING}}) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      std::string title(reinterpret_cast<const char*>(data), count);
      XFree(data);
      if (actual == type) return title;
    }
  }
  return std::nullopt;
}

}  // namespace

// The viewable top-level windows that have a title, in root stacking order; untitled windows are
// left out.
std::vector<ShownWindow> shown_windows() {
  std::vector<ShownWindow> out;
  Display* display = open_display();
  if (display == nullptr) return out;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      if (attributes.map_state != IsViewable) continue;
      if (auto title = window_title(display, children[i])) out.push_back({children[i], *title});
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return out;
}

// Matches the exact title, unlike the substring match of find_shown_window.
std::vector<ShownWindow> shown_windows_titled(std::string_view title) {
  std::vector<ShownWindow> out;
  for (auto& w : shown_windows()) {
    if (w.title == title) out.push_back(std::move(w));
  }
  return out;
}

// done is called at least once, with a fresh window list every 100 ms until the timeout.
bool wait_windows(const std::function<bool(const std::vector<ShownWindow>&)>& done,
                  std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done(shown_windows())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace ornel::testing
