// Small PDF files for the tests of thumbnails and printing: pages drawn with cairo's PDF
// surface, and a few written by hand (a rotated page, no pages, an encrypted file).
#pragma once

#include <filesystem>
#include <span>

namespace ornel::testing {

// A page in points (1/72 inch). Each page is white with a black band across its top tenth,
// so a picture of it tells which way up it was drawn.
struct TestPage {
  double width = 612;
  double height = 792;
};

inline constexpr TestPage kLetterPortrait{612, 792};
inline constexpr TestPage kLetterLandscape{792, 612};
inline constexpr TestPage kSquare{500, 500};

void write_cairo_pdf(const std::filesystem::path& file, std::span<const TestPage> pages);

// One page of width x height points with the page attribute /Rotate set to `rotate`.
void write_rotated_pdf(const std::filesystem::path& file, double width, double height, int rotate);

// A well-formed file whose page tree is empty.
void write_pageless_pdf(const std::filesystem::path& file);

// A file protected by the standard security handler with a password nobody knows.
void write_encrypted_pdf(const std::filesystem::path& file);

}  // namespace ornel::testing
