// The console's reads of a trace that grows, is rotated and is cleared between reads: never
// a record twice, never half a line, and a new trace shown from its start.
#include "mcp/console_reader.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using testing::TempDir;

std::string line(int n, std::size_t pad = 0) {
  return Json{{"kind", "request"}, {"n", n}, {"pad", std::string(pad, 'x')}}.dump() + "\n";
}

void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

std::vector<int> numbers(const ConsolePage& page) {
  std::vector<int> out;
  for (const Json& e : page.entries) out.push_back(e.at("n").get<int>());
  return out;
}

TEST(ConsoleReader, GrowsRotatesAndIsClearedBetweenReads) {
  TempDir dir;
  const fs::path trace = dir / "trace.jsonl";
  // Missing trace.
  ConsolePage page = read_console(dir.path(), 0);
  EXPECT_TRUE(page.entries.empty());
  EXPECT_EQ(page.next, 0u);
  EXPECT_FALSE(page.reset);

  // Two records and half of a third, a damaged line between them.
  append(trace, line(1) + "not json\n" + line(2));
  const std::string third = line(3);
  append(trace, third.substr(0, 5));
  page = read_console(dir.path(), 0);
  EXPECT_EQ(numbers(page), (std::vector<int>{1, 2}));
  EXPECT_FALSE(page.reset);
  const std::uint64_t after_two = page.next;
  EXPECT_EQ(after_two, fs::file_size(trace) - 5);

  // The rest of the third arrives.
  append(trace, third.substr(5));
  page = read_console(dir.path(), after_two);
  EXPECT_EQ(numbers(page), (std::vector<int>{3}));
  std::uint64_t next = page.next;
  EXPECT_EQ(read_console(dir.path(), next).entries.size(), 0u);

  // Rotated to a small new file: a reset, then the new file from its start.
  fs::rename(trace, dir / "trace.1.jsonl");
  append(trace, line(10));
  page = read_console(dir.path(), next);
  EXPECT_TRUE(page.reset);
  EXPECT_TRUE(page.entries.empty());
  EXPECT_EQ(page.next, 0u);
  page = read_console(dir.path(), page.next);
  EXPECT_EQ(numbers(page), (std::vector<int>{10}));
  next = page.next;

  // Replaced by a longer trace while the console was away: the saved offset now falls in
  // the middle of a line, which must not be read as a record of a mixed file.
  fs::remove(trace);
  append(trace, line(20, 40) + line(21));
  page = read_console(dir.path(), next);
  EXPECT_TRUE(page.reset);
  EXPECT_TRUE(page.entries.empty());
  page = read_console(dir.path(), 0);
  EXPECT_EQ(numbers(page), (std::vector<int>{20, 21}));
  next = page.next;

  // Cleared: a reset; the cleared file exists empty and the previous trace is gone.
  ASSERT_TRUE(clear_console(dir.path()));
  EXPECT_TRUE(fs::exists(trace));
  EXPECT_EQ(fs::file_size(trace), 0u);
  EXPECT_FALSE(fs::exists(dir / "trace.1.jsonl"));
  page = read_console(dir.path(), next);
  EXPECT_TRUE(page.reset);
  EXPECT_EQ(page.next, 0u);
  append(trace, line(30));
  EXPECT_EQ(numbers(read_console(dir.path(), 0)), (std::vector<int>{30}));
}

TEST(ConsoleReader, AFirstReadOfALargeTraceTakesItsLastTwoMebibytes) {
  TempDir dir;
  const fs::path trace = dir / "trace.jsonl";
  std::string text;
  int n = 0;
  while (text.size() < 5 * 1024 * 1024) text += line(n++, 1000);
  append(trace, text);
  const std::uint64_t length = text.size();
  const std::uint64_t window_start = length - kConsoleWindowBytes;
  const std::size_t first = text.find('\n', window_start) + 1;
  const int expected_first = Json::parse(text.substr(first, text.find('\n', first) - first)).at("n").get<int>();

  ConsolePage page = read_console(dir.path(), 0);
  ASSERT_FALSE(page.entries.empty());
  EXPECT_FALSE(page.reset);
  EXPECT_EQ(page.entries.front().at("n").get<int>(), expected_first);
  EXPECT_EQ(page.entries.back().at("n").get<int>(), n - 1);
  EXPECT_EQ(page.next, length);

  // A continuing read far behind is not limited to the window.
  page = read_console(dir.path(), line(0, 1000).size());
  EXPECT_EQ(page.entries.size(), static_cast<std::size_t>(n - 1));

  // After a rotation to a large file the window applies again, with a reset.
  page = read_console(dir.path(), length + 10);
  EXPECT_TRUE(page.reset);
  EXPECT_EQ(page.entries.front().at("n").get<int>(), expected_first);
}

TEST(ConsoleReader, WithoutADataFolder) {
  EXPECT_TRUE(read_console(std::nullopt, 7).reset);
  EXPECT_FALSE(read_console(std::nullopt, 0).reset);
  EXPECT_EQ(clear_console(std::nullopt).error(), "cartella dati non disponibile");
  TempDir dir;
  EXPECT_TRUE(clear_console(dir.path()));  // nothing to clear
  EXPECT_EQ(console_page_json(ConsolePage{}).dump(), R"({"entries":[],"next":0,"reset":false})");
}

}  // namespace
}  // namespace ornel::mcp
