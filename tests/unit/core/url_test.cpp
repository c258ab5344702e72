/*
 * Checks parse_url against the address forms the pages send. origin() lowercases the host, drops
 * the default port and any user info, and is "null" for non-web schemes; backslashes count as
 * slashes in web schemes. Inputs with no host, a space in the host, a port above 65535 or no
 * scheme are refused.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

TEST(Url, ParsesWhatThePagesSend) {
  struct Case {
    const char* text;
    const char* origin;   // nullptr: refused
    const char* path;
  };
  const Case cases[] = {
      {"https://Pdf.Ornel.IT/editor?shell=ornel-desktop&v=110#x", "https://pdf.ornel.it", "/editor"},
      {"https://pdf.ornel.it:443/", "https://pdf.ornel.it", "/"},
      {"http://127.0.0.1:8123/editor", "http://127.0.0.1:8123", "/editor"},
      {"http://localhost", "http://localhost", "/"},
      {"https://user:pw@host.example/a", "https://host.example", "/a"},
      {"https:\\\\host.example\\a\\b", "https://host.example", "/a/b"},
      {"ornel://localhost/avvio", "null", "/avvio"},
      {"about:blank", "null", "blank"},
      {"https://", nullptr, ""},
      {"https://ho st/", nullptr, ""},
      {"https://host:99999/", nullptr, ""},
      {"://x", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.text);
    if (c.origin == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->origin(), c.origin) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
  // The query is stored without its '?', and serialize puts the address back together unchanged.
  const auto u = parse_url("https://h.example/editor?shell=ornel-desktop&v=110");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->query, "shell=ornel-desktop&v=110");
  EXPECT_EQ(u->serialize(), "https://h.example/editor?shell=ornel-desktop&v=110");
}

}  // namespace
}  // namespace ornel
