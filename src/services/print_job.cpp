/*
 * Runs command-line print jobs. start_print_job counts a job in and starts a detached thread.
 * print_pdf_job runs print_pdf under g_print_lock, then counts the job out. print_pdf opens the
 * document and hands a PdfSheets to the printer, which calls plan once and then draw for each
 * sheet. On failure, the job posts the editor fallback (print_in_editor) to the main thread. When
 * the last job ends, it posts exit_if_idle_after_print, which exits only when the counter is zero,
 * no window is open and the program does not stay in the background.
 */
#include "services/print_job.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "platform/pdf_renderer.h"
#include "platform/thread_start.h"
#include "services/print_rules.h"
#include "shell/states.h"

namespace ornel {
namespace {

constexpr std::size_t kJobStack = 2 * 1024 * 1024;

// Whole jobs, dialog included, run one after another. std::mutex has no poisoned state: a
// job that ended abnormally does not block the next.
std::mutex g_print_lock;
// Incremented in start_print_job before the thread exists and decremented only at the end of
// print_pdf_job, so a running or queued job is always counted.
std::atomic<std::uint32_t> g_print_jobs{0};

// Any error from the status query, such as a denied parent folder, counts as a missing file.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// The document's pages as the printer asks for them, sheet by sheet.
class PdfSheets final : public platform::PrintSheets {
 public:
  // Holds a reference only: the document must outlive this object, which print_pdf ensures by
  // keeping both alive across printer.print.
  explicit PdfSheets(const platform::PdfDocument& doc) : m_doc(doc) {}

  // The sequence is replaced on each call. A draw before any plan sees an empty sequence and fails
  // with "no such sheet".
  std::expected<std::uint64_t, OpenError> plan(const platform::PrintChoice& choice) override {
    m_sequence = print_sequence(m_doc.page_count(), choice);
    return m_sequence.size();
  }

  std::expected<void, OpenError> draw(std::uint64_t sheet, platform::PrintCanvas& canvas) override {
    if (sheet >= m_sequence.size())
      return std::unexpected(OpenError::other("GetPage: no such sheet"));
    const std::size_t page = m_sequence.at(sheet);
    auto size = m_doc.page_size(page);
    if (!size) return std::unexpected(size.error());
    // The placement uses the page's unrotated size, so render_page gets the page's own
    // proportions; the optional turn afterwards swaps width and height to match the placed
    // rectangle.
    const PagePlacement placed = place_page(size->width, size->height, canvas.device());
    auto image = m_doc.render_page(page, placed.render_width, placed.render_height);
    if (!image) return std::unexpected(image.error());
    if (placed.rotate) *image = rotate_clockwise(*image);
    canvas.draw_image(*image, placed.x, placed.y, placed.width, placed.height);
    return {};
  }

 private:
  const platform::PdfDocument& m_doc;
  PrintSequence m_sequence;
};

}  // namespace

std::uint32_t print_jobs_running() { return g_print_jobs.load(); }

std::expected<platform::PrintOutcome, OpenError> print_pdf(const fs::path& path,
                                                           platform::Printer& printer,
                                                           LanguageIndex language) {
  // The lock is held through the dialog and the whole output, so a second job does not show its
  // dialog until the first one has finished.
  std::lock_guard lock(g_print_lock);
  // Checked before opening, so a missing file reports not_found rather than the renderer's reason.
  if (!path_exists(path)) return std::unexpected(OpenError::not_found(path));
  auto doc = platform::open_pdf_document(path);
  if (!doc) return std::unexpected(doc.error());
  // A document with zero pages is an error here, before any dialog is shown.
  if ((*doc)->page_count() == 0) return std::unexpected(OpenError::other("PDF senza pagine"));
  PdfSheets sheets(**doc);
  // A cancelled dialog returns Cancelled as a value, so print_pdf_job does not treat it as a
  // failure.
  return printer.print(print_document_name(path, language), sheets);
}

void print_pdf_job(const fs::path& path, platform::Printer& printer, const PrintJobHooks& hooks) {
  std::optional<OpenError> failure;
  // A std::exception thrown anywhere in the job becomes a failure, so the counter below is still
  // decremented and the fallback still posted.
  try {
    auto printed = print_pdf(path, printer, ui_language());
    if (!printed) failure = printed.error();
  } catch (const std::exception& e) {
    failure = OpenError::other(std::string("internal error: ") + e.what());
  }
  if (failure) {
    log_menu_failure("stampa", failure->text());
    // Each hook is optional; an empty one is simply skipped.
    if (hooks.post_print_in_editor) hooks.post_print_in_editor(path);
  }
  // The fallback is posted first, so the main thread opens its window before it checks
  // whether the program is idle.
  if (g_print_jobs.fetch_sub(1) == 1 && hooks.post_exit_if_idle) hooks.post_exit_if_idle();
}

void start_print_job(fs::path path, std::shared_ptr<platform::Printer> printer,
                     PrintJobHooks hooks) {
  // Counting in before the thread starts means the thread's decrement can never come before this
  // increment.
  g_print_jobs.fetch_add(1);
  const bool started = platform::start_detached_thread(
      [path = std::move(path), printer = std::move(printer), hooks = std::move(hooks)] {
        print_pdf_job(path, *printer, hooks);
      },
      kJobStack);
  if (!started) {
    log_line("impossibile avviare il thread di stampa");
    // The job was already counted in, and aborting the process keeps an orphaned count from
    // blocking the idle exit.
    std::abort();
  }
}

void print_in_editor(const StateRegistry& states, const fs::path& path,
                     const EditorPrintHooks& hooks) {
  auto label = hooks.open_editor_window(path);
  // When no window can be opened, the failure is only logged and the print is dropped.
  if (!label) {
    log_menu_failure("stampa", label.error());
    return;
  }
  // Without a Documents state, the window is opened but no print is requested.
  auto* documents = states.find<Documents>();
  if (documents != nullptr) {
    const auto entry = document_entry(*documents, *label);
    // Prints at once only when the window's loaded file is the same path as the requested one and
    // the window reports that it holds a document.
    if (entry && entry->path && entry->loaded_path &&
        same_path(*entry->path, *entry->loaded_path) && window_has_document(states, *label)) {
      hooks.dispatch_desktop_command(*label, "file.print");
      return;
    }
    // The page fetches the file later: its next document report starts the print.
    if (auto windows = documents->windows.lock()) (**windows)[*label].print_pending = true;
  }
}

void exit_if_idle_after_print(const IdleExitHooks& hooks) {
  // The job count is checked first, so a job still queued behind the lock keeps the program
  // running even when no window is open.
  if (g_print_jobs.load() != 0) return;
  if (hooks.any_window_open()) return;
  if (hooks.stays_in_background()) return;
  hooks.exit_app(0);
}

}  // namespace ornel
