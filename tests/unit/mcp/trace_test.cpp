// The trace file: redaction, masking, record shape, private modes and rotation.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/trace.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;

// Builds a string made of unit repeated n times; a multi-byte unit keeps its whole bytes in each
// copy.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// The limit is 8,000 characters. A longer string keeps its first 8,000 and gets a suffix counting
// the dropped characters, so 8,001 characters becomes 8,000 plus "… [+1 caratteri]".
TEST(McpTrace, LongTextsAreCutByCharacters) {
  EXPECT_EQ(redact_for_trace(repeat("a", 8000)), repeat("a", 8000));
  EXPECT_EQ(redact_for_trace(repeat("a", 8001)), repeat("a", 8000) + "\u2026 [+1 caratteri]");
  // Two-byte characters: cut after 16,000 bytes, on a character boundary.
  EXPECT_EQ(redact_for_trace(repeat("\u00e8", 8001)),
            repeat("\u00e8", 8000) + "\u2026 [+1 caratteri]");
  EXPECT_EQ(redact_for_trace(repeat("\u00e8", 8000)), repeat("\u00e8", 8000));
  // Strings inside an array are cut one by one, here 8,003 down to 8,000 with "+3". The number and
  // the null pass unchanged.
  EXPECT_EQ(redact_for_trace(Json::array({repeat("b", 8003), 5, nullptr})),
            Json::array({repeat("b", 8000) + "\u2026 [+3 caratteri]", 5, nullptr}));
}

// An image's string data is replaced by a size label. 40,000 base64 characters decode to 30,000
// bytes, and 30,000 / 1,024 rounds down to 29, which matches "<29 KB>".
TEST(McpTrace, ImageDataBecomesItsSize) {
  const Json content =
      Json::array({{{"type", "image"}, {"data", repeat("A", 40000)}, {"mimeType", "image/png"}},
                   {{"type", "text"}, {"text", "hi"}, {"data", "kept"}},
                   {{"type", "image"}, {"data", 12}}});
  const Json redacted = redact_for_trace(content);
  EXPECT_EQ(redacted[0], (Json{{"type", "image"}, {"data", "<29 KB>"}, {"mimeType", "image/png"}}));
  // Only image items are rewritten: a text item keeps its "data", and an image whose data is not a
  // string stays as it was.
  EXPECT_EQ(redacted[1], content[1]);
  EXPECT_EQ(redacted[2], content[2]);
}

// Keys such as password, owner_Password, accessToken and secret are masked inside nested objects
// and arrays. The value becomes "***" whatever its type, so the number 1 is masked too, while
// path, n and input are kept.
TEST(McpTrace, SecretsAreMaskedAtAnyDepth) {
  const Json args = Json::parse(R"({"path":"/a.pdf","password":"p","owner_Password":"q",
      "nested":{"accessToken":"t","pages":[{"secret":1,"n":2}]},"input":"x"})");
  EXPECT_EQ(mask_secrets(args),
            Json::parse(R"({"path":"/a.pdf","password":"***","owner_Password":"***",
      "nested":{"accessToken":"***","pages":[{"secret":"***","n":2}]},"input":"x"})"));
}

// Appends the first n characters of a UTF-8 string to out. Three characters here take 2 + 3 + 4
// bytes, and "z" is left out. A string shorter than n is appended whole.
TEST(McpTrace, PrefixCharsNeverSplitsACharacter) {
  std::string out = "x";
  prefix_chars(out, "\u00e8\u20ac\U0001F600z", 3);
  EXPECT_EQ(out, "x\u00e8\u20ac\U0001F600");
  out.clear();
  prefix_chars(out, "ab", 10);
  EXPECT_EQ(out, "ab");
}

// Each record is one compact JSON line with sorted keys. The payload's keys are merged with kind,
// session and a millisecond timestamp ts.
TEST(McpTrace, RecordsAreSortedCompactLinesInPrivateFiles) {
  TempDir dir;
  const TraceLog trace{"123", dir.path() / "data" / "mcp"};
  write_trace(trace, "request",
              Json{{"id", 1}, {"tool", "pdf_info"}, {"args", {{"b", 1}, {"a", 2}}}});
  // A payload that is not an object is dropped, so the record keeps only kind, session and ts.
  write_trace(trace, "weird", Json::array({1}));
  const std::string text = TempDir::read(dir.path() / "data" / "mcp" / "trace.jsonl");
  const auto nl = text.find('\n');
  const std::string first = text.substr(0, nl);
  EXPECT_TRUE(first.starts_with(
      R"({"args":{"a":2,"b":1},"id":1,"kind":"request","session":"123","tool":"pdf_info","ts":)"))
      << first;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const Json second = Json::parse(text.substr(nl + 1));
  EXPECT_EQ(second.size(), 3U);  // a payload that is not an object is dropped
  EXPECT_GT(second["ts"].get<std::int64_t>(), 1'600'000'000'000);

  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "data" / "mcp").c_str(), &st), 0);
  // The folder is created with mode 0700 and the file with mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat((dir.path() / "data" / "mcp" / "trace.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(McpTrace, WithoutAFolderNothingIsWritten) {
  TempDir dir;
  // A TraceLog without a folder makes write_trace do nothing, so the temporary directory stays
  // empty.
  write_trace(TraceLog{"1", std::nullopt}, "list", Json::object());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Fills path with n bytes of 'x', replacing any earlier content.
