// The exchange goes through libcurl: one easy handle per request, dropped with it.
#include "services/support_client.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <ornel/embedded_config.h>

#include "core/log.h"
#include "core/strings.h"
#include "core/url.h"

namespace ornel {

namespace {

// Gives an empty string when the key is missing or does not hold a string.
std::string text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

SupportSettings read_settings() {
  SupportSettings settings;
  const auto text = embedded::config::find("support.json");
  if (!text) return settings;
  auto parsed = parse_json_strict(*text);
  if (!parsed || !parsed->is_object()) return settings;
  settings.service_base = text_member(*parsed, "serviceBase");
  settings.publishable_key = text_member(*parsed, "publishableKey");
  settings.app_origin = text_member(*parsed, "appOrigin");
  settings.widget = text_member(*parsed, "widget");
#if defined(ORNEL_DEV_OVERRIDES)
  if (const char* dev = std::getenv("ORNEL_DEV_SUPPORT_ORIGIN")) {
    const auto url = parse_url(dev);
    if (url && url->scheme == "http" && url->host == "127.0.0.1" && url->port &&
        (url->path.empty() || url->path == "/"))
      settings.service_base = std::string("http://127.0.0.1:") + std::to_string(*url->port);
    else
      log_fmt("ORNEL_DEV_SUPPORT_ORIGIN ignorato: ammesso solo http://127.0.0.1 con una porta");
  }
#endif
  return settings;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// A value outside the listed kinds falls through to "server".
std::string_view kind_name(SupportErrorKind kind) {
  switch (kind) {
    case SupportErrorKind::NotConfigured: return "not_configured";
    case SupportErrorKind::Network: return "network";
    case SupportErrorKind::Quota: return "quota";
    case SupportErrorKind::Forbidden: return "forbidden";
    case SupportErrorKind::Invalid: return "invalid";
    case SupportErrorKind::Server: return "server";
  }
  return "server";
}

// PRETTY_NAME returns at once. NAME is kept only as a fallback for a file without PRETTY_NAME, and
// surrounding quotes are removed only when both ends match. A missing file gives an empty string.
std::string os_release_name() {
  std::ifstream in("/etc/os-release");
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    for (const char* key : {"PRETTY_NAME=", "NAME="}) {
      if (!starts_with(line, key)) continue;
      std::string value = line.substr(std::string_view(key).size());
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (std::string_view(key) == "PRETTY_NAME=") return value;
      if (name.empty()) name = value;
    }
  }
  return name;
}

// libcurl write callback. Returning the full byte count tells libcurl every byte was taken; any
// other count would abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// std::call_once makes concurrent first callers wait for a single curl_global_init.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the header list and the easy handle on every return path of a request. The handle may be
// null when curl_easy_init fails, so the caller checks it.
struct CurlHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

// A CR, LF or NUL inside a value would split or cut the header line.
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace

SupportSettings support_settings() { return read_settings(); }

// The message is left out for NotConfigured and Network, which this file builds with an empty
// message.
OrderedJson write_support_error(const SupportError& error) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = std::string(kind_name(error.kind));
  if (error.kind != SupportErrorKind::NotConfigured && error.kind != SupportErrorKind::Network)
    out["message"] = error.message;
  return out;
}

std::string support_error_text(const SupportError& error) {
  return dump_compact(write_support_error(error));
}

// Counts only UTF-8 lead bytes, so a character is never cut. Tracing "héllo" with count 2: h and é
// are counted, the continuation byte at 2 is skipped, and at the l at 3 the result is "hé", 3
// bytes.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// Counts the characters of the trimmed text by leaving out UTF-8 continuation bytes.
std::size_t trimmed_char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : trim_unicode(text)) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The message is the first string found under "message", "error" or "detail" in a JSON object.
// Otherwise it is the first 200 characters of the trimmed body.
SupportError classify_support_error(std::uint16_t status, std::string_view body) {
  std::optional<std::string> message;
  if (auto parsed = parse_json_document(body); parsed && parsed->value.is_object()) {
    for (const char* key : {"message", "error", "detail"}) {
      const auto it = parsed->value.find(key);
      if (it != parsed->value.end() && it->is_string()) {
        message = it->get<std::string>();
        break;
      }
    }
  }
  if (!message) message = std::string(first_chars(trim_unicode(lossy_utf8(body)), 200));

  switch (status) {
    case 400:
    case 413:
    case 415:
    case 422:
      return {SupportErrorKind::Invalid, *message};
    case 403: {
      const std::string lower = to_lower_ascii(*message);
      // Matched on the lowercased message; for example, a 403 with "Rate limit exceeded" becomes
      // Quota.
      const bool quota = contains_any(lower, {"quota", "limit", "troppe", "rate"});
      return {quota ? SupportErrorKind::Quota : SupportErrorKind::Forbidden, *message};
    }
    case 429:
      return {SupportErrorKind::Quota, *message};
    default:
      // Any other status keeps its number in front, so a 500 with body "oops" gives "500: oops".
      return {SupportErrorKind::Server, std::to_string(status) + ": " + *message};
  }
}

