// Questions to an editor window's page: the shell evaluates an expression in the page, which
// reports its value back with `report_to_shell`; the answer is polled in `PageReplies`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/runtime.h"

namespace ornel::commands {

// The script that evaluates `expression` and reports it under `key` (null for a thrown
// error or a null value, else the value as text).
std::string page_question_script(std::string_view key, std::string_view expression);

// `ask_editor_value`: the page's answer, or none when the window does not exist, the page
// reported null, or no answer came within 30 looks 100 ms apart.
Task<std::optional<std::string>> ask_editor_value(host::App& app, std::string label,
                                                  std::string key, std::string expression,
                                                  std::chrono::milliseconds pause =
                                                      std::chrono::milliseconds(100));

}  // namespace ornel::commands
