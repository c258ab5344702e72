/*
 * Tests the pure update helpers with input tables: version parsing and ordering, release-file
 * parsing, the package-address allow list, local bundle file names, the cache-busting query, and
 * the request policy per mode. The last test sets environment variables to check how update mode
 * and the release address are chosen. Each table row carries its input and expected result, and
 * the loops print the row when it fails.
 */
#include "services/app_update.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

TEST(UpdateVersion, ParseAndOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  };
  const Case cases[] = {
      {"1.1.55", "1.1.55", 0},
      {"1.1.55.1", "1.1.55", 1},
      {"1.2", "1.1.55", 1},
      {"1.1.54.9", "1.1.55", -1},
      {"1.2", "1.2.0.0", 0},
      {" +1.2 ", "1.2", 0},
      {"18446744073709551615", "18446744073709551614", 1},
      {"2", "10", -1},
      {"1.10", "1.9", 1},
  };
  for (const auto& c : cases) {
    const auto a = parse_version(c.a);
    const auto b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    const auto order = *a <=> *b;
    // The ordering is reduced to -1, 0 or 1 so it can be compared with the table.
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.order) << c.a << " <=> " << c.b;
  }
  // Refused inputs: a letter prefix or suffix, five parts, an empty part, a leading or trailing
  // dot, a sign or space inside, a negative number, a bare sign, and 18446744073709551616, one
  // past the 64-bit maximum.
  for (const char* refused : {"v1.2", "1.2.3.4.5", "1..2", "", " ", "1.", ".1", "1.-2", "1. 2",
                              "-1", "1.2a", "18446744073709551616", "+", "1.+"}) {
    EXPECT_FALSE(parse_version(refused).has_value()) << '"' << refused << '"';
  }
}

// Lines are key=value, split at the first "=". Key and value are trimmed, keys ignore case, "#"
// lines and lines without "=" are skipped, and CR and byte-order marks at any line start are
// dropped. A later line replaces an earlier one, except that an empty url keeps the previous url.
// An invalid or empty build clears an earlier build. A build must fit 32 bits, so 4294967295 is
// kept and 4294967296 is not. The result is absent without a non-empty url and a valid version.
TEST(ReleaseFile, Lines) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<ReleaseInfo> expected;
  };
  const std::string pkg = "https://download.ornel.it/setup-packages/Ornel_1.2.msixbundle";
  const Case cases[] = {
      {"plain", "url=" + pkg + "\nversion=1.2\nbuild=7\n", ReleaseInfo{pkg, "1.2", 7}},
      {"bom, crlf, comments, key case, spaces",
       "\xEF\xBB\xBF# release\r\n\r\n  URL = " + pkg + " \r\n#version=9\r\nVersion=1.1.55.1\r\n",
       ReleaseInfo{pkg, "1.1.55.1", std::nullopt}},
      {"byte-order marks before the second line", "url=x\n\xEF\xBB\xBF\xEF\xBB\xBFversion=2\n",
       ReleaseInfo{"x", "2", std::nullopt}},
      {"the last line wins, an empty url keeps the one before",
       "url=a\nurl=b\nurl=\nversion=1.2\nversion=v9\nversion=1.3\n",
       ReleaseInfo{"b", "1.3", std::nullopt}},
      {"build +7", "url=a\nversion=2\nbuild=+7\n", ReleaseInfo{"a", "2", 7}},
      {"an invalid build after a valid one clears it", "url=a\nversion=2\nbuild=7\nbuild=-1\n",
       ReleaseInfo{"a", "2", std::nullopt}},
      {"build too large", "url=a\nversion=2\nbuild=4294967296\n",
       ReleaseInfo{"a", "2", std::nullopt}},
      {"build empty", "url=a\nversion=2\nbuild=3\nbuild=\n", ReleaseInfo{"a", "2", std::nullopt}},
      {"largest build", "url=a\nversion=2\nbuild=4294967295", ReleaseInfo{"a", "2", 4294967295u}},
      {"split at the first =", "url=https://h/p?a=b\nversion=2\n",
       ReleaseInfo{"https://h/p?a=b", "2", std::nullopt}},
      {"other keys and lines without =", "name=x\nurl a\nurl=a\nversion=2\nrubbish\n",
       ReleaseInfo{"a", "2", std::nullopt}},
      {"only bad versions", "url=a\nversion=v1.2\nversion=1.2.3.4.5\nversion=1..2\n", std::nullopt},
      {"no url", "version=1.2\n", std::nullopt},
      {"only an empty url", "url=\nversion=1.2\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"not text", std::string("\xFF\xFE\x00u", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_release_file(c.text);
    // Presence is compared first, so an absent result is never dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->url, c.expected->url) << c.name;
    EXPECT_EQ(got->version, c.expected->version) << c.name;
    EXPECT_EQ(got->build, c.expected->build) << c.name;
  }
}

