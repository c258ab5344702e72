/*
 * Checks that the compiled-in application context builds without error and holds the exact
 * identity of this build. Because every value is pinned, changing that identity means changing
 * this test too.
 */
#include "access/app_context.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

TEST(AppContext, CompiledInIdentity) {
  auto ctx = build_app_context();
  // The streamed error text is shown only when building fails.
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_EQ(ctx->product_name, kProductName);
  EXPECT_EQ(ctx->version, kProgramVersion);
  EXPECT_EQ(ctx->package.version.major, 1u);
  EXPECT_EQ(ctx->package.version.patch, 55u);
  EXPECT_EQ(ctx->package.package_name, "ornel-desktop");
  EXPECT_EQ(ctx->capabilities,
            (std::vector<std::string>{"default", "remote-editor", "mcp-editor", "tutorials"}));
  EXPECT_EQ(ctx->frontend_url.path, "/editor");
  EXPECT_EQ(ctx->frontend_url.query, "shell=ornel-desktop&v=110");
  // The frontend is served from the production editor host, and the development host must be a
  // different one.
  EXPECT_EQ(ctx->frontend_url.host, ctx->editor.production);
  EXPECT_NE(ctx->editor.production, ctx->editor.development);
  EXPECT_EQ(ctx->window_icon_rgba.size(), 4096u);
  EXPECT_EQ(ctx->store_publisher_id.size(), 13u);
  EXPECT_EQ(ctx->bundle_icons.size(), 6u);
}

}  // namespace
}  // namespace ornel
