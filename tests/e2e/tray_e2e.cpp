// Background mode and received PDFs under Xvfb: without background mode the last window's
// close ends the program, and so does a start at sign-in; with it the notification-area
// icon registers on the session bus (this test plays the desktop's StatusNotifierWatcher)
// and its menu opens a window and quits; a PDF written in two steps into a watched folder
// is announced once, and the notice's Open shows its exact bytes in the editor double.
#include <gio/gio.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_e2e_support.h"
#include "support/temp_dir.h"

// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopProgram;
using testing::EditorDouble;
using testing::TempDir;

namespace fs = std::filesystem;

// Opens the file in binary mode. With the default mode the file is truncated, and with
// std::ios::app the bytes are added at its end, which is how the second half of a PDF is written
// later. Parent folders are created first, so a path into a folder that does not exist yet still
// works.
void write_all(const fs::path& path, std::string_view bytes, std::ios::openmode mode = {}) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- X11: the program's top-level windows ----

struct TopWindow {
  ::Window id = 0;
  // Under Xvfb with no window manager, each window is a direct child of the root, so x and y are
  // screen coordinates.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Holds one connection to the display named by DISPLAY. The other methods use the connection
// without checking it, so ok() must be true before any of them is called.
class X11 {
 public:
  X11() : m_display(XOpenDisplay(nullptr)) {}
  ~X11() {
    if (m_display != nullptr) XCloseDisplay(m_display);
  }
  bool ok() const { return m_display != nullptr; }

  // The viewable top-level windows titled "Ornel PDF" (no window manager: children of root).
  std::vector<TopWindow> program_windows() {
    // Windows that are unmapped, unnamed or titled otherwise are skipped. When the query of the
    // root fails, the result is simply empty.
    std::vector<TopWindow> out;
    ::Window root = DefaultRootWindow(m_display);
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree overwrites root with the root it reports, which is the same window here.
    if (XQueryTree(m_display, root, &root, &parent, &children, &count) == 0) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(m_display, children[i], &a) == 0 || a.map_state != IsViewable)
        continue;
      char* name = nullptr;
      // A window without a name leaves name null or makes the call return 0. Either way it cannot
      // be ours.
      if (XFetchName(m_display, children[i], &name) == 0 || name == nullptr) continue;
      const bool ours = std::string_view(name) == "Ornel PDF";
      // Freed before the push, because only the comparison result is kept.
      XFree(name);
      if (ours) out.push_back({children[i], a.x, a.y, a.width, a.height});
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  // The notice: the one window of 380 x 148.
  std::optional<TopWindow> notice() {
    for (const TopWindow& w : program_windows()) {
      // Only the size tells the notice apart from an editor window. An editor window sized exactly
      // 380 x 148 would be taken for the notice.
      if (w.width == 380 && w.height == 148) return w;
    }
    return std::nullopt;
  }
  std::optional<TopWindow> editor() {
    for (const TopWindow& w : program_windows()) {
      // Takes the first window in XQueryTree's stacking order, bottom-most first, whose size
      // differs from the notice's.
      if (w.width != 380 || w.height != 148) return w;
    }
    return std::nullopt;
  }

  // What the close button of a window manager sends.
  void close(const TopWindow& w) {
    // With no window manager to send it, the test itself delivers the WM_DELETE_WINDOW request
    // that a close button would send.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.id;
    e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read data.l as 32-bit items: the protocol atom first, then the
    // timestamp.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, w.id, False, NoEventMask, &e);
    // Flushes and waits for the server, so the event has been delivered before the test starts
    // timing the window's reaction.
    XSync(m_display, False);
  }

  int screen_width() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }
  int screen_height() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }

  // XTest moves the pointer to the absolute point (x, y) and presses and releases button 1 with no
  // delay. XSync makes sure the server has processed the click before the method returns.
  void click(int x, int y) {
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, 0);
    XTestFakeButtonEvent(m_display, 1, True, 0);
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XSync(m_display, False);
  }

 private:
  Display* m_display;
};

// Runs the probe at least once, then every 50 ms until it yields a truthy value or the limit
// passes. The last value is returned, so on a timeout the caller gets the falsy result, whether an
// empty optional or false.
template <class F>
auto wait_for(F probe, std::chrono::milliseconds limit) -> decltype(probe()) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto value = probe();
    if (value || std::chrono::steady_clock::now() >= end) return value;
    std::this_thread::sleep_for(50ms);
  }
}

