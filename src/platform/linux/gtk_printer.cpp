// Printing through GTK's print operation. With the print dialog, the print system applies
// the user's page ranges and copies to the document's pages (as printers that make copies
// themselves do); with a choice given in advance (export to PDF) the program plans the
// sheets itself and the operation prints "all pages, one copy" of them.
//
// Every GTK call runs on the main thread. The operation runs synchronously there (in GTK's
// own nested main loop, so windows keep working), because only then does it return after
// the output has been handed to the print system: a job must not count as ended, and the
// program must not exit, before that. The sheets are drawn on the job's thread (deferred
// drawing), so pages render without holding the main loop.
#include <cairo.h>
#include <gtk/gtk.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/glib_util.h"
#include "platform/printing.h"

namespace ornel::platform {
namespace {

constexpr std::int32_t kDefaultResolution = 300;

using Result = std::expected<PrintOutcome, OpenError>;

// One print run shared by the job's thread and the main thread's callbacks. The job thread
// runs the tasks handed to it until the run has a result.
class Run {
 public:
  Run(PostToMain post, PrintSheets& sheets, std::string name)
      : m_post(std::move(post)), m_sheets(&sheets), m_name(std::move(name)) {}

  const std::string& name() const { return m_name; }
  PrintSheets& sheets() { return *m_sheets; }

  bool post(std::function<void()> task) { return m_post(std::move(task)); }

  // From any thread: work for the job's thread. Dropped once the run has its result.
  void push(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    if (m_result) return;
    m_tasks.push_back(std::move(task));
    m_cv.notify_one();
  }

  // From any thread: the first result ends the run.
  void finish(Result result) {
    std::lock_guard lock(m_mutex);
    if (m_result) return;
    m_result = std::move(result);
    m_tasks.clear();
    m_cv.notify_one();
  }

  // On the job's thread: runs the tasks until the result is there.
  Result wait() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_cv.wait(lock, [&] { return m_result.has_value() || !m_tasks.empty(); });
      if (m_result) return *m_result;
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  void set_draw_error(OpenError error) {
    std::lock_guard lock(m_mutex);
    if (!m_draw_error) m_draw_error = std::move(error);
  }
  std::optional<OpenError> draw_error() {
    std::lock_guard lock(m_mutex);
    return m_draw_error;
  }

  // Main thread only.
  GtkPrintOperation* op = nullptr;

 private:
  PostToMain m_post;
  PrintSheets* m_sheets;  // valid while the job thread waits in wait()
  std::string m_name;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_tasks;
  std::optional<Result> m_result;
  std::optional<OpenError> m_draw_error;
};

using RunPtr = std::shared_ptr<Run>;

void delete_run_ptr(gpointer data, GClosure*) { delete static_cast<RunPtr*>(data); }

template <class Handler>
void connect(gpointer object, const char* signal, Handler handler, const RunPtr& run) {
  g_signal_connect_data(object, signal, G_CALLBACK(handler), new RunPtr(run), delete_run_ptr,
                        GConnectFlags{});
}

std::int32_t round_to_i32(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= 0) return 0;
  return static_cast<std::int32_t>(r);
}

class CairoCanvas final : public PrintCanvas {
 public:
  CairoCanvas(cairo_t* cr, PrintDevice device) : m_cr(cr), m_device(device) {}

  PrintDevice device() const override { return m_device; }

  void draw_image(const BgraImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height) override {
    if (image.width == 0 || image.height == 0 || width <= 0 || height <= 0) return;
    if (image.width > 32767 || image.height > 32767) return;
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    // The output may keep the surface until the document ends: cairo owns its pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    for (std::size_t row = 0; row < image.height; ++row) {
      const std::uint8_t* src = image.pixels.data() + row * image.width * 4;
      unsigned char* dst = data + row * stride;
      for (std::size_t i = 0; i < image.width; ++i) {
        const unsigned a = src[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c) {
          dst[i * 4 + c] = static_cast<unsigned char>((src[i * 4 + c] * a + 127) / 255);
        }
        dst[i * 4 + 3] = static_cast<unsigned char>(a);
      }
    }
    cairo_surface_mark_dirty(surface);

