/*
 * Builds small PDF files for tests. write_cairo_pdf draws real pages through cairo's PDF surface.
 * The other writers pass hand-written object bodies to write_raw_pdf, which numbers them from 1,
 * records each byte offset and appends the cross-reference table and trailer. Each hand-written
 * file lists its catalog first, because the trailer always names object 1 as /Root. band_stream
 * supplies the content that paints the dark top band, so those pages match the cairo ones.
 */
#include "test_pdfs.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ornel::testing {
namespace {

// Writes numbered objects with a correct cross-reference table.
void write_raw_pdf(const std::filesystem::path& file, const std::vector<std::string>& objects,
                   const std::string& trailer_extra) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the "N 0 obj" text is appended, because the xref entry must point
    // at that line.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  // Entry 0 is the free head of the list, so the section covers objects.size()+1 numbers. For
  // example, four objects give "0 5".
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry is exactly 20 bytes: a ten-digit zero-padded offset, the generation, "n", a space
  // and a newline.
  for (auto off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  // trailer_extra goes just before ">>", so callers end it with a space or pass an empty string.
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R {}>>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, trailer_extra, xref);
  // Binary mode keeps newlines as single bytes, so the recorded offsets stay true.
  std::ofstream f(file, std::ios::binary);
  f << out;
  if (!f) throw std::runtime_error("cannot write " + file.string());
}

std::string band_stream(double w, double h) {
  // PDF's y axis points up, so a rectangle from 0.9h that is 0.1h high is the top tenth. For 612 x
  // 792 it is "0 712.80 612.00 79.20 re".
  const std::string ops =
      fmt::format("0 0 0 rg 0 {:.2f} {:.2f} {:.2f} re f\n", h * 0.9, w, h * 0.1);
  // /Length counts the operator bytes, including their final newline, which sits before
  // "endstream".
  return fmt::format("<< /Length {} >>\nstream\n{}endstream", ops.size(), ops);
}

}  // namespace

void write_cairo_pdf(const std::filesystem::path& file, std::span<const TestPage> pages) {
  if (pages.empty()) throw std::invalid_argument("no pages");
  cairo_surface_t* surface =
      cairo_pdf_surface_create(file.c_str(), pages[0].width, pages[0].height);
  cairo_t* cr = cairo_create(surface);
  int n = 0;
  for (const auto& page : pages) {
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // cairo's y axis points down, so this fills the top tenth, as band_stream does.
    cairo_rectangle(cr, 0, 0, page.width, page.height * 0.1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.6);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    // Twenty lines, 16 points apart, start at 0.15h; on Letter portrait they run from 118.8 to
    // 422.8.
    for (int line = 0; line < 20; ++line) {
      cairo_move_to(cr, 36, page.height * 0.15 + line * 16);
      const std::string text =
          fmt::format("Page {} line {}: the quick brown fox jumps over the lazy dog", n + 1, line);
      cairo_show_text(cr, text.c_str());
    }
    cairo_show_page(cr);
    ++n;
  }
  // The context goes first, and finishing the surface writes the file. The status is read before
  // the surface is destroyed, so a write error still throws.
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

void write_rotated_pdf(const std::filesystem::path& file, double width, double height, int rotate) {
  // Objects are numbered catalog 1, page tree 2, page 3 and contents 4. The band is drawn
  // unrotated, so only a reader that applies /Rotate moves it.
  write_raw_pdf(
      file,
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       fmt::format(
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} /Contents 4 0 R >>",
           width, height, rotate),
       band_stream(width, height)},
      "");
}

void write_pageless_pdf(const std::filesystem::path& file) {
  // Only the catalog and an empty page tree with /Count 0.
  write_raw_pdf(file, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                "");
}

void write_encrypted_pdf(const std::filesystem::path& file) {
  // The owner and user entries are not derived from any password, so neither the empty
  // password nor any other opens the file.
  const std::string o(64, 'A');
  const std::string u = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  // The fifth object is the security dictionary. The trailer points to it with /Encrypt and also
  // gives the file an /ID pair.
  write_raw_pdf(file,
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                 band_stream(612, 792),
                 fmt::format("<< /Filter /Standard /V 1 /R 2 /O <{}> /U <{}> /P -44 >>", o, u)},
                "/Encrypt 5 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                "<00112233445566778899AABBCCDDEEFF>] ");
}

}  // namespace ornel::testing
