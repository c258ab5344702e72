/*
 * Checks how a command line is turned into exactly one desktop action, how relative paths from a
 * later start are resolved against that start's own folder, and how lists from later starts are
 * queued. `Recorder` stands in for the real actions and logs each call as a string, so every case
 * can be compared against the single call it should produce. The queue tests drive
 * `SecondInstanceQueue` through a hand-run `Loop`. Each scheduled turn runs only when the test
 * pops it, so the test can see exactly how many lists each turn handles.
 */
#include <gtest/gtest.h>

#include <deque>

#include "shell/command_line.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;

// The production and development editor hosts, passed to `handle_command_line` so it can tell
// which links are editor links.
constexpr std::string_view kProd = "pdf.ornel.it";
constexpr std::string_view kDev = "pdf-dev.ornel.it";

// Records which action ran, with what.
struct Recorder {
  std::vector<std::string> calls;
  // The braced list fills `CommandLineActions` in member order: about, online, show editor, print,
  // then open window. The open action returns a fixed window label, so that action counts as a
  // success.
  CommandLineActions actions() {
    return {
        [this]() -> std::expected<void, std::string> {
          calls.push_back("about");
          return {};
        },
        [this]() -> std::expected<void, std::string> {
          calls.push_back("online");
          return {};
        },
        [this]() -> std::expected<void, std::string> {
          calls.push_back("show");
          return {};
        },
        [this](const fs::path& p) { calls.push_back("print " + p.filename().string()); },
        [this](const std::optional<fs::path>& p) -> std::expected<std::string, std::string> {
          calls.push_back("open " + (p ? p->filename().string() : std::string("-")));
          return "editor-0";
        },
    };
  }
};

// Each case must produce exactly one recorded call, and earlier rules win over later ones.
TEST(CommandLine, FirstRuleThatAppliesWins) {
  testing::TempDir dir;
  const std::string pdf = dir.write("b.pdf", "%PDF").string();
  const std::string c_pdf = dir.write("c.pdf", "%PDF").string();
  const std::string txt = dir.write("a.txt", "x").string();
  const std::string missing = (dir / "missing.pdf").string();
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Traced expectations: `--ABOUT` matches regardless of letter case and beats a PDF; `--online`
  // wins even after a file; an editor URL with a query, or the `ornel-pdf:` scheme, shows the
  // editor; a URL with a different port is not an editor link, so the PDF opens; an unknown flag,
  // a missing file and a `.txt` are skipped, and only the first PDF, b.pdf, is opened; `--print`
  // without a PDF falls back to an empty editor.
  const Case cases[] = {
      {{"prog", "--ABOUT", pdf}, "about"},
      {{"prog", pdf, "--online"}, "online"},
      {{"prog", "https://pdf.ornel.it/editor/?x=1", pdf}, "show"},
      {{"prog", "ornel-pdf:/editor"}, "show"},
      {{"prog", "https://pdf.ornel.it:8443/editor", pdf}, "open b.pdf"},
      {{"prog", "-x", missing, txt, pdf, c_pdf}, "open b.pdf"},
      {{"prog", "--print", pdf}, "print b.pdf"},
      {{"prog", "--print", txt}, "open -"},
      {{"prog"}, "open -"},
  };
  for (const Case& one : cases) {
    Recorder rec;
    EXPECT_TRUE(handle_command_line(one.args, kProd, kDev, rec.actions()));
    // Streams the last argument so a failing case can be identified.
    EXPECT_EQ(rec.calls, std::vector<std::string>{one.expected}) << one.args.back();
  }
}

// The error string of the open action becomes the error of `handle_command_line` itself.
TEST(CommandLine, ErrorsOfTheActionAreTheResult) {
  Recorder rec;
  auto actions = rec.actions();
  actions.open_editor_window =
      [](const std::optional<fs::path>&) -> std::expected<std::string, std::string> {
    return std::unexpected("url avvio");
  };
  const std::vector<std::string> args{"prog"};
  EXPECT_EQ(handle_command_line(args, kProd, kDev, actions).error(), "url avvio");
}