bool is_email_address(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  const std::size_t at = t.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (t.find('@', at + 1) != std::string_view::npos) return false;
  // White space anywhere: ASCII and every other Unicode space.
  for (std::size_t i = 0; i < t.size();) {
    const std::string_view rest = t.substr(i);
    const std::string_view trimmed = trim_unicode(rest);
    if (trimmed.size() != rest.size()) return false;  // a space starts here
    std::size_t len = 1;
    while (i + len < t.size() && (static_cast<unsigned char>(t[i + len]) & 0xC0) == 0x80) ++len;
    i += len;
  }
  const auto parts = split(t.substr(at + 1), '.');
  if (parts.size() < 2) return false;
  for (std::string_view p : parts) {
    if (p.empty()) return false;
  }
  return true;
}

// Joins the OS-release name, or the kernel name when that is empty, with the kernel release, then
// "; " and the machine. If uname fails, the text is the OS-release name alone, with machine
// "x86_64".
std::string system_version_text() {
  std::string text = os_release_name();
  utsname info{};
  std::string machine = "x86_64";
  if (uname(&info) == 0) {
    if (text.empty()) text = info.sysname;
    text += std::string(text.empty() ? "" : " ") + info.release;
    machine = info.machine;
  }
  return std::string(trim_unicode(text)) + "; " + machine;
}

std::string support_user_agent(std::string_view version) {
  return "OrnelPDFEditor/" + std::string(version) + " (" + system_version_text() + ")";
}

// The request path is appended right after the publishable key, so it is expected to start with
// "/".
std::string support_address(const SupportSettings& settings, std::string_view path) {
  return settings.service_base + "/api/inject/" + settings.publishable_key + std::string(path);
}

std::expected<SupportReply, SupportError> send_support_request(
    const SupportSettings& settings, std::string_view version, const SupportRequest& request,
    std::chrono::milliseconds limit) {
  // Configuration is checked before libcurl is touched, so a build with no settings never
  // initialises it.
  if (settings.service_base.empty() || settings.publishable_key.empty() ||
      settings.app_origin.empty())
    return std::unexpected(SupportError{SupportErrorKind::NotConfigured, {}});
  init_curl_once();
  const std::string agent = support_user_agent(version);
  CurlHandle curl;
  // A null easy handle is reported as Server; the CurlHandle destructor skips the cleanup.
  if (!curl.handle) return std::unexpected(SupportError{SupportErrorKind::Server, "curl_easy_init"});
  if (!valid_header_value(agent))
    return std::unexpected(SupportError{SupportErrorKind::Server, "invalid User-Agent header value"});

  const std::string url = support_address(settings, request.path);
  std::string body;
  auto header = [&curl](const std::string& line) {
    curl.headers = curl_slist_append(curl.headers, line.c_str());
  };
  header("Origin: " + settings.app_origin);
  header("Accept: application/json");
  // Every header line is copied into the list, so the temporary strings built here may go.
  header("Accept-Language: " + request.language);
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_value(value))
      return std::unexpected(SupportError{SupportErrorKind::Server, "invalid header value: " + name});
    header(name + ": " + value);
  }
  // An empty "Expect:" removes the header libcurl would otherwise add to POST bodies, so the
  // upload does not wait for a 100-continue reply.
  header("Expect:");

  CURL* h = curl.handle;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);
  // The limit covers the whole transfer, connection included.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when requests run
  // off the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Redirects or URLs to any other scheme are refused.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // POSTFIELDS points into request.body without copying it; the body outlives curl_easy_perform
    // because the request is held by reference for the whole call. The explicit size keeps bodies
    // with NUL bytes whole.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  const CURLcode code = curl_easy_perform(h);
  // Every transport failure, a timeout included, becomes Network with no details.
  if (code != CURLE_OK) return std::unexpected(SupportError{SupportErrorKind::Network, {}});
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Any HTTP status is returned as a reply; callers decide what counts as failure.
  return SupportReply{static_cast<std::uint16_t>(status), std::move(body)};
}

}  // namespace ornel