    const double to_pt_x = 72.0 / m_device.dpi_x;
    const double to_pt_y = 72.0 / m_device.dpi_y;
    cairo_save(m_cr);
    cairo_translate(m_cr, x * to_pt_x, y * to_pt_y);
    cairo_scale(m_cr, width * to_pt_x / w, height * to_pt_y / h);
    cairo_set_source_surface(m_cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(m_cr, 0, 0, w, h);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    cairo_surface_destroy(surface);
  }

 private:
  cairo_t* m_cr;
  PrintDevice m_device;
};

std::int32_t resolution(GtkPrintSettings* settings, bool x_axis) {
  if (settings == nullptr) return kDefaultResolution;
  const gint r = x_axis ? gtk_print_settings_get_resolution_x(settings)
                        : gtk_print_settings_get_resolution_y(settings);
  return r > 0 ? r : kDefaultResolution;
}

// Main thread: a sheet is due. Its drawing is deferred to the job's thread, which hands
// the page back when it is done.
void on_draw_page(GtkPrintOperation* op, GtkPrintContext* context, gint page_nr, gpointer data) {
  const RunPtr run = *static_cast<RunPtr*>(data);
  // After a failed sheet GTK may still ask for the next one before it sees the cancel:
  // that sheet stays blank and is handed back at once.
  if (run->draw_error()) return;
  gtk_print_operation_set_defer_drawing(op);
  GtkPrintSettings* settings = gtk_print_operation_get_print_settings(op);
  PrintDevice device;
  device.dpi_x = resolution(settings, true);
  device.dpi_y = resolution(settings, false);
  device.width_px = round_to_i32(gtk_print_context_get_width(context) / 72.0 * device.dpi_x);
  device.height_px = round_to_i32(gtk_print_context_get_height(context) / 72.0 * device.dpi_y);
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  const auto index = static_cast<std::uint64_t>(page_nr);
  run->push([run, cr, device, index] {
    CairoCanvas canvas(cr, device);
    auto drawn = run->sheets().draw(index, canvas);
    const bool failed = !drawn;
    if (failed) run->set_draw_error(drawn.error());
    const bool posted = run->post([run, failed] {
      // A cancelled operation drops its output instead of sending it.
      if (failed) gtk_print_operation_cancel(run->op);
      gtk_print_operation_draw_page_finish(run->op);
    });
    if (!posted) run->finish(std::unexpected(OpenError::other("EndPage non riuscito")));
  });
}

Result outcome_of(const RunPtr& run, GtkPrintOperationResult result) {
  if (auto error = run->draw_error()) return std::unexpected(*error);
  switch (result) {
    case GTK_PRINT_OPERATION_RESULT_APPLY:
      return PrintOutcome::Printed;
    case GTK_PRINT_OPERATION_RESULT_CANCEL:
      return PrintOutcome::Cancelled;
    case GTK_PRINT_OPERATION_RESULT_ERROR:
    case GTK_PRINT_OPERATION_RESULT_IN_PROGRESS:
      break;
  }
  glib::Error error;
  gtk_print_operation_get_error(run->op, error.out());
  std::string text = "StartDoc non riuscito";
  if (error.get() != nullptr) text += ": " + glib::error_text(error);
  return std::unexpected(OpenError::other(std::move(text)));
}

void on_done(GtkPrintOperation*, GtkPrintOperationResult result, gpointer data) {
  const RunPtr run = *static_cast<RunPtr*>(data);
  run->finish(outcome_of(run, result));
}

enum class Output { Dialog, PdfFile };

// Main thread: prints `sheets` sheets with these settings (taken over).
void start_operation(const RunPtr& run, GtkPrintSettings* settings, std::int32_t sheets,
                     Output output, const std::filesystem::path& file) {
  GtkPrintOperation* op = gtk_print_operation_new();
  run->op = op;
  // The sheets are already the chosen pages and copies; the dialog starts from these too.
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set_n_copies(settings, 1);
  gtk_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  gtk_print_operation_set_job_name(op, run->name().c_str());
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_n_pages(op, sheets);
  gtk_print_operation_set_show_progress(op, FALSE);
  if (output == Output::PdfFile) gtk_print_operation_set_export_filename(op, file.c_str());
  connect(op, "draw-page", on_draw_page, run);
  connect(op, "done", on_done, run);

  const GtkPrintOperationAction action = output == Output::PdfFile
                                             ? GTK_PRINT_OPERATION_ACTION_EXPORT
                                             : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  glib::Error error;
  const GtkPrintOperationResult result = gtk_print_operation_run(op, action, nullptr, error.out());
  // "done" has normally given the result already; this covers a run that ended without it.
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR && error.get() != nullptr) {
    run->finish(
        std::unexpected(OpenError::other("StartDoc non riuscito: " + glib::error_text(error))));
  } else {
    run->finish(outcome_of(run, result));
  }
  g_object_unref(op);
}

