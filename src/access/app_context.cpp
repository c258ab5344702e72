/*
 * Builds the program's identity from the compiled-in configuration. build_app_context parses
 * app.json strictly, copies its required fields, checks the package version, derives the frontend
 * address and attaches the 32x32 icon bytes, returning the first failure as text. app_context
 * builds the context once, caches it and turns a failure into an exception.
 */
#include "access/app_context.h"

#include <stdexcept>

#include <ornel/embedded_config.h>

#include "core/json.h"
#include "core/strings.h"

namespace ornel {
namespace {

// Fills major, minor and patch in that order from the reader; a missing or unreadable part fails,
// as does any part left after the third.
std::expected<SemanticVersion, std::string> parse_semver(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  VersionParts reader(text);
  for (std::uint64_t* part : parts) {
    auto next = reader.next();
    if (!next || !*next) return std::unexpected("invalid version " + std::string(text));
    *part = **next;
  }
  if (reader.next()) return std::unexpected("invalid version " + std::string(text));
  return v;
}

// An item that is not a string makes get throw, and the exception goes on to the caller's handler.
std::vector<std::string> strings_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

std::optional<std::string_view> config_file(std::string_view path) {
  return embedded::config::find(path);
}

std::expected<AppContext, std::string> build_app_context() {
  const auto text = config_file("app.json");
  if (!text) return std::unexpected(std::string("app.json is not compiled in"));
  auto parsed = parse_json_strict(*text);
  if (!parsed) return std::unexpected("app.json: " + parsed.error());
  const Json& cfg = *parsed;
  AppContext ctx;
  // A missing key (at) or a wrong type (get) throws; the catch below reports it as an app.json
  // error so that it does not escape.
  try {
    ctx.product_name = cfg.at("productName").get<std::string>();
    ctx.version = cfg.at("version").get<std::string>();
    ctx.identifier = cfg.at("identifier").get<std::string>();
    ctx.capabilities = strings_of(cfg.at("capabilities"));
    const Json& editor = cfg.at("editor");
    ctx.editor.production = editor.at("productionHost").get<std::string>();
    ctx.editor.development = editor.at("developmentHost").get<std::string>();
    ctx.editor.path = editor.at("path").get<std::string>();
    ctx.editor.query = editor.at("query").get<std::string>();
    ctx.store_publisher_id = cfg.at("storePublisherId").get<std::string>();
    ctx.bundle_icons = strings_of(cfg.at("bundleIcons"));
    const Json& pkg = cfg.at("package");
    ctx.package.name = pkg.at("name").get<std::string>();
    auto semver = parse_semver(pkg.at("version").get<std::string>());
    if (!semver) return std::unexpected(semver.error());
    ctx.package.version = *semver;
    ctx.package.authors = strings_of(pkg.at("authors"));
    ctx.package.description = pkg.at("description").get<std::string>();
    ctx.package.package_name = pkg.at("packageName").get<std::string>();
  } catch (const Json::exception& ex) {
    return std::unexpected("app.json: " + std::string(ex.what()));
  }

  const std::string frontend =
      "https://" + ctx.editor.production + ctx.editor.path + "?" + ctx.editor.query;
  auto url = parse_url(frontend);
  if (!url) return std::unexpected("invalid frontend address " + frontend);
  ctx.frontend_url = std::move(*url);

  const auto icon = config_file("icons/32x32.rgba");
  // The icon must hold exactly 32*32*4 = 4096 bytes, four per RGBA pixel; a blob of any other size
  // is rejected like a missing one.
  if (!icon || icon->size() != 32u * 32u * 4u) {
    return std::unexpected(std::string("the 32x32 window icon is not compiled in"));
  }
  ctx.window_icon_rgba =
      std::span(reinterpret_cast<const std::uint8_t*>(icon->data()), icon->size());
  return ctx;
}

const AppContext& app_context() {
  // A function-local static is initialised once, even with concurrent callers; if the lambda
  // throws, the next call tries again.
  static const AppContext ctx = [] {
    auto built = build_app_context();
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();
  return ctx;
}

}  // namespace ornel
