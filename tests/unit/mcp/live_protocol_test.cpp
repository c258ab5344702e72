/*
 * Checks the desktop live channel's wire format: the pipe name built from a user name, a line
 * reader that splits reads at line feeds and refuses non-UTF-8 lines, and JSON-line requests and
 * events. Request tables read each line and write it back, so accepted lines are compared in the
 * writer's normalized form and refused ones by the start of the error. Event tables only check
 * acceptance and error prefixes, with base64 outputs and nesting limits tested on their own.
 */
#include "mcp/live_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace ornel::mcp {
namespace {

TEST(LivePipeName, KeepsLettersDigitsDashAndUnderscore) {
  // The first name is used when it is non-null, even if empty; the second is a fallback for null
  // only. Bytes outside ASCII letters, digits, '-' and '_' are dropped, spaces and dots included.
  EXPECT_EQ(live_pipe_name_for("J\xC3\xA9r\xC3\xB4me Q.x_y-Z9", "other"), "ornel-desktop-mcp-JrmeQx_y-Z9");
  EXPECT_EQ(live_pipe_name_for(nullptr, "anna"), "ornel-desktop-mcp-anna");
  EXPECT_EQ(live_pipe_name_for("", "anna"), "ornel-desktop-mcp-");
  EXPECT_EQ(live_pipe_name_for(nullptr, nullptr), "ornel-desktop-mcp-");
}

TEST(LineReader, SplitsAtLineFeedsAcrossReads) {
  LineReader reader;
  reader.feed("{\"op\":");
  // next() gives no value until a full line is buffered; the inner value then holds the line or a
  // read error.
  EXPECT_FALSE(reader.next());
  reader.feed("\"current\"}\r\n{}\nrest");
  auto first = reader.next();
  ASSERT_TRUE(first && *first);
  // A trailing "\r" before the line feed is removed.
  EXPECT_EQ(**first, "{\"op\":\"current\"}");
  auto second = reader.next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, "{}");
  EXPECT_FALSE(reader.next());  // "rest" has no end yet
  reader.feed("\n\n");
  EXPECT_EQ(**reader.next(), "rest");
  EXPECT_EQ(**reader.next(), "");  // an empty line is a line; the record reader refuses it
}

TEST(LineReader, RefusesBytesThatAreNotUtf8) {
  LineReader reader;
  reader.feed("\"\xFF\"\n{}\n");
  auto bad = reader.next();
  ASSERT_TRUE(bad);
  // A non-UTF-8 line still counts as a line, but its inner value is an error.
  EXPECT_FALSE(*bad);
}

struct RequestCase {
  const char* line;
  const char* expect;  // the request written back, or the beginning of the error
  bool ok;
};

// Makes gtest print the input line when a case fails.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.line; }

class LiveRequestRead : public ::testing::TestWithParam<RequestCase> {};

TEST_P(LiveRequestRead, ReadsAsTheTableSays) {
  const RequestCase& c = GetParam();
  auto request = read_live_request(c.line);
  if (c.ok) {
    ASSERT_TRUE(request) << request.error();
    // Writing adds the final newline, so each expected text is compared with "\n" appended.
    auto written = write_live_request(*request);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, std::string(c.expect) + "\n");
  } else {
    ASSERT_FALSE(request) << c.line;
    EXPECT_TRUE(request.error().starts_with(c.expect)) << request.error();
  }
}

// Written requests drop unknown fields, fill absent optional fields with null or {}, and sort
// argument keys ("z","a" becomes "a","z"). Refused lines include a negative page, duplicate keys,
// text after the object, an empty line and a non-object.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveRequestRead,
    ::testing::Values(
        RequestCase{R"({"op":"current","extra":1})", R"({"op":"current"})", true},
        RequestCase{R"({"op":"Current"})", "unknown variant `Current`", false},
        RequestCase{R"({"path":"/a.pdf"})", "missing field `op`", false},
        RequestCase{R"({"op":"show","path":"/a.pdf"})", R"({"op":"show","path":"/a.pdf","page":null})", true},
        RequestCase{R"( {"op":"show","path":"/a.pdf","page":3} )", R"({"op":"show","path":"/a.pdf","page":3})", true},
        RequestCase{R"({"op":"show","path":"/a.pdf","page":-1})", "invalid type", false},
        RequestCase{R"({"op":"show","path":"/a.pdf","path":"/b.pdf"})", "duplicate field `path`", false},
        RequestCase{R"({"op":"export","window":"editor-2"})", R"({"op":"export","window":"editor-2"})", true},
        RequestCase{R"({"op":"export"})", "missing field `window`", false},
        RequestCase{R"({"op":"run","window":"editor-1","operation":"info"})", "missing field `args`", false},
        RequestCase{R"({"op":"run","window":"editor-1","operation":"info","args":null,"basedOn":null})",
                    R"({"op":"run","path":null,"window":"editor-1","operation":"info","args":null,"inputs":{},"basedOn":null})", true},
        RequestCase{R"({"op":"run","path":"/c.pdf","operation":"getText","args":{"z":1,"a":[1,2]},"inputs":{"in0":"/c.pdf"},"basedOn":{"p":1}})",
                    R"({"op":"run","path":"/c.pdf","window":null,"operation":"getText","args":{"a":[1,2],"z":1},"inputs":{"in0":"/c.pdf"},"basedOn":{"p":1}})", true},
        RequestCase{R"({"op":"run","operation":"x","args":1,"inputs":{"in0":3}})", "invalid type", false},
        RequestCase{R"({"op":"current"} x)", "", false},
        RequestCase{"", "", false},
        RequestCase{"[\"current\"]", "invalid type", false}));

