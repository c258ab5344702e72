/*
 * Checks the editor-address helpers: which environment value selects the development editor, how
 * editor URLs and an override origin are built, the user-agent string, and the release channel
 * taken from a package name.
 */
#include "shell/editor_address.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

TEST(EditorAddress, DevelopmentSelection) {
  struct Case {
    std::optional<std::string> value;
    bool dev;
  };
  // Surrounding whitespace is trimmed and case is ignored, so " Development\t" and "DEV" select
  // development, as does "sviluppo"; a longer or different word, an empty or unset value, or a
  // value with a non-text byte does not.
  const Case cases[] = {{" Development\t", true}, {"DEV", true},     {"sviluppo", true},
                        {"develop", false},       {"staging", false}, {"", false},
                        {std::nullopt, false},    {"\xFF" "dev", false}};
  for (const auto& c : cases) EXPECT_EQ(selects_development_editor(c.value), c.dev) << c.value.value_or("<unset>");
}

TEST(EditorAddress, UrlsAndOverride) {
  const EditorHosts hosts{"pdf.example", "dev.example", "/editor", "shell=ornel-desktop&v=110"};
  // With no override both origins are https on their configured hosts, and the URL is the chosen
  // origin followed by the path and the query.
  const auto plain = editor_origins_from(hosts, std::nullopt);
  EXPECT_EQ(editor_url_for(hosts, plain, false), "https://pdf.example/editor?shell=ornel-desktop&v=110");
  EXPECT_EQ(editor_url_for(hosts, plain, true), "https://dev.example/editor?shell=ornel-desktop&v=110");

  const auto local = editor_origins_from(hosts, std::string("http://127.0.0.1:8123"));
  EXPECT_EQ(local.development, "http://127.0.0.1:8123");
  EXPECT_EQ(local.production, "https://pdf.example");
  // Each refused override leaves the development origin at its https default and writes a note
  // with the shell prefix to stderr. The refused forms include a loopback name instead of the
  // address, another address, port 80 with a path, a file URL, and a host that only begins with
  // the loopback address.
  for (const char* refused : {"http://localhost:8123", "http://10.0.0.1:80", "http://127.0.0.1:80/x",
                              "file:///tmp", "http://127.0.0.1.evil.example/"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(editor_origins_from(hosts, std::string(refused)).development, "https://dev.example") << refused;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[ornel-desktop] "), std::string::npos);
  }
}

TEST(EditorAddress, UserAgent) {
  EXPECT_EQ(build_user_agent("131.0.2903.70", ReleaseChannel::Dev),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/131.0.2903.70 Safari/537.36 Edg/131.0.2903.70 OrnelDesktop/1.1.55 (Windows; x64; dev)");
  EXPECT_NE(build_user_agent("", ReleaseChannel::Store).find("Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0 "),
            std::string::npos);
  // In this test build user_agent() carries the dev channel suffix.
  EXPECT_TRUE(user_agent().ends_with("OrnelDesktop/1.1.55 (Windows; x64; dev)"));
}

TEST(EditorAddress, Channel) {
  // No package name gives Dev. A publisher part after "__" that matches the given id, ignoring
  // case, gives Store. A different or shorter publisher part gives Sideload.
  EXPECT_EQ(package_channel(std::nullopt, "0rnelpdfst0re"), ReleaseChannel::Dev);
  EXPECT_EQ(package_channel(std::string("Ornel.PDF_1.1.55.0_x64__0RNELPDFST0RE"), "0rnelpdfst0re"),
            ReleaseChannel::Store);
  EXPECT_EQ(package_channel(std::string("Ornel.PDF_1.1.55.0_x64__othersigner01"), "0rnelpdfst0re"),
            ReleaseChannel::Sideload);
  EXPECT_EQ(package_channel(std::string("Ornel.PDF_1.1.55.0_x64__short"), "0rnelpdfst0re"),
            ReleaseChannel::Sideload);
}

}  // namespace
}  // namespace ornel