TEST(CommandLine, RelativePathsOfASecondStartAreItsOwn) {
  testing::TempDir dir;
  dir.write("doc.pdf", "%PDF");
  // Only the relative `doc.pdf`, which exists in `dir`, becomes absolute. The flag, the URL, the
  // missing `nowhere.pdf` and the absolute path come back unchanged.
  const auto resolved = resolve_against(
      std::vector<std::string>{"prog", "doc.pdf", "--print", "https://pdf.ornel.it/editor",
                               "nowhere.pdf", "/abs.pdf"},
      dir.path());
  EXPECT_EQ(resolved,
            (std::vector<std::string>{"prog", (dir / "doc.pdf").string(), "--print",
                                      "https://pdf.ornel.it/editor", "nowhere.pdf", "/abs.pdf"}));
}

// A main loop of our own: scheduled turns run when the test says so.
struct Loop {
  // Turns that have been posted but not yet run, in posting order.
  std::deque<std::function<void()>> turns;
  // When set, the test's scheduler refuses to post a turn, as a failing main loop would.
  bool refuse = false;
};

TEST(SecondInstance, OneListPerTurnInArrivalOrder) {
  Loop loop;
  std::vector<std::string> handled;
  // The scheduler's lambda needs the queue before the queue exists, so it reaches it through this
  // pointer, which is set right after construction.
  SecondInstanceQueue* self = nullptr;
  SecondInstanceQueue queue(
      [&] {
        loop.turns.push_back([&] { self->drain_one(); });
        return true;
      },
      [&](const std::vector<std::string>& args) -> std::expected<void, std::string> {
        handled.push_back(args.at(1));
        if (args.at(1) == "bad") return std::unexpected("no");
        return {};
      });
  self = &queue;
  queue.push({"p", "a"});
  queue.push({"p", "bad"});
  queue.push({"p", "c"});
  // Three pushes before any turn has run still post only one turn, because the queue is already
  // draining.
  EXPECT_EQ(loop.turns.size(), 1U);  // one turn scheduled at a time
  std::size_t turns = 0;
  while (!loop.turns.empty()) {
    auto turn = std::move(loop.turns.front());
    loop.turns.pop_front();
    turn();
    ++turns;
    // The first turn handles one list only, so the handler is called once per turn.
    if (turns == 1) {
      EXPECT_EQ(handled.size(), 1U);
    }
  }
  // The error returned for "bad" does not stop the queue: "c" is still handled after it, in
  // arrival order.
  EXPECT_EQ(handled, (std::vector<std::string>{"a", "bad", "c"}));
  EXPECT_FALSE(queue.draining());
  // Once the queue is empty and no longer draining, a new push must post a fresh turn.
  queue.push({"p", "d"});  // another start schedules again
  ASSERT_EQ(loop.turns.size(), 1U);
  loop.turns.front()();
  EXPECT_EQ(handled.back(), "d");
}

// When posting fails, the queue does not count itself as draining and keeps the list. The next
// successful push then drains both lists in order.
TEST(SecondInstance, AFailedPostLeavesTheListForTheNextStart) {
  Loop loop;
  loop.refuse = true;
  std::vector<std::string> handled;
  SecondInstanceQueue* self = nullptr;
  SecondInstanceQueue queue(
      [&] {
        if (loop.refuse) return false;
        loop.turns.push_back([&] { self->drain_one(); });
        return true;
      },
      [&](const std::vector<std::string>& args) -> std::expected<void, std::string> {
        handled.push_back(args.at(1));
        return {};
      });
  self = &queue;
  queue.push({"p", "a"});
  EXPECT_FALSE(queue.draining());
  loop.refuse = false;
  queue.push({"p", "b"});
  while (!loop.turns.empty()) {
    auto turn = std::move(loop.turns.front());
    loop.turns.pop_front();
    turn();
  }
  EXPECT_EQ(handled, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace ornel
