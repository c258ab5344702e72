// The support-request page "assistenza" of the program's own pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/language.h"
#include "ui/local_pages.h"

namespace ornel {

// What the page's data is made of, gathered by the page server.
struct SupportPageInputs {
  std::string kind;                     // the decoded "tipo" parameter
  std::string source;                   // the decoded "da" parameter
  std::optional<std::string> pdf_name;  // the source window's attachable document
  bool mcp_trace = false;               // "trace.jsonl" exists and is not empty
  std::string sender_name;              // of "support-sender.json"
  std::string privacy_url;
};

// The 41 texts of the page in the language, keys sorted.
Json support_page_texts(LanguageIndex language);
std::string_view support_page_title(LanguageIndex language);

// The remembered sender's name; "" when the file is missing or not a sender.
std::string remembered_sender_name(const std::optional<std::filesystem::path>& data_dir);
bool mcp_trace_present(const std::optional<std::filesystem::path>& mcp_folder);

Json support_page_data(const SupportPageInputs& inputs, LanguageIndex language);
std::string support_page_html(const SupportPageInputs& inputs, LanguageIndex language);

}  // namespace ornel