// ---- the session bus: a StatusNotifierWatcher and the item's menu ----

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Owns org.kde.StatusNotifierWatcher on the session bus, on a thread of its own, and
// records the items that register.
class Watcher {
 public:
  // The session-bus work happens on a thread of its own with its own main loop. The constructor
  // waits up to 10 s for run() to report whether it owns the name. If run() does not report in
  // time, m_ready stays empty and ready() returns false.
  Watcher() {
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 10s, [this] { return m_ready.has_value(); });
  }
  ~Watcher() {
    if (m_loop != nullptr) {
      GMainLoop* loop = m_loop;
      // The quit is posted to the watcher's context, so it runs on the thread that is running the
      // loop. Afterwards join() can return.
      g_main_context_invoke(
          m_context,
          [](gpointer l) {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
    }
    if (m_thread.joinable()) m_thread.join();
  }
  bool ready() {
    std::lock_guard lock(m_mutex);
    // Returns false both when setting up failed and when run() has not reported yet.
    return m_ready.value_or(false);
  }
  // The item that the process registered: (bus name, object path). Other programs of the
  // session may register theirs too.
  std::optional<std::pair<std::string, std::string>> wait_item(GDBusConnection* bus, pid_t pid,
                                                               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // seen counts the recorded items already checked, so each registration is checked against the
    // process id only once.
    for (std::size_t seen = 0;;) {
      std::vector<std::pair<std::string, std::string>> items;
      {
        std::unique_lock lock(m_mutex);
        // Sleeps until a new item arrives or the deadline passes. The list is copied under the
        // lock, so the bus calls below run without holding it.
        m_changed.wait_until(lock, end, [&] { return m_items.size() > seen; });
        items = m_items;
      }
      for (; seen < items.size(); ++seen) {
        // Asks the bus daemon which process owns the item's bus name. A failed call leaves owner
        // at 0, which never equals the started program's pid. For example, with items A, from
        // another program, and B, from ours: A does not match and seen becomes 1, then B matches
        // and is returned.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", items[seen].first.c_str()),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 owner = 0;
        if (reply != nullptr) {
          g_variant_get(reply, "(u)", &owner);
          g_variant_unref(reply);
        }
        if (static_cast<pid_t>(owner) == pid) return items[seen];
      }
      // The deadline is checked only after the new items have been checked, so an item that
      // arrives right at the deadline still counts.
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    }
  }

 private:
  void run() {
    m_context = g_main_context_new();
    // Making this context the thread default before registering the object means GDBus sends the
    // method and property callbacks to this thread's loop.
    g_main_context_push_thread_default(m_context);
    m_loop = g_main_loop_new(m_context, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool ok = bus != nullptr;
    if (ok) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      // Static, so the table outlives the registration. The set_property slot is null, so every
      // property is read-only.
      static const GDBusInterfaceVTable vtable = {
          &Watcher::on_call, &Watcher::on_property, nullptr, {}};
      ok = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0],
                                             &vtable, this, nullptr, nullptr) != 0;
      g_dbus_node_info_unref(info);
      // Flag 4 asks not to be queued. If another watcher already holds the name, the request fails
      // at once instead of waiting, and the test reports that it could not own the name.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint32 code = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &code);
        g_variant_unref(reply);
      }
      ok = ok && code == 1;  // the primary owner
    }
    {
      std::lock_guard lock(m_mutex);
      // Published under the lock that the constructor's wait predicate reads, then signalled, so
      // the constructor cannot miss the result.
      m_ready = ok;
    }
    m_changed.notify_all();
    // The loop runs only when the name is owned, and it stops when the destructor posts the quit.
    // The teardown below releases things in reverse order of creation.
    if (ok) g_main_loop_run(m_loop);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
  }

  // Every method gets an empty reply. Only RegisterStatusNotifierItem is recorded, and duplicate
  // registrations are kept.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* w = static_cast<Watcher*>(self);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // "&s" borrows the string from parameters, so there is nothing to free.
      g_variant_get(parameters, "(&s)", &service);
      std::string name = sender;
      std::string path = service;
      // The argument is either an object path, in which case the item lives at that path on the
      // caller's connection, or a bus name, in which case the item is at /StatusNotifierItem on
      // that name. For example, ":1.42" becomes (":1.42", "/StatusNotifierItem").
      if (!path.starts_with('/')) {
        name = service;
        path = "/StatusNotifierItem";
      }
      {
        std::lock_guard lock(w->m_mutex);
        w->m_items.emplace_back(name, path);
      }
      w->m_changed.notify_all();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer) {
    const std::string_view p(name);
    // Reports a host as present, so the registering item sees somewhere for its icon to go.
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    // Any other property, including RegisteredStatusNotifierItems, is answered with an empty
    // string array.
    return g_variant_new_strv(nullptr, 0);
  }

  std::thread m_thread;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  // Guards m_ready and m_items. m_changed is signalled whenever either of them changes.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<bool> m_ready;
  std::vector<std::pair<std::string, std::string>> m_items;
};

