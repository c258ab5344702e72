// The page rules of printing: which pages come out in which order, how a page is turned,
// scaled and placed on the sheet, at which resolution it is rendered, and the job's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/language.h"
#include "platform/image.h"
#include "platform/printing.h"

namespace ornel {

// Pages are never rendered finer than this, whatever the printer's resolution.
inline constexpr std::int32_t kMaxPrintDpi = 300;

// The 0-based page indices one copy prints, in order: each range from `from` (0 read as 1)
// up to `to` or the last page, whichever comes first; a range that starts after its end
// prints nothing. No ranges: every page.
std::vector<std::size_t> pages_to_print(std::size_t page_count,
                                        std::span<const platform::PageSpan> ranges);

// The sheets of a job, copies collated: the pages of one copy, then again for each copy.
class PrintSequence {
 public:
  PrintSequence() = default;
  PrintSequence(std::vector<std::size_t> pages, std::uint32_t copies)
      : m_pages(std::move(pages)), m_copies(copies < 1 ? 1 : copies) {}

  std::uint64_t size() const { return static_cast<std::uint64_t>(m_pages.size()) * m_copies; }
  // The page index of sheet `sheet` (below size()).
  std::size_t at(std::uint64_t sheet) const {
    return m_pages[static_cast<std::size_t>(sheet % m_pages.size())];
  }

 private:
  std::vector<std::size_t> m_pages;
  std::uint32_t m_copies = 1;
};

PrintSequence print_sequence(std::size_t page_count, const platform::PrintChoice& choice);

// Where one page goes on the sheet, in device pixels, and the size it is rendered at.
struct PagePlacement {
  bool rotate = false;  // turned 90 degrees clockwise onto the sheet
  double scale = 1;     // at most 1: pages are shrunk to the printable area, never enlarged
  std::int32_t x = 0;   // the page centred in the printable area
  std::int32_t y = 0;
  std::int32_t width = 0;  // the page's size on the sheet
  std::int32_t height = 0;
  std::uint32_t render_width = 1;  // the bitmap, in the page's own orientation
  std::uint32_t render_height = 1;
  bool operator==(const PagePlacement&) const = default;
};

// `page_width` and `page_height` in device-independent pixels (1/96 inch). A page that is
// not square is turned when its orientation differs from the printable area's.
PagePlacement place_page(double page_width, double page_height,
                         const platform::PrintDevice& device);

// The page's bitmap turned a quarter clockwise.
platform::BgraImage rotate_clockwise(const platform::BgraImage& image);

// The name of the print job: the file name when it is valid UTF-8, else "PDF document" in
// the UI language.
std::string print_document_name(const std::filesystem::path& path, LanguageIndex language);

}  // namespace ornel
