// The program's build-time identity, assembled from the configuration compiled into it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.h"

namespace ornel {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct EditorHosts {
  std::string production;   // host of the production editor
  std::string development;  // host of the development editor
  std::string path;         // "/editor"
  std::string query;        // "shell=ornel-desktop&v=110"
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<std::string> capabilities;
  Url frontend_url;
  std::vector<std::string> bundle_icons;
  PackageInfo package;
  EditorHosts editor;
  std::string store_publisher_id;
  // 32 x 32 pixels, 8-bit RGBA.
  std::span<const std::uint8_t> window_icon_rgba;
  std::uint32_t window_icon_width = 32;
  std::uint32_t window_icon_height = 32;
};

inline constexpr std::string_view kProductName = "Ornel PDF";
inline constexpr std::string_view kProgramVersion = "1.1.55";

// Builds the context from the compiled-in configuration. Reads no file and no environment;
// fails only when a compiled-in text does not parse.
std::expected<AppContext, std::string> build_app_context();

// The context the program was built with, built once on first use; throws
// std::runtime_error when it cannot be built.
const AppContext& app_context();

// A compiled-in configuration file by its path under config/.
std::optional<std::string_view> config_file(std::string_view path);

}  // namespace ornel
