/*
 * Checks openable_link, which trims the text and returns a link only for http, https, mailto and
 * tel, rewritten to normal form: lowercased host, escaped spaces and an added root path. File,
 * script, path, other-scheme, host-less and empty inputs yield nothing.
 */
#include "host/links.h"

#include <gtest/gtest.h>

namespace ornel::host {
namespace {

TEST(OpenableLinks, WebMailAndPhoneOnlyInTheirNormalForm) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" https://Example.com/a b ", "https://example.com/a%20b"},
      {"HTTP://example.com", "http://example.com/"},
      {"mailto:info@ornel.it", "mailto:info@ornel.it"},
      {"tel:+390212345", "tel:+390212345"},
      {"https:", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
      {"ftp://example.com/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(openable_link(text), expected) << text;
}

}  // namespace
}  // namespace ornel::host