// A synchronous call with a 5 s timeout. The reply type is not checked and the error is dropped. A
// failed call returns nullptr, and the caller owns any reply.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path,
               const char* iface, const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), iface, method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

std::optional<std::string> item_property(GDBusConnection* bus, const std::string& name,
                                         const std::string& path, const char* property) {
  GVariant* reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
  if (reply == nullptr) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  // The value is read as a string. "Menu" is an object path, which g_variant_get_string also
  // accepts.
  std::string value = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return value;
}

// The menu's items by label (the dbusmenu ids of the first level).
std::map<std::string, gint32> menu_items(GDBusConnection* bus, const std::string& name,
                                         const std::string& menu) {
  // Only first-level items that carry a "label" are kept. If two items share a label, the later id
  // wins. A failed call gives an empty map.
  std::map<std::string, gint32> items;
  const gchar* no_properties[] = {nullptr};
  GVariant* reply = call(bus, name, menu, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties));
  if (reply == nullptr) return items;
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  // Child 2 of the (ia{sv}av) layout is the array of boxed children.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* sub = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, &sub);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) items[label] = id;
    g_variant_unref(props);
    g_variant_unref(sub);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return items;
}

// Sends a "clicked" event with an int32 0 as data and timestamp 0. The result only tells that the
// call was answered, not that the item's action ran.
bool click_menu_item(GDBusConnection* bus, const std::string& name, const std::string& menu,
                     gint32 id) {
  GVariant* reply = call(bus, name, menu, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

class BackgroundMode : public ::testing::Test {
 protected:
  ~BackgroundMode() override {
    // Stops every process the test started, including those that the test already saw end.
    for (pid_t pid : m_started) DesktopProgram::stop(pid);
  }
  pid_t start(DesktopProgram& program, const std::vector<std::string>& args) {
    const pid_t pid = program.start(args);
    m_started.push_back(pid);
    return pid;
  }
  void settings(DesktopProgram& program, std::string_view json) {
    // The settings file must be written before start(), because the program reads it when it
    // starts.
    write_all(program.data_dir() / "ricevuti.json", json);
  }

  TempDir m_dir;
  std::vector<pid_t> m_started;
};

TEST_F(BackgroundMode, WithoutBackgroundModeTheLastWindowsCloseEndsTheProgram) {
  X11 x;
  ASSERT_TRUE(x.ok());
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  settings(program, R"({"notify": true, "background": false, "folders": []})");
  const pid_t pid = start(program, {});
  // Waiting for the editor double's "loaded" report ensures a window exists before the test looks
  // for it.
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s).has_value());
  const auto window = wait_for([&] { return x.editor(); }, 10s);
  ASSERT_TRUE(window.has_value());
  x.close(*window);
  // Closing the only window must end the process with exit code 0 within 15 s.
  EXPECT_EQ(DesktopProgram::wait(pid, 15s), std::optional<int>(0));

  // A start at sign-in without background mode ends at once.
  const pid_t at_sign_in = start(program, {"--startup-task"});
  EXPECT_EQ(DesktopProgram::wait(at_sign_in, 15s), std::optional<int>(0));
  // Without background mode, no sign-in autostart entry is written.
  EXPECT_FALSE(fs::exists(program.home() / "config" / "autostart" / "OrnelPdfBackground.desktop"));
}

