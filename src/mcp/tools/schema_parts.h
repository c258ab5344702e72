// Argument schemas and description sentences that many tools share, so that every tool
// gets an identical copy and the wording stays the same everywhere.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ornel::mcp {

// Description notes; each is joined to the text before it with one space.
inline constexpr std::string_view COORDINATES_NOTE =
    R"~(Coordinates are PDF points (1/72 inch) with the origin at the top-left corner of the page as displayed (page rotation already applied), x to the right and y downwards; the same convention as pdf_render_page (at 72 dpi one pixel is one point).)~";
inline constexpr std::string_view OUTPUT_NOTE =
    R"~(Writes a new file at output_path and never modifies the input. Fails if output_path exists, unless overwrite is true. All paths must be absolute and inside the folders authorized by the MCP client (roots).)~";
inline constexpr std::string_view PRIVACY_NOTE =
    R"~(Do not use it when the user wants to anonymize or redact personal data: that runs locally in Ornel and the document text must not reach the model (use pdf_anonymize or pdf_detect_entities).)~";
inline constexpr std::string_view SHOW_CHANGE_NOTE =
    R"~(With show: true the change is made in an Ornel window on a working copy of the PDF ("<name> (Ornel).pdf", created next to it the first time; see pdf_show): the user sees it and can undo it, the copy is saved after every change, and output_path is not needed. Passing the path of a working copy does the same, unless output_path asks for a new file.)~";
inline constexpr std::string_view SHOW_MARKS_NOTE =
    R"~(With show: true the marks are made in an Ornel window on a working copy of the PDF (see pdf_show), in its Entities panel, where the user reviews them; on the document open in Ornel (path "current") in its window. On a file without show they are kept in a hidden session on that file until pdf_apply_redaction, or until you work on another file.)~";
inline constexpr std::string_view PAGES_NOTE =
    R"~(Pages are 1-based. Range syntax: "1-3,5,8-" (8- means from page 8 to the end). Omit for all pages.)~";

// `base`, then each note after one space.
std::string join_notes(std::string_view base, std::initializer_list<std::string_view> notes);

// The PDF to work on: "Absolute path of " + noun + ", or \"current\" ...".
Json path_property(std::string_view noun);
// The password of a protected PDF.
Json password_property();
// A page range; its description is PAGES_NOTE.
Json pages_property();

// The shared `output_path` (a PDF to create) and `overwrite` schemas.
struct OutputFileProperties {
  Json output_path;
  Json overwrite;
};
OutputFileProperties output_file_properties();

// A non-empty list of non-empty texts.
Json text_list_property(std::string_view description);
// A text with exactly two allowed values, in the given order.
Json choice_property(std::string_view first, std::string_view second, std::string_view description);
// The names as a JSON array of strings, in the given order.
Json strings_to_json(std::span<const std::string> names);
// One item of a `types` list: a string, limited to the names when there are any.
Json entity_type_item(std::span<const std::string> names);
// A closed box {x, y, w, h} on a page, described by the label, ". " and COORDINATES_NOTE.
Json rect_property(std::string_view label);
// A "#RRGGBB" colour with the given default.
Json colour_property(std::string_view default_colour);

}  // namespace ornel::mcp