// Only https to one exact host is allowed, with the host compared regardless of case and any port
// accepted. The path must sit under the setup-packages folder and end in a package extension, and
// both checks ignore case. Query and fragment are ignored. Plain http, another host, a host with
// extra labels, another folder or extension, a trailing slash, and a missing scheme are all
// refused.
TEST(PackageAddress, AllowList) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://download.ornel.it/setup-packages/Ornel.msixbundle", true},
      {"https://download.ornel.it/setup-packages/ornel-desktop/Ornel_1.2.msix", true},
      {"https://download.ornel.it/Setup-Packages/Ornel.MSIXBUNDLE", true},
      {"https://DOWNLOAD.ornel.it:8443/setup-packages/a.msix?x=1#f", true},
      {"https://download.ornel.it/setup-packages/.msix", true},  // 21 characters
      {"http://download.ornel.it/setup-packages/Ornel.msixbundle", false},
      {"https://evil.example/setup-packages/Ornel.msixbundle", false},
      {"https://download.ornel.it.evil.example/setup-packages/Ornel.msix", false},
      {"https://download.ornel.it/other/Ornel.msixbundle", false},
      {"https://download.ornel.it/setup-packages/Ornel.exe", false},
      {"https://download.ornel.it/setup-packages/x.msix/", false},
      {"https://download.ornel.it/setup-packages/", false},
      {"download.ornel.it/setup-packages/Ornel.msix", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_package_url(c.url), c.allowed) << c.url;
}

// The name comes from the percent-decoded last path segment, with query and fragment dropped.
// Decoded spaces and slashes are removed, so x%2F..%2Fy.msix becomes x..y.msix. Where no name with
// a package extension remains, as with a bare extension, undecodable bytes, a missing segment or
// no URL at all, the fixed fallback name is used.
TEST(PackageAddress, LocalFileName) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h/setup-packages/Ornel%20PDF_1.2.msixbundle", "OrnelPDF_1.2.msixbundle"},
      {"https://h/setup-packages/Ornel-1.2.msix?x=../../y#z", "Ornel-1.2.msix"},
      {"https://h/setup-packages/.msix", "OrnelPDF-update.msixbundle"},
      {"https://h/setup-packages/%C3%A9%C3%A8", "OrnelPDF-update.msixbundle"},
      {"https://h/a/%2E%2E%2Fetc%2Fpasswd", "OrnelPDF-update.msixbundle"},
      {"https://h/a/x%2F..%2Fy.msix", "x..y.msix"},
      {"https://h/a/%FF.msix", "OrnelPDF-update.msixbundle"},  // not UTF-8
      {"https://h/a/", "OrnelPDF-update.msixbundle"},
      {"https://h", "OrnelPDF-update.msixbundle"},
      {"not a url", "OrnelPDF-update.msixbundle"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_bundle_file_name(c.url), c.name) << c.url;
}

// t is whole seconds since the epoch. It is appended after "?" or, when a query exists, after "&".
// A URL already ending in "?" still gets "&", and times before the epoch give t=0.
TEST(ReleaseAddress, CacheBusterAndDefault) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  EXPECT_EQ(with_cache_buster("http://127.0.0.1:9/r.txt", at),
            "http://127.0.0.1:9/r.txt?t=1700000000");
  EXPECT_EQ(with_cache_buster("http://127.0.0.1:9/r.txt?a=1", at),
            "http://127.0.0.1:9/r.txt?a=1&t=1700000000");
  const auto before_1970 = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  EXPECT_EQ(with_cache_buster("https://x/?", before_1970), "https://x/?&t=0");
  EXPECT_EQ(default_release_url(),
            "https://download.ornel.it/setup-packages/ornel-desktop/last_windows.txt");
}

TEST(ReleaseAddress, RequestPolicy) {
  const struct {
    const char* url;
    bool normal;
    bool test;
  } cases[] = {
      {"https://download.ornel.it/x", true, true},  {"https://elsewhere.example/x", false, true},
      {"http://download.ornel.it/x", false, false}, {"http://127.0.0.1:8080/x", false, true},
      {"http://localhost/x", false, true},          {"http://192.168.1.2/x", false, false},
      {"ftp://127.0.0.1/x", false, false},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(update_request_allowed(*url, false), c.normal) << c.url;
    EXPECT_EQ(update_request_allowed(*url, true), c.test) << c.url;
  }
}

// The release-URL variable counts only while the test variable is present, even if it is empty.
// Otherwise the default address is used. Updates stay off for this unpackaged build except in test
// mode.
TEST(UpdateMode, Environment) {
  ::unsetenv("ORNEL_UPDATE_TEST");
  ::setenv("ORNEL_UPDATE_URL", "http://127.0.0.1:1/r.txt", 1);
  UpdateMode mode = update_mode_from_environment();
  EXPECT_FALSE(mode.test);
  EXPECT_EQ(mode.release_url, default_release_url());  // ignored outside test mode
  EXPECT_FALSE(app_updates_enabled());                 // unpackaged

  ::setenv("ORNEL_UPDATE_TEST", "", 1);  // present, even empty
  mode = update_mode_from_environment();
  EXPECT_TRUE(mode.test);
  EXPECT_EQ(mode.release_url, "http://127.0.0.1:1/r.txt");
  EXPECT_TRUE(app_updates_enabled());
  ::unsetenv("ORNEL_UPDATE_URL");
  // In test mode without a URL variable, the default address is used. The final unset leaves the
  // environment as it was before the test.
  EXPECT_EQ(update_mode_from_environment().release_url, default_release_url());
  ::unsetenv("ORNEL_UPDATE_TEST");
}

}  // namespace
}  // namespace ornel
