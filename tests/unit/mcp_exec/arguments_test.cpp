// The argument readers, the page-range syntax and the reply readers.
#include <gtest/gtest.h>

#include "mcp/exec/arguments.h"

namespace ornel::mcp {
namespace {

// required_str returns the string exactly as given, surrounding spaces included. It refuses a
// blank string (the U+3000 ideographic space counts as blank), a non-string, an absent key and an
// empty string, all with the same message.
TEST(ExecArguments, TextReadersKeepTheTextAsGiven) {
  const Json args = Json::parse(
      R"({"path": " /a b.pdf ", "blank": " \t\u3000", "n": 3, "empty": "", "flag": true,
          "sflag": "true", "pw": "", "npw": 5})");
  EXPECT_EQ(required_str(args, "path"), " /a b.pdf ");
  for (const char* key : {"blank", "n", "absent", "empty"}) {
    EXPECT_EQ(required_str(args, key).error(), "Missing argument \"" + std::string(key) + "\".")
        << key;
  }
  // arg_str, unlike required_str, accepts the empty string, but a non-string still reads as
  // absent.
  EXPECT_EQ(arg_str(args, "empty"), "");
  EXPECT_EQ(arg_str(args, "n"), std::nullopt);
  // flag_arg accepts only a JSON boolean, so the string "true" does not give true. An absent key
  // gives the default.
  EXPECT_TRUE(flag_arg(args, "flag", false));
  EXPECT_FALSE(flag_arg(args, "sflag", false));
  EXPECT_TRUE(flag_arg(args, "absent", true));
  // password_arg keeps an empty string as a string password and turns a non-string or a missing
  // key into JSON null.
  EXPECT_EQ(password_arg(Json{{"password", ""}}), Json(""));
  EXPECT_EQ(password_arg(Json{{"password", 5}}), Json());
  EXPECT_EQ(password_arg(Json::object()), Json());
  // Arguments that are not an object read as if every key were missing.
  EXPECT_EQ(required_str(Json::array(), "path").error(), "Missing argument \"path\".");
}

// Only positive JSON integers that fit in 64 bits pass. "2.0" and "1e2" are refused although
// integral, and one past the 64-bit maximum is refused, as are strings, booleans and null.
TEST(ExecArguments, PageNumbers) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> page;
  } cases[] = {
      {"3", 3},
      {"18446744073709551615", 18446744073709551615ull},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"2.0", std::nullopt},
      {"1e2", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"\"3\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto page = page_number_arg(Json{{"page", Json::parse(c.json)}}, "page");
    if (c.page) {
      EXPECT_EQ(page, *c.page) << c.json;
    } else {
      EXPECT_EQ(page.error(), "\"page\" must be a page number, 1-based.") << c.json;
    }
  }
  // An absent key gives the same error, naming the key asked for.
  EXPECT_EQ(page_number_arg(Json::object(), "to").error(),
            "\"to\" must be a page number, 1-based.");
}

// Each item becomes a [from, to] pair: a single page n becomes [n, n], and an open end "8-" gets a
// null upper bound. Spaces around numbers and dashes and a leading '+' are accepted. Overlapping
// items stay separate, in their given order. 4294967295 is the largest page accepted; one more is
// refused below.
TEST(ExecArguments, PageRangesAccepted) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"1-3,5,8-", "[[1,3],[5,5],[8,null]]"},
      {" 2 - 4 , 7- ", "[[2,4],[7,null]]"},
      {"+2", "[[2,2]]"},
      {"5-5", "[[5,5]]"},
      {"1-3,2", "[[1,3],[2,2]]"},
      {"4294967295", "[[4294967295,4294967295]]"},
  };
  for (const Case& c : cases) {
    const auto pages = pages_arg(std::string(c.text));
    ASSERT_TRUE(pages) << c.text << ": " << pages.error();
    EXPECT_EQ(dump_compact(*pages), c.json) << c.text;
  }
  // No pages argument gives JSON null, which the empty-range message below equates with every
  // page.
  EXPECT_EQ(pages_arg(std::nullopt), Json());
}

