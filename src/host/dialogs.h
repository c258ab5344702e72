// Native dialogs as data: message and confirmation boxes, open, save and folder pickers.
// They answer asynchronously through a callback on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ornel::host {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::optional<std::string> ok_label;      // replaces "OK" / "Yes"
  std::optional<std::string> cancel_label;  // replaces "Cancel" / "No"
  std::optional<std::string> parent;        // label of the window it is modal to
};

// True when the user chose OK (or Yes); false for Cancel, No or closing the box.
using MessageDone = std::function<void(bool confirmed)>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
  bool operator==(const FileFilter&) const = default;
};

struct FileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  // A folder to start in, or for a save dialog a suggested file (name alone or full path).
  std::optional<std::filesystem::path> default_path;
  bool multiple = false;              // open dialogs only
  std::optional<std::string> parent;  // label of the window it is modal to
};

// The chosen paths, or none when the dialog was cancelled.
using PathsDone = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;
using PathDone = std::function<void(std::optional<std::filesystem::path>)>;

}  // namespace ornel::host
