// Printing through the system's print dialog and print system. The program decides which
// sheets come out and draws each of them; the platform asks the user and drives the output.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/open_error.h"

namespace ornel::platform {

// A page range as the print dialog gives it: page numbers from 1, `to` included; without
// `to` the range runs to the last page.
struct PageSpan {
  std::uint32_t from = 1;
  std::optional<std::uint32_t> to;
  bool operator==(const PageSpan&) const = default;
};

// What the user chose in the print dialog, as far as the program reads it. No ranges
// means every page.
struct PrintChoice {
  std::vector<PageSpan> ranges;
  std::uint32_t copies = 1;
};

// The printable area of one sheet in device pixels and the device's pixels per inch.
struct PrintDevice {
  std::int32_t width_px = 0;
  std::int32_t height_px = 0;
  std::int32_t dpi_x = 0;
  std::int32_t dpi_y = 0;
};

// One sheet being printed.
class PrintCanvas {
 public:
  virtual ~PrintCanvas() = default;
  virtual PrintDevice device() const = 0;
  // Stretches the image into the rectangle, in device pixels from the printable area's
  // top left corner.
  virtual void draw_image(const BgraImage& image, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height) = 0;
};

// The program's side of one print run. Both calls come on the thread that called
// Printer::print.
class PrintSheets {
 public:
  virtual ~PrintSheets() = default;
  // The number of sheets for the user's choice; called once, after the dialog.
  virtual std::expected<std::uint64_t, OpenError> plan(const PrintChoice& choice) = 0;
  // Draws sheet `index` (0-based, in output order). An error aborts the output.
  virtual std::expected<void, OpenError> draw(std::uint64_t index, PrintCanvas& canvas) = 0;
};

enum class PrintOutcome { Printed, Cancelled };

class Printer {
 public:
  virtual ~Printer() = default;
  // Gets the user's choice, then prints the planned sheets as one document called
  // `document_name`. Blocks the calling thread until the output has ended; the work of the
  // print system runs on the main thread, so this is never called there. Cancelling the
  // dialog is `Cancelled`; a dialog or print system that fails is an error.
  virtual std::expected<PrintOutcome, OpenError> print(std::string_view document_name,
                                                       PrintSheets& sheets) = 0;
};

// Hands work to the main thread; false when it could not be handed over.
using PostToMain = std::function<bool(std::function<void()>)>;

// The printer of the program: the system's print dialog, then the chosen printer. The plan
// is asked for every page once (an empty choice); the print system then applies the page
// ranges and copies the user picked in its dialog.
std::shared_ptr<Printer> make_dialog_printer(PostToMain post);

// Output into a PDF file instead of a printer, with a choice given in advance (no dialog).
struct PdfExport {
  std::filesystem::path file;
  PrintChoice choice;
  std::int32_t resolution_dpi = 300;
};
std::shared_ptr<Printer> make_pdf_export_printer(PostToMain post, PdfExport target);

}  // namespace ornel::platform