// Blank text gets the "empty" message. A bad item reports both the whole text and that item, so a
// trailing comma shows up as an empty item. A backward range reports only the offending item, e.g.
// "9-4" out of "1-2, 9-4".
TEST(ExecArguments, PageRangesRefused) {
  const std::string empty =
      "empty page range: omit `pages` to use every page, or write e.g. \"1-3,5,8-\"";
  const auto invalid = [](const char* all, const char* item) {
    return "invalid page range \"" + std::string(all) + "\": \"" + item +
           "\" is not valid. Pages are 1-based, e.g. \"1-3,5,8-\"";
  };
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {" ", empty},
      {"", empty},
      {"1,", invalid("1,", "")},
      {"0", invalid("0", "0")},
      {"-3", invalid("-3", "-3")},
      {"a", invalid("a", "a")},
      {"1-2-3", invalid("1-2-3", "1-2-3")},
      {"4294967296", invalid("4294967296", "4294967296")},
      {"+", invalid("+", "+")},
      {"1 2", invalid("1 2", "1 2")},
      {"3-1", "invalid page range \"3-1\": \"3-1\" goes backwards"},
      {"1-2, 9-4", "invalid page range \"1-2, 9-4\": \"9-4\" goes backwards"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_page_ranges(c.text).error(), c.error) << c.text;
  }
}

// An absent or non-string language falls back to "ita". Otherwise the text must be listed codes
// joined by single '+' signs, so uppercase codes, a trailing or leading '+', spaces and an empty
// string are refused.
TEST(ExecArguments, OcrLanguages) {
  EXPECT_EQ(ocr_language_arg(Json::object()), "ita");
  EXPECT_EQ(ocr_language_arg(Json{{"language", "ita+eng"}}), "ita+eng");
  EXPECT_EQ(ocr_language_arg(Json{{"language", 4}}), "ita");
  for (const char* language : {"ITA", "ita+", "ita eng", "", "+por"}) {
    EXPECT_EQ(ocr_language_arg(Json{{"language", language}}).error(),
              "Unknown OCR language \"" + std::string(language) +
                  "\": use ita, eng, deu, fra, spa, por joined by +.")
        << language;
  }
}

// page_list takes bare numbers and objects with a numeric "page", dropping strings, negatives,
// fractions and string pages. A non-array reply gives an empty list.
TEST(ExecArguments, ReplyReaders) {
  // Pages above 32 bits keep their value.
  EXPECT_EQ(page_list(Json::parse(R"([2, {"page": 5}, "x", -1, 1.5, {"page": "3"}, 4294967297])")),
            (std::vector<std::uint64_t>{2, 5, 4294967297ull}));
  EXPECT_TRUE(page_list(Json{{"page", 3}}).empty());

  // No pages gives empty text, and two pages read "a and b". Three or more are joined by commas,
  // with "and" before the last.
  struct Case {
    std::vector<std::uint64_t> pages;
    const char* text;
  } cases[] = {{{}, ""}, {{7}, "7"}, {{1, 4}, "1 and 4"}, {{1, 4, 9}, "1, 4 and 9"}};
  for (const Case& c : cases) EXPECT_EQ(page_list_text(c.pages), c.text);

  // A notice is returned untouched as long as it holds a non-blank character. A blank string, a
  // non-string or a reply that is not an object gives nullopt.
  EXPECT_EQ(reply_notice(Json{{"notice", " word "}}), " word ");
  EXPECT_EQ(reply_notice(Json{{"notice", "  "}}), std::nullopt);
  EXPECT_EQ(reply_notice(Json{{"notice", 3}}), std::nullopt);
  EXPECT_EQ(reply_notice(Json("notice")), std::nullopt);

  // Negative and fractional counts read as 0.
  EXPECT_EQ(count_value(Json(-1)), 0u);
  EXPECT_EQ(count_value(Json(2.5)), 0u);
  EXPECT_EQ(count_value(Json(7)), 7u);
  // A string item is returned raw. Anything else is compact JSON, with object keys in sorted order
  // ("a" before "b" even though "b" was given first).
  EXPECT_EQ(item_text(Json("a b")), "a b");
  EXPECT_EQ(item_text(Json{{"b", 1}, {"a", true}}), R"({"a":true,"b":1})");
}

}  // namespace
}  // namespace ornel::mcp