TEST_F(BackgroundMode, TheIconRegistersAndItsMenuOpensAWindowAndQuits) {
  // The test needs a session bus. Without DBUS_SESSION_BUS_ADDRESS it is skipped rather than
  // failed.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  // The watcher has to own the name before the program starts, so the program finds a watcher to
  // register its icon with.
  Watcher watcher;
  ASSERT_TRUE(watcher.ready()) << "could not own org.kde.StatusNotifierWatcher";
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  settings(program, R"({"notify": true, "background": true, "folders": []})");
  // Started at sign-in with background mode: no window, only the icon.
  const pid_t pid = start(program, {"--startup-task"});
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // Other programs on the bus may register items too, so the item is matched to this pid.
  const auto item = watcher.wait_item(bus, pid, 30s);
  ASSERT_TRUE(item.has_value()) << "the icon did not register";
  // A timeout here means the program is still running, as it should with background mode on.
  EXPECT_FALSE(DesktopProgram::wait(pid, 500ms).has_value());
  // The double has received no reports, so no editor window was opened.
  EXPECT_TRUE(editor.reports().empty());
  // The start at sign-in follows the two switches.
  const fs::path entry = program.home() / "config" / "autostart" / "OrnelPdfBackground.desktop";
  EXPECT_TRUE(wait_for([&] { return fs::exists(entry); }, 10s));

  EXPECT_EQ(item_property(bus, item->first, item->second, "Title"),
            std::optional<std::string>("Ornel PDF Editor: avvisa quando arriva un PDF"));
  const auto menu = item_property(bus, item->first, item->second, "Menu");
  ASSERT_TRUE(menu.has_value());
  // The menu may fill in after the icon registers, so the menu is polled until it has at least 4
  // items and then read once more. On a timeout the map is empty, and the next assertion fails,
  // printing a size of 0.
  const auto items = wait_for([&] { return menu_items(bus, item->first, *menu).size() >= 4; }, 10s)
                         ? menu_items(bus, item->first, *menu)
                         : std::map<std::string, gint32>{};
  ASSERT_TRUE(items.contains("Apri Ornel PDF")) << items.size();
  ASSERT_TRUE(items.contains("Esci"));
  EXPECT_TRUE(items.contains("Ornel in cloud ↗"));
  EXPECT_TRUE(items.contains("Informazioni..."));

  ASSERT_TRUE(click_menu_item(bus, item->first, *menu, items.at("Apri Ornel PDF")));
  EXPECT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s).has_value())
      << "no window opened";
  ASSERT_TRUE(click_menu_item(bus, item->first, *menu, items.at("Esci")));
  // Choosing "Esci" must end the process cleanly.
  EXPECT_EQ(DesktopProgram::wait(pid, 15s), std::optional<int>(0));
  g_object_unref(bus);
}

TEST_F(BackgroundMode, APdfWrittenInTwoStepsIsAnnouncedOnceAndOpens) {
  X11 x;
  ASSERT_TRUE(x.ok());
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  const fs::path inbox = m_dir / "arrivi";
  fs::create_directories(inbox);
  // This file already exists when the program starts, and it must never be announced.
  write_all(inbox / "gia-qui.pdf", testing::pdf_like(1000, 9));
  settings(program,
           R"({"notify": true, "background": false, "folders": [")" + inbox.string() + R"("]})");
  start(program, {});
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s).has_value());
  // The watcher's first pass has seen the folder: what was there is never announced.
  std::this_thread::sleep_for(2500ms);

  // 96 KiB is 98304 bytes. The first write puts 49152 bytes in the folder, and the append adds the
  // other 49152 a second later.
  const std::string bytes = testing::pdf_like(96 * 1024, 7);
  const fs::path pdf = inbox / "ricevuto.pdf";
  write_all(pdf, std::string_view(bytes).substr(0, bytes.size() / 2));
  std::this_thread::sleep_for(1s);
  // A file that is still growing must not be announced yet.
  EXPECT_FALSE(x.notice().has_value()) << "announced while still growing";
  write_all(pdf, std::string_view(bytes).substr(bytes.size() / 2), std::ios::app);

  const auto notice = wait_for([&] { return x.notice(); }, 10s);
  // On failure the message lists the size of each program window, for example "800x600 ", which
  // shows what appeared instead of the notice.
  ASSERT_TRUE(notice.has_value()) << "no notice among " << [&] {
    std::string sizes;
    for (const TopWindow& w : x.program_windows()) {
      sizes += std::to_string(w.width) + "x" + std::to_string(w.height) + " ";
    }
    return sizes;
  }();
  // Its place: 12 pixels from the right and bottom edges of the screen (no panels here).
  EXPECT_EQ(notice->x + notice->width + 12, x.screen_width());
  EXPECT_EQ(notice->y + notice->height + 12, x.screen_height());
  // The Open button, at the right end of the file line.
  std::this_thread::sleep_for(1s);
  // Only reports that arrive after this count are searched, so earlier reports cannot satisfy the
  // wait.
  const std::size_t before = editor.reports().size();
  // The click lands 40 pixels left of the notice's right edge and 67 pixels below its top. With
  // the corner at (888, 864), that is the point (1228, 931).
  x.click(notice->x + notice->width - 40, notice->y + 67);
  // Matching the hash proves that the editor received the whole file, byte for byte, and not just
  // its first half.
  const std::string hash = testing::sha256_hex(bytes);
  const auto opened = editor.wait_report(
      [&](const Json& r) {
        return r.value("event", "") == "file" && r.value("name", "") == "ricevuto.pdf" &&
               r.value("sha256", "") == hash;
      },
      60s, before);
  EXPECT_TRUE(opened.has_value()) << "the notice's Open did not deliver the file";
  EXPECT_TRUE(wait_for([&] { return !x.notice().has_value(); }, 10s)) << "the notice stayed open";
  // Announced once: two more passes bring no new notice.
  std::this_thread::sleep_for(4500ms);
  EXPECT_FALSE(x.notice().has_value());
}

}  // namespace
}  // namespace ornel