// Job thread: plans the sheets for the choice, then hands the output to the main thread.
void plan_and_start(const RunPtr& run, const PrintChoice& choice, GtkPrintSettings* settings,
                    Output output, const std::filesystem::path& file) {
  auto release = [&] { g_object_unref(settings); };
  auto planned = run->sheets().plan(choice);
  if (!planned) {
    release();
    run->finish(std::unexpected(planned.error()));
    return;
  }
  if (*planned == 0) {  // nothing to print: the document simply ends
    release();
    run->finish(PrintOutcome::Printed);
    return;
  }
  if (*planned > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    release();
    run->finish(std::unexpected(OpenError::other("StartDoc non riuscito: too many pages")));
    return;
  }
  const auto sheets = static_cast<std::int32_t>(*planned);
  const bool posted = run->post([run, settings, sheets, output, file] {
    start_operation(run, settings, sheets, output, file);
  });
  if (!posted) {
    release();
    run->finish(std::unexpected(OpenError::other("StartDoc non riuscito")));
  }
}

class DialogPrinter final : public Printer {
 public:
  explicit DialogPrinter(PostToMain post) : m_post(std::move(post)) {}

  Result print(std::string_view document_name, PrintSheets& sheets) override {
    auto run = std::make_shared<Run>(m_post, sheets, std::string(document_name));
    GtkPrintSettings* settings = gtk_print_settings_new();
    // Every page once: the dialog's ranges and copies then pick among them.
    run->push(
        [run, settings] { plan_and_start(run, PrintChoice{}, settings, Output::Dialog, {}); });
    return run->wait();
  }

 private:
  PostToMain m_post;
};

class PdfExportPrinter final : public Printer {
 public:
  PdfExportPrinter(PostToMain post, PdfExport target)
      : m_post(std::move(post)), m_target(std::move(target)) {}

  Result print(std::string_view document_name, PrintSheets& sheets) override {
    auto run = std::make_shared<Run>(m_post, sheets, std::string(document_name));
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_resolution(
        settings, m_target.resolution_dpi > 0 ? m_target.resolution_dpi : kDefaultResolution);
    const PdfExport target = m_target;
    run->push([run, target, settings] {
      plan_and_start(run, target.choice, settings, Output::PdfFile, target.file);
    });
    return run->wait();
  }

 private:
  PostToMain m_post;
  PdfExport m_target;
};

}  // namespace

std::shared_ptr<Printer> make_dialog_printer(PostToMain post) {
  return std::make_shared<DialogPrinter>(std::move(post));
}

std::shared_ptr<Printer> make_pdf_export_printer(PostToMain post, PdfExport target) {
  return std::make_shared<PdfExportPrinter>(std::move(post), std::move(target));
}

}  // namespace ornel::platform
