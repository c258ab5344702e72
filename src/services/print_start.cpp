/*
 * Starts a command-line print whose job runs on its own thread, and routes everything the job asks
 * for back to the main thread. The dialog printer and both hooks hand their work to the app's
 * main-thread queue, so windows and app state are touched only there. One hook opens the file in
 * an editor window and sends a desktop command to a window found by label. The other exits the
 * program when no window is alive and received-PDF notices are not keeping it in the background.
 */
#include "services/print_start.h"

#include "platform/printing.h"
#include "services/print_job.h"
#include "shell/desktop_command.h"
#include "shell/states.h"

namespace ornel {

namespace fs = std::filesystem;

void start_command_line_print(host::App& app, fs::path path, OpenEditorWindow open_editor_window) {
  // The lambdas keep only this raw pointer, so the app must outlive the print job and every task
  // it posts.
  host::App* handle = &app;
  auto post = [handle](std::function<void()> work) {
    return handle->post_to_main(std::move(work));
  };
  PrintJobHooks hooks;
  hooks.post_print_in_editor = [handle,
                                open = std::move(open_editor_window)](const fs::path& file) {
    handle->post_to_main([handle, open, file] {
      EditorPrintHooks editor;
      editor.open_editor_window = open;
      editor.dispatch_desktop_command = [handle](const std::string& label,
                                                 std::string_view command) {
        if (const host::WindowPtr window = handle->window(label))
          (void)dispatch_desktop_command(*window, command);
      };
      print_in_editor(handle->states(), file, editor);
    });
  };
  hooks.post_exit_if_idle = [handle] {
    handle->post_to_main([handle] {
      IdleExitHooks idle;
      idle.any_window_open = [handle] {
        for (const host::WindowPtr& w : handle->windows()) {
          if (w && w->alive()) return true;
        }
        return false;
      };
      idle.stays_in_background = [handle] {
        const auto* received = handle->state<ReceivedPdfs>();
        return received != nullptr && received->notify.load() && received->background.load();
      };
      idle.exit_app = [handle](int code) { handle->exit(code); };
      exit_if_idle_after_print(idle);
    });
  };
  start_print_job(std::move(path), platform::make_dialog_printer(std::move(post)),
                  std::move(hooks));
}

}  // namespace ornel
