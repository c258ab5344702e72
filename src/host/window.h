// Windows with one webview each, addressed by label: what a window is built with, what can
// be asked of it and done to it, and the events it reports. Window operations run on the
// main thread only (the label excepted): a call from another thread is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/menu.h"

namespace ornel::host {

// Physical pixels (what the screen has); logical pixels are physical / scale factor.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// One display monitor: its whole area and its work area (less panels), physical pixels.
struct Monitor {
  Rect area;
  Rect work_area;
  double scale_factor = 1.0;
  // The desktop's primary monitor (at most one of the list).
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// ---- events ----

enum class PageLoadStage { Started, Finished };
struct PageLoadEvent {
  PageLoadStage stage = PageLoadStage::Started;
  std::string url;
};

// A download asks for its destination; a handler may replace it or cancel the download.
struct DownloadRequestedEvent {
  std::string url;
  std::string destination;  // the path the webview proposes; a handler may replace it
  bool cancel = false;
};
struct DownloadFinishedEvent {
  std::string url;
  std::optional<std::string> path;
  bool success = false;
};

enum class PermissionKind { ClipboardRead, Notifications, Geolocation, Media, Other };
enum class PermissionDecision { Default, Allow, Deny };  // Default: the webview's own handling
struct PermissionRequestEvent {
  PermissionKind kind = PermissionKind::Other;
  std::string url;  // the requesting page
  PermissionDecision decision = PermissionDecision::Default;
};

// The user (or request_close) asks to close the window; set `prevent` to keep it open.
struct CloseRequestedEvent {
  bool prevent = false;
};
struct DestroyedEvent {};
struct FocusEvent {
  bool focused = false;
};
struct MovedEvent {
  PhysicalPosition position;
};
struct ResizedEvent {
  PhysicalSize size;  // inner size
};
struct ScaleFactorEvent {
  double scale_factor = 1.0;
};

enum class DropStage { Entered, Over, Dropped, Left };
struct FileDropEvent {
  DropStage stage = DropStage::Dropped;
  std::vector<std::string> paths;  // Entered and Dropped only
  PhysicalPosition position;
};

using WindowEvent =
    std::variant<PageLoadEvent, DownloadRequestedEvent, DownloadFinishedEvent,
                 PermissionRequestEvent, CloseRequestedEvent, DestroyedEvent, FocusEvent,
                 MovedEvent, ResizedEvent, ScaleFactorEvent, FileDropEvent>;

class Window;
// Called on the main thread; handlers of one window run in the order they were added.
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;

// ---- building ----

struct WindowOptions {
  std::string label;
  std::string url;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<PhysicalPosition> position;
  bool visible = true;
  bool centered = false;
  bool resizable = true;
  // Title bar and border; without them the window has no buttons either.
  bool decorations = true;
  bool always_on_top = false;
  // Takes the keyboard focus when it is shown.
  bool focused = true;
  // The label of the window this one belongs to: it stays above its owner. An owner that
  // does not exist makes the creation fail.
  std::optional<std::string> owner;
  std::optional<std::string> user_agent;
  // Run in the main frame only, at document start of every load, in this order, after the
  // host's own IPC script.
  std::vector<std::string> init_scripts;
  std::optional<MenuBarModel> menu;
  std::vector<WindowEventHandler> handlers;
};

// ---- the window ----

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // False once the window was destroyed; every operation then fails with kWindowGone.
  virtual bool alive() const = 0;

  virtual void add_event_handler(WindowEventHandler handler) = 0;

  // Page.
  virtual std::string url() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> navigate(std::string_view url) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> reload() = 0;
  // Evaluates the script in the main frame without waiting for it. A script evaluated
  // before the page can run scripts is queued, not dropped.
  [[nodiscard]] virtual std::expected<void, std::string> eval_script(std::string_view script) = 0;
  // A WebKit editing command on the focused control: "Cut", "Copy", "Paste", "Undo", "Redo",
  // "SelectAll".
  [[nodiscard]] virtual std::expected<void, std::string> editing_command(
      std::string_view command) = 0;

  // Frame.
  virtual std::string title() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_title(std::string_view title) = 0;
  [[nodiscard]] virtual std::expected<PhysicalPosition, std::string> outer_position() const = 0;
  [[nodiscard]] virtual std::expected<PhysicalSize, std::string> outer_size() const = 0;
  [[nodiscard]] virtual std::expected<PhysicalSize, std::string> inner_size() const = 0;
  [[nodiscard]] virtual std::expected<double, std::string> scale_factor() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_outer_position(
      PhysicalPosition position) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_inner_size(PhysicalSize size) = 0;
  // The monitor that holds most of the window, if any.
  virtual std::optional<Monitor> current_monitor() const = 0;

  // State.
  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_enabled() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> show() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> hide() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> focus() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> maximize() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> unmaximize() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> minimize() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> unminimize() = 0;
  // Asks the system to draw the user's attention to the window without activating it.
  [[nodiscard]] virtual std::expected<void, std::string> request_attention() {
    return std::unexpected(std::string("attention requests are not supported"));
  }
  // A disabled window takes no input (a modal child is open over it).
  [[nodiscard]] virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;

  // Asks to close, as the close button does: handlers see CloseRequestedEvent first.
  [[nodiscard]] virtual std::expected<void, std::string> request_close() = 0;
  // Destroys the window at once, without a close request.
  [[nodiscard]] virtual std::expected<void, std::string> destroy() = 0;

  // Menu bar: replaces the whole bar (none removes it); items then change in place.
  [[nodiscard]] virtual std::expected<void, std::string> set_menu(
      std::optional<MenuBarModel> menu) = 0;
  virtual std::optional<MenuBarModel> menu() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_menu_item_enabled(std::string_view id,
                                                                               bool enabled) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_menu_item_checked(std::string_view id,
                                                                               bool checked) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

inline constexpr std::string_view kWindowGone = "window not found";
// The error of a window operation called from another thread than the main thread.
inline constexpr std::string_view kNotMainThread = "window operations run on the main thread";

}  // namespace ornel::host
