// A thin adapter over libcurl: it includes libcurl's header and nothing of the desktop.
#include "services/update_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace ornel {

namespace {

// At most ten redirects are followed: the loop in http_get runs hops 0 through 10, eleven requests
// in all, and only then fails with "too many redirects".
constexpr int kMaxRedirects = 10;

// libcurl's global setup must happen before the first easy handle is made; call_once runs it a
// single time per process even when several threads make their first request together. Its result
// code is not checked.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let the handle and the header list be released on every early return of http_get.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Only these two schemes pass; the handle is also limited to them through CURLOPT_PROTOCOLS_STR.
bool http_or_https(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

std::string not_allowed(std::string_view url) { return "address not allowed: " + std::string(url); }

// One hop: what the write callback needs to know.
struct Transfer {
  CURL* curl = nullptr;
  const HttpGetOptions* options = nullptr;
  const BodySink* sink = nullptr;
  // final_checked makes check_final test the address once per hop, although the write callback
  // calls it for every chunk; refused keeps the address so http_get can report it after
  // curl_easy_perform returns.
  bool final_checked = false;
  bool sink_stopped = false;
  std::optional<std::string> refused;  // the answering address failed final_allowed

  // The status read is that of the response now arriving, so the body of a 3xx answer is skipped
  // here and the hop loop follows its Location instead.
  bool is_redirect() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code >= 300 && code < 400;
  }

  // Checks the address that answers with the body, once.
  bool check_final() {
    if (final_checked) return true;
    final_checked = true;
    // With automatic redirects off, the effective URL is the address this hop asked for. An empty
    // final_allowed accepts it without looking.
    if (!options->final_allowed) return true;
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string address = effective != nullptr ? effective : "";
    const auto parsed = parse_url(address);
    if (parsed && options->final_allowed(*parsed)) return true;
    refused = address;
    return false;
  }
};

// Returning anything other than n (here 0) makes libcurl abort with a write error; http_get then
// tells the cause apart through refused and sink_stopped, not through the CURLcode.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->is_redirect()) return n;  // a redirect's own body is not the answer
  if (!t->check_final()) return 0;
  if (!(*t->sink)(std::string_view(data, n))) {
    t->sink_stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

// Each hop gets a fresh easy handle with FOLLOWLOCATION off, so the first address and every
// Location pass parse_url, the scheme check and options.allowed before they are requested.
std::expected<std::string, HttpFailure> http_get(const std::string& url,
                                                 const HttpGetOptions& options,
                                                 const BodySink& sink) {
  using Clock = std::chrono::steady_clock;
  init_curl_once();
  const auto fail = [](std::string text) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::Transfer, std::move(text)});
  };
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& h : options.headers) {
    // curl_slist_append returns the list head. The old pointer is released before reset so the
    // unique_ptr does not free a list it still holds; on a null result the old list stays owned
    // and is freed on return.
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (grown == nullptr) return fail("out of memory");
    (void)headers.release();
    headers.reset(grown);
  }
  // A zero or negative total_timeout means no deadline for any hop.
  const std::optional<Clock::time_point> deadline =
      options.total_timeout.count() > 0 ? std::optional(Clock::now() + options.total_timeout)
                                        : std::nullopt;

  std::string address = url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    const auto parsed = parse_url(address);
    if (!parsed || !http_or_https(*parsed)) return fail("invalid address: " + address);
    if (options.allowed && !options.allowed(*parsed)) return fail(not_allowed(address));

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("cannot create the HTTP client");
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{curl.get(), &options, &sink};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // FAILONERROR turns a final status of 400 or above into a failed perform, so only answers
    // below 400 reach the end.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (options.largest_announced > 0) {
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(options.largest_announced));
    }
    if (options.connect_timeout.count() > 0) {
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(options.connect_timeout.count()));
    }
    // Each hop gets only what is left of the shared deadline: with 30000 ms in total and 12000
    // spent on a first redirect, the second hop gets CURLOPT_TIMEOUT_MS 18000.
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return fail("operation timed out");
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }

    const CURLcode done = curl_easy_perform(c);
    // A refusal and a sink stop both end the perform as a write error, so they are checked before
    // the CURLcode to report the real cause.
    if (transfer.refused) return fail(not_allowed(*transfer.refused));
    if (transfer.sink_stopped) {
      return std::unexpected(HttpFailure{HttpFailure::Kind::StoppedBySink, {}});
    }
    if (done == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(HttpFailure{HttpFailure::Kind::AnnouncedTooLarge, {}});
    }
    if (done != CURLE_OK) return fail(error[0] != '\0' ? error : curl_easy_strerror(done));

    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    // A 3xx without a Location is treated as the final answer and its address checked below.
    if (transfer.is_redirect() && location != nullptr) {
      address = location;
      continue;
    }
    // A final answer with an empty body never ran the write callback, so the final address is
    // checked here; a refusal sets refused.
    if (!transfer.check_final()) return fail(not_allowed(*transfer.refused));
    return address;
  }
  return fail("too many redirects");
}

std::expected<std::string, std::string> http_get_bytes(const std::string& url,
                                                       const HttpGetOptions& options,
                                                       std::size_t cap) {
  std::string body;
  HttpGetOptions capped = options;
  // The cap doubles as the announced limit, so an oversized Content-Length fails before any byte
  // is read.
  capped.largest_announced = cap;
  const BodySink sink = [&body, cap](std::string_view chunk) {
    // body never exceeds cap, so the subtraction cannot wrap: with cap 100, 90 bytes held and a
    // 20-byte chunk, 20 > 10 stops the transfer.
    if (chunk.size() > cap - body.size()) return false;
    body.append(chunk);
    return true;
  };
  auto got = http_get(url, capped, sink);
  if (!got) {
    // The only sink here stops just for size, and AnnouncedTooLarge is size too, so every failure
    // other than Transfer is reported as an oversized response.
    if (got.error().kind != HttpFailure::Kind::Transfer) {
      return std::unexpected("response larger than " + std::to_string(cap) + " bytes");
    }
    return std::unexpected(std::move(got.error().text));
  }
  return body;
}

}  // namespace ornel
