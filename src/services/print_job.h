// Print jobs started from the command line: one plain thread per job, jobs run one after
// another, a failed job hands the file to an editor window, and the program exits when
// the last job has ended and nothing else keeps it open.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/language.h"
#include "core/state_registry.h"
#include "platform/open_error.h"
#include "platform/printing.h"

namespace ornel {

namespace fs = std::filesystem;

// What a job needs of the window layer. Both are called on the job's thread and only post
// work to the main thread; a post that fails is dropped.
struct PrintJobHooks {
  // Posts print_in_editor(path) to the main thread.
  std::function<void(const fs::path&)> post_print_in_editor;
  // Posts exit_if_idle_after_print() to the main thread.
  std::function<void()> post_exit_if_idle;
};

// Jobs started and not yet ended, in the whole process.
std::uint32_t print_jobs_running();

// Counts one job in and starts its thread (2 MiB stack, never joined). Called on the main
// thread for "--print"; a thread that cannot be started ends the process.
void start_print_job(fs::path path, std::shared_ptr<platform::Printer> printer,
                     PrintJobHooks hooks);

// The job's body under the process-wide print lock: checks and opens the file, asks the
// printer, prints the chosen pages turned and scaled to the sheet. Cancelling the dialog is
// a success that prints nothing.
[[nodiscard]] std::expected<platform::PrintOutcome, OpenError> print_pdf(const fs::path& path,
                                                                         platform::Printer& printer,
                                                                         LanguageIndex language);

// A whole job on its thread: print_pdf, on failure the "stampa" log line and the editor
// fallback, then the job is counted out (and the idle check posted when it was the last).
// The count must have been taken with the job (start_print_job does both).
void print_pdf_job(const fs::path& path, platform::Printer& printer, const PrintJobHooks& hooks);

// What the editor fallback needs of the window layer, on the main thread.
struct EditorPrintHooks {
  // Opens the file in an editor window (or finds the one that shows it): its label or the error.
  std::function<std::expected<std::string, std::string>(const fs::path&)> open_editor_window;
  // Hands a menu command to the window's page.
  std::function<void(const std::string& label, std::string_view command)> dispatch_desktop_command;
};

// Main thread: opens the file in an editor window and asks its page to print it, at once
// when the page already holds the file, else when the page next reports a document.
void print_in_editor(const StateRegistry& states, const fs::path& path,
                     const EditorPrintHooks& hooks);

// What the idle check needs of the window layer, on the main thread.
struct IdleExitHooks {
  std::function<bool()> any_window_open;
  // The program stays in the notification area (received-PDF background mode).
  std::function<bool()> stays_in_background;
  std::function<void(int)> exit_app;
};

// Main thread: exits with 0 when no job runs, no window is open and the program does not
// stay in the background.
void exit_if_idle_after_print(const IdleExitHooks& hooks);

}  // namespace ornel