TEST(LiveRequestRead, RefusesNestingDeeperThan128) {
  // Inside the top-level object, 128 arrays make 129 levels, one past the limit.
  std::string args(128, '[');
  args += std::string(128, ']');
  const std::string line = R"({"op":"run","window":"w","operation":"o","args":)" + args + "}";
  auto request = read_live_request(line);
  ASSERT_FALSE(request);
  EXPECT_NE(request.error().find("nesting"), std::string::npos) << request.error();
}

TEST(LiveRequestWrite, RefusesAPathThatIsNotUnicode) {
  // Writing refuses a path whose bytes are not UTF-8.
  auto written = write_live_request(LiveShow{fs::path("/tmp/\xFF.pdf"), std::nullopt});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
}

TEST(LiveEvents, WriteAsTheShapesOfTheChannel) {
  // Each event is a one-key object. Numbers are written as doubles, an absent message as null, and
  // strings are escaped.
  EXPECT_EQ(write_live_event(ProgressReport{2, 10, std::nullopt}),
            "{\"progress\":{\"done\":2.0,\"total\":10.0,\"message\":null}}\n");
  EXPECT_EQ(write_live_event(EditorError{"NO_DOCUMENT", "none \"here\"\n"}),
            "{\"failed\":{\"code\":\"NO_DOCUMENT\",\"message\":\"none \\\"here\\\"\\n\"}}\n");
  OutputFiles outputs{{"pdf", {'%', 'P', 'D', 'F'}}};
  // Result keys come out sorted and output bytes as base64.
  EXPECT_EQ(write_live_event(LiveDone{Json{{"b", 1}, {"a", "/x"}}, outputs}),
            "{\"done\":{\"result\":{\"a\":\"/x\",\"b\":1},\"outputs\":{\"pdf\":\"JVBERg==\"}}}\n");
}

struct EventCase {
  const char* line;
  const char* error;  // empty: valid
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.line; }

class LiveEventRead : public ::testing::TestWithParam<EventCase> {};

TEST_P(LiveEventRead, ReadsAsTheTableSays) {
  const EventCase& c = GetParam();
  auto event = read_live_event(c.line);
  if (std::string(c.error).empty()) {
    EXPECT_TRUE(event) << c.line << ": " << event.error().text;
  } else {
    ASSERT_FALSE(event) << c.line;
    // "*" accepts any error text.
    if (std::string(c.error) != "*") {
      EXPECT_TRUE(event.error().text.starts_with(c.error)) << event.error().text;
    }
  }
}

// An event with two top-level keys is refused, as are an empty line and trailing text.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveEventRead,
    ::testing::Values(EventCase{R"({"done":{"result":null}})", ""},
                      EventCase{R"({"done":{"outputs":{}}})", "missing field `result`"},
                      EventCase{R"({"done":{"result":1,"result":2}})", "duplicate field `result`"},
                      EventCase{R"({"progress":{"done":1}})", ""},
                      EventCase{R"({"progress":{"total":1}})", "missing field `done`"},
                      EventCase{R"({"failed":{"code":"X"}})", "missing field `message`"},
                      EventCase{R"({"finished":{}})", "unknown variant `finished`"},
                      EventCase{R"({"done":{"result":1},"failed":{}})", "expected an object"},
                      EventCase{"", "*"},
                      EventCase{R"({"done":{"result":1}} [])", "*"}));

TEST(LiveEventRead, DecodesOutputsAndRefusesUnpaddedBase64) {
  auto done = read_live_event(R"({"done":{"result":{"ok":true},"outputs":{"pdf":"JVBERg=="}}})");
  ASSERT_TRUE(done);
  const auto& d = std::get<LiveDone>(*done);
  EXPECT_EQ(d.result, (Json{{"ok", true}}));
  EXPECT_EQ(d.outputs.at("pdf"), (std::vector<std::uint8_t>{'%', 'P', 'D', 'F'}));
  auto none = read_live_event(R"({"done":{"result":null}})");
  // A done event without outputs gives an empty map.
  EXPECT_TRUE(std::get<LiveDone>(*none).outputs.empty());

  auto unpadded = read_live_event(R"({"done":{"result":1,"outputs":{"pdf":"JVBERg"}}})");
  ASSERT_FALSE(unpadded);
  // Base64 without its padding is refused and flagged as a bad output, not as a general read
  // error.
  EXPECT_TRUE(unpadded.error().bad_output);
}

}  // namespace
}  // namespace ornel::mcp
