/*
 * Tests the open-PDF dialog through a fake host. show_open_pdf_dialog queues work that run_pending
 * carries out, and the host's answer is then routed. With a target label, the chosen path goes to
 * the first action; with no target, it goes to the second action, whose error is written to
 * stderr. A cancelled dialog calls neither action.
 */
#include <gtest/gtest.h>

#include "support/fake_host.h"
#include "ui/open_pdf_dialog.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;

struct Opened {
  std::vector<std::string> calls;
  // The first action records the label and path and succeeds. The second records "new" plus the
  // path and always fails, so the logging path is exercised.
  OpenPdfActions actions() {
    return {
        [this](const std::string& label, const fs::path& p) -> std::expected<void, std::string> {
          calls.push_back(label + " " + p.string());
          return {};
        },
        [this](const fs::path& p) -> std::expected<std::string, std::string> {
          calls.push_back("new " + p.string());
          return std::unexpected("not a pdf");
        }};
  }
};

TEST(OpenPdfDialog, FixedSettingsAndTheAnswerGoesToItsTarget) {
  testing::FakeHost host{host::AppBuilder{}};
  Opened opened;
  show_open_pdf_dialog(host, "editor-3", opened.actions());
  // The dialog only appears in host.dialogs() after the queued work runs.
  host.run_pending();
  ASSERT_EQ(host.dialogs().size(), 1U);
  EXPECT_EQ(host.dialogs().front().file.title, "Apri un documento PDF");
  ASSERT_EQ(host.dialogs().front().file.filters.size(), 1U);
  EXPECT_EQ(host.dialogs().front().file.filters[0].name, "Documenti PDF");
  host.answer_paths(std::vector<fs::path>{"/tmp/a.pdf"});
  host.run_pending();
  EXPECT_EQ(opened.calls, std::vector<std::string>{"editor-3 /tmp/a.pdf"});

  // No target: a new window; its failure is logged with the menu tag.
  show_open_pdf_dialog(host, std::nullopt, opened.actions());
  host.run_pending();
  ::testing::internal::CaptureStderr();
  host.answer_paths(std::vector<fs::path>{"/tmp/b.txt"});
  host.run_pending();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ornel-desktop] voce di menu file.openLocal: not a pdf\n");
  EXPECT_EQ(opened.calls.back(), "new /tmp/b.txt");

  // Cancelled: nothing.
  show_open_pdf_dialog(host, "editor-3", opened.actions());
  host.run_pending();
  host.answer_paths(std::nullopt);
  host.run_pending();
  // Still the two earlier calls: the cancel added nothing.
  EXPECT_EQ(opened.calls.size(), 2U);
}

}  // namespace
}  // namespace ornel
