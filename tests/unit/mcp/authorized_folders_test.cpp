// Canonical, sorted, unique folders from every source; only local file roots count.
#include <gtest/gtest.h>

#include "mcp/authorized_folders.h"
#include "mcp_fakes.h"

namespace ornel::mcp {
namespace {

// The inputs include a trailing slash, a symlink to "a", "./a" and "b/../a" spellings, a missing
// path and a regular file. Only the three real directories remain, each once, in byte order, so
// "B" sorts before "a" and "b".
TEST(McpAuthorizedFolders, CanonicalExistingFoldersSortedOnce) {
  ornel::testing::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "b");
  fs::create_directories(base / "a");
  fs::create_directories(base / "B");
  fs::create_symlink(base / "a", base / "link");
  dir.write("file.pdf", "%PDF-");
  const auto folders =
      canonical_folders({base / "b", base / "a/", base / "link", base / "./a", base / "gone",
                         base / "file.pdf", base / "B", base / "b/../a"});
  EXPECT_EQ(folders, (std::vector<fs::path>{base / "B", base / "a", base / "b"}));
}

// "deleted" is removed after the fixed roots are set, so it drops out. "saved/" from the roots and
// "saved" from the preferences collapse into one entry, and pdf_info reports the merged list.
TEST(McpAuthorizedFolders, EverySourceContributes) {
  testing::Harness h;
  const fs::path base = fs::canonical(h.dir.path());
  fs::create_directories(base / "fixed");
  fs::create_directories(base / "saved");
  fs::create_directories(base / "deleted");
  h.server->fixed_roots = {base / "fixed", base / "deleted", base / "saved/"};
  h.write_prefs(R"({"enabled": true, "folders": [")" + (base / "saved").string() + R"("]})");
  fs::remove(base / "deleted");
  h.initialize("2025-06-18");
  Json answer = h.request(1, "tools/call", testing::call_params("pdf_info"));
  EXPECT_EQ(answer["result"]["structuredContent"]["folders"],
            Json::array({(base / "fixed").string(), (base / "saved").string()}));
}

// Only file URLs with an empty or "localhost" host count, and "%20" decodes to a space. Other
// hosts and schemes, entries without a uri, unparseable text, and a roots value that is not an
// array all give nothing.
TEST(McpAuthorizedFolders, RootsAnswerKeepsLocalFileUrlsOnly) {
  const Json answer =
      Json::parse(R"({"roots":[{"uri":"file:///srv/a%20b","name":"x"},{"uri":"http://h/x"},
      {"uri":"file://localhost/srv/c"},{"uri":"file://nas/share"},{"name":"no uri"},{"uri":"not a url"}]})");
  EXPECT_EQ(root_paths(answer), (std::vector<fs::path>{"/srv/a b", "/srv/c"}));
  EXPECT_TRUE(root_paths(Json::parse(R"({"roots":"x"})")).empty());
}

}  // namespace
}  // namespace ornel::mcp