void write_bytes(const fs::path& path, std::size_t n) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(n, 'x');
}

// Rotation happens only when the file is larger than 4,194,304 bytes (4 MiB). A file of exactly
// that size gets the new record appended, and the old trace.1.jsonl is kept.
TEST(McpTrace, AFileOverFourMebibytesIsRotatedBeforeTheAppend) {
  TempDir dir;
  const fs::path folder = dir.path() / "mcp";
  fs::create_directories(folder);
  write_bytes(folder / "trace.1.jsonl", 10);
  write_bytes(folder / "trace.jsonl", 4'194'304);
  const TraceLog trace{"1", folder};
  write_trace(trace, "list", Json::object());
  EXPECT_EQ(fs::file_size(folder / "trace.1.jsonl"), 10U);  // exactly 4 MiB stays
  EXPECT_GT(fs::file_size(folder / "trace.jsonl"), 4'194'304U);

  // One byte over the limit, the file moves to trace.1.jsonl and replaces the 10-byte history
  // there.
  write_bytes(folder / "trace.jsonl", 4'194'305);
  write_trace(trace, "list", Json::object());
  EXPECT_EQ(fs::file_size(folder / "trace.1.jsonl"), 4'194'305U);
  const std::string fresh = TempDir::read(folder / "trace.jsonl");
  // The new trace.jsonl holds only the record just written.
  EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 1);
}

// The file stays open between records: what others do to it by name is followed.
TEST(McpTrace, TheOpenFileFollowsChangesMadeUnderItsName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::uintmax_t previous_size;  // of trace.1.jsonl afterwards, 0: none
  };
  const Case cases[] = {
      {"removed", [](const fs::path& f) { fs::remove(f / "trace.jsonl"); }, 0},
      {"emptied by the console", [](const fs::path& f) { fs::resize_file(f / "trace.jsonl", 0); },
       0},
      {"rotated by another process",
       [](const fs::path& f) {
         // Growing the file past the limit before renaming it makes it look like the result of a
         // rotation done elsewhere. That renamed file must survive as the history.
         fs::resize_file(f / "trace.jsonl", 4'194'305);
         fs::rename(f / "trace.jsonl", f / "trace.1.jsonl");
       },
       4'194'305},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir.path() / "mcp";
    const TraceLog trace{"1", folder};
    write_trace(trace, "list", Json{{"n", 1}});
    c.change(folder);
    write_trace(trace, "list", Json{{"n", 2}});
    const std::string text = TempDir::read(folder / "trace.jsonl");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name;
    EXPECT_EQ(Json::parse(text)["n"], 2) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat((folder / "trace.jsonl").c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0600U) << c.name;
    std::error_code ec;
    // With an error_code, file_size returns static_cast<uintmax_t>(-1) for a missing file, and
    // that is the expected value when no history should exist.
    EXPECT_EQ(fs::file_size(folder / "trace.1.jsonl", ec), c.previous_size ? c.previous_size
                                                                           : static_cast<std::uintmax_t>(-1))
        << c.name;
  }
}

// Eight threads write at once while trace.jsonl is over the limit. Twenty rounds give the race
// more chances to appear.
TEST(McpTrace, ConcurrentRotationsKeepTheOlderHistory) {
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    const fs::path folder = dir.path() / "mcp";
    fs::create_directories(folder);
    write_bytes(folder / "trace.jsonl", 4'194'400);
    const TraceLog trace{"1", folder};
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
      writers.emplace_back([&trace, i] { write_trace(trace, "list", Json{{"n", i}}); });
    }
    for (auto& t : writers) t.join();
    // The big history was rotated once and never pushed out by a second rotation.
    EXPECT_EQ(fs::file_size(folder / "trace.1.jsonl"), 4'194'400U);
    const std::string fresh = TempDir::read(folder / "trace.jsonl");
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 8);
  }
}

}  // namespace
}  // namespace ornel::mcp
