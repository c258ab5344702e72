/*
 * Checks the small text helpers: the two HTML escapers, the strict base64 codec, trimming and line
 * picking, UTF-8 validation and repair, and the number parser that walks dotted version strings.
 * Several cases pin exact output or error texts.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/html.h"
#include "core/strings.h"

namespace ornel {
namespace {

TEST(Html, BothEscapings) {
  const std::string text = "a & b < c > d\"' &lt;";
  // Both escape the ampersand of an existing entity again; only escape_html also escapes the
  // single quote.
  EXPECT_EQ(escape_html(text), "a &amp; b &lt; c &gt; d&quot;&#39; &amp;lt;");
  EXPECT_EQ(html_escape(text), "a &amp; b &lt; c &gt; d&quot;' &amp;lt;");
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 64; ++n) {
    const std::string encoded = base64_encode(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    EXPECT_EQ(base64_decoded_size(encoded), bytes.size());
    // n * 37 cast to char spreads the byte values and wraps past 127, so the round trip covers
    // high bytes and every padding length.
    bytes.push_back(static_cast<char>(n * 37));
  }
  EXPECT_EQ(base64_encode(std::string_view("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
}

TEST(Base64, StrictDecoderRefuses) {
  // Refused: lengths not a multiple of four, embedded whitespace or newline, padding before data,
  // padding whose leftover bits are set ("Zm9=", "Zh=="), and input that is only padding.
  for (const char* bad : {"Zm9", "Zm9v YmFy", "Zm=v", "Zm8", "Zm9=", "Zh==", "====", "Z===", "Zm9v\n"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  // The error names the byte value of '!' (33) and its zero-based index.
  EXPECT_EQ(base64_decode("Zm9!").error(), "Invalid symbol 33, offset 3.");
}

TEST(Strings, TrimAndLines) {
  // The multi-byte characters at both ends are stripped along with the CRLF, and input of only
  // spaces trims to empty.
  EXPECT_EQ(trim_unicode("\xC2\xA0 en\r\n\xE3\x80\x80"), "en");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(first_nonempty_line("\r\n  \n  hello \r\nnext"), "hello");
  EXPECT_EQ(first_nonempty_line(" \n\t\n"), std::nullopt);
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
}

TEST(Strings, VersionParts) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;  // "!" marks an error
  };
  // A leading '+' is accepted. The largest 64-bit value parses and one more overflows. An empty
  // part is an error that the walk continues past.
  const Case cases[] = {
      {"1.2.+3", {"1", "2", "3"}},
      {"18446744073709551615", {"18446744073709551615"}},
      {"18446744073709551616", {"!"}},
      {"1..2", {"1", "!", "2"}},
      {"1.-2", {"1", "!"}},
      {"+", {"!"}},
      {"1.2a", {"1", "!"}},
  };
  for (const auto& c : cases) {
    VersionParts parts(c.text);
    std::vector<std::string> got;
    // parse_next_uint yields nothing at the end, an empty inner value on a bad part, and otherwise
    // the number. The loop stops on an error once the expected count is reached, so a parser that
    // keeps reporting errors cannot spin forever.
    while (auto p = parse_next_uint(parts)) {
      got.push_back(*p ? std::to_string(**p) : "!");
      if (!*p && got.size() >= c.parts.size()) break;
    }
    EXPECT_EQ(got, c.parts) << c.text;
  }
}

}  // namespace
}  // namespace ornel
