/*
 * Tests on_open_dialog_result, which receives the dialog's target window label and the chosen path
 * and calls one of the two OpenPdfActions. Calls records every action call in log and can be set
 * to make both actions fail. Each case then checks which action ran and what went to stderr.
 */
#include "ui/menu_open_pdf.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

struct Calls {
  std::vector<std::string> log;
  std::optional<std::string> fail;

  OpenPdfActions actions() {
    // Opens the path in an existing window by label; it fails with the text in fail when that is
    // set.
    return {[this](const std::string& label,
                   const std::filesystem::path& path) -> std::expected<void, std::string> {
              log.push_back("window " + label + " " + path.string());
              if (fail) return std::unexpected(*fail);
              return {};
            },
            [this](const std::filesystem::path& path) -> std::expected<std::string, std::string> {
              log.push_back("new " + path.string());
              if (fail) return std::unexpected(*fail);
              return std::string("editor-9");
            }};
  }
};

TEST(OpenPdfDialog, TheSameTextsInEveryLanguage) {
  // The dialog texts are constants rather than localized lookups, so they are the same in every UI
  // language.
  EXPECT_EQ(kOpenPdfDialogTitle, "Apri un documento PDF");
  EXPECT_EQ(kOpenPdfFilterName, "Documenti PDF");
  EXPECT_EQ(kOpenPdfFilterExtension, "pdf");
}

TEST(OpenPdfDialog, AnswersGoToTheirWindow) {
  struct Case {
    const char* what;
    std::optional<std::string> target;
    std::optional<std::filesystem::path> chosen;
    std::optional<std::string> fail;
    std::vector<std::string> calls;
    std::string log;
  };
  // A chosen path goes to the target window if one is given, otherwise to a new window, and
  // cancelling calls nothing. A failure from either action is logged under the file.openLocal
  // item.
  const Case cases[] = {
      {"cancelled", "editor-1", std::nullopt, std::nullopt, {}, ""},
      {"into the asking window",
       "editor-1",
       "/d/a.pdf",
       std::nullopt,
       {"window editor-1 /d/a.pdf"},
       ""},
      {"into a new window", std::nullopt, "/d/a.pdf", std::nullopt, {"new /d/a.pdf"}, ""},
      {"refused file",
       "editor-1",
       "/d/a.txt",
       "not a pdf",
       {"window editor-1 /d/a.txt"},
       "[ornel-desktop] voce di menu file.openLocal: not a pdf\n"},
      {"new window fails, same tag",
       std::nullopt,
       "/d/a.pdf",
       "no window",
       {"new /d/a.pdf"},
       "[ornel-desktop] voce di menu file.openLocal: no window\n"},
  };
  for (const auto& c : cases) {
    Calls calls;
    calls.fail = c.fail;
    ::testing::internal::CaptureStderr();
    on_open_dialog_result(c.target, c.chosen, calls.actions());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.what;
    EXPECT_EQ(calls.log, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace ornel
