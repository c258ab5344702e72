// The HTTP client of the application update, over libcurl. Redirects are followed one hop
// at a time so that every address a request reaches is checked before it is asked; the body
// goes to a sink chunk by chunk. Blocking: run it off the main thread and the runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.h"

namespace ornel {

// Whether a request may go to an address.
using AddressCheck = std::function<bool(const Url& url)>;

struct HttpGetOptions {
  // The whole request, redirects and body included; zero: no limit.
  std::chrono::milliseconds total_timeout{0};
  // Establishing each connection; zero: libcurl's default.
  std::chrono::milliseconds connect_timeout{0};
  // Extra request headers ("Name: value").
  std::vector<std::string> headers;
  // The first address and every redirect must pass; empty: any http or https address.
  AddressCheck allowed;
  // The address that answers with the body must pass too (checked before any byte reaches
  // the sink); empty: no further check.
  AddressCheck final_allowed;
  // A body announced as larger than this is refused before any byte of it is read; zero: no
  // limit. (The sink counts what actually arrives.)
  std::uint64_t largest_announced = 0;
};

// Receives the body; false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

struct HttpFailure {
  enum class Kind { Transfer, StoppedBySink, AnnouncedTooLarge };
  Kind kind = Kind::Transfer;
  std::string text;  // the client's description
};

// A GET whose final status is below 400; the body went to `sink`. The address that answered
// comes back.
[[nodiscard]] std::expected<std::string, HttpFailure> http_get(const std::string& url,
                                                               const HttpGetOptions& options,
                                                               const BodySink& sink);

// A GET whose body is collected as bytes, at most `cap` of them (more is an error).
[[nodiscard]] std::expected<std::string, std::string> http_get_bytes(const std::string& url,
                                                                     const HttpGetOptions& options,
                                                                     std::size_t cap);

}  // namespace ornel
