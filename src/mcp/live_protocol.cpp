/*
 * Implements the live channel's wire format: the per-user socket name, line framing over one
 * growing buffer, and JSON reading and writing of requests and events. Readers parse into a
 * JsonDocument that records repeated keys. Fields tells each looked-up member apart as absent,
 * null, wrongly typed or duplicated, with error texts such as "missing field `x`" or "invalid
 * type: …, expected …". Writers build OrderedJson, so members come out in the order they are
 * assigned. Optional members are written as null rather than left out.
 */
#include "mcp/live_protocol.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/base64.h"
#include "core/strings.h"

namespace ornel::mcp {

// USERNAME wins when it is set and valid UTF-8, else USER; when neither qualifies, the result is
// the bare prefix. Every byte outside ASCII letters, digits, "-" and "_" is dropped, multibyte
// UTF-8 included. For example, "jo.doe" gives "ornel-desktop-mcp-jodoe".
std::string live_pipe_name_for(const char* username, const char* user) {
  std::string name;
  if (username != nullptr && is_valid_utf8(username)) {
    name = username;
  } else if (user != nullptr && is_valid_utf8(user)) {
    name = user;
  }
  std::string out(kLivePipePrefix);
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (keep) out += c;
  }
  return out;
}

std::string live_pipe_name() {
  return live_pipe_name_for(std::getenv("USERNAME"), std::getenv("USER"));
}

// ---- lines ----

void LineReader::feed(std::string_view bytes) {
  // When every buffered byte has been handed out, the buffer is emptied outright. Otherwise
  // consumed bytes are erased only once more than 1 MiB of them make up over half the buffer, so
  // the copying stays rare. m_scan is shifted along with them.
  if (m_start > 0 && m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = m_scan = 0;
  } else if (m_start > (1u << 20) && m_start * 2 > m_buffer.size()) {
    m_buffer.erase(0, m_start);
    m_scan -= m_start;
    m_start = 0;
  }
  m_buffer.append(bytes);
}

std::optional<std::expected<std::string, std::string>> LineReader::next() {
  // The search resumes where the last one stopped, so bytes already known to hold no line end are
  // not scanned again.
  const std::size_t end = m_buffer.find('\n', std::max(m_scan, m_start));
  if (end == std::string::npos) {
    m_scan = m_buffer.size();
    return std::nullopt;
  }
  std::string_view line(m_buffer.data() + m_start, end - m_start);
  // Only one "\r" is removed, so "a\r\r\n" yields "a\r".
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::optional<std::expected<std::string, std::string>> out;
  if (is_valid_utf8(line)) {
    out.emplace(std::string(line));
  } else {
    out.emplace(std::unexpected(std::string("stream did not contain valid UTF-8")));
  }
  // The line is consumed even when it fails the UTF-8 check, so the next call moves on to the
  // following line.
  m_start = m_scan = end + 1;
  return out;
}

// ---- reading records ----

namespace {

// Describes a value for error texts, showing the content of booleans and strings. The default
// branch labels every remaining type as an integer.
std::string kind_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string:
      return fmt::format("string \"{}\"", v.get<std::string>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", dump_compact(v));
    default:
      return fmt::format("integer `{}`", dump_compact(v));
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_name(v), expected);
}

// The members of one record: lookups that tell absent from null and refuse duplicates.
class Fields {
 public:
  Fields(const JsonDocument& doc, const Json& object, std::string pointer)
      : m_doc(doc), m_object(object), m_pointer(std::move(pointer)) {}

  // The duplicate check comes first, on the JSON pointer of the member (the object's pointer, "/",
  // then the escaped key). A repeated key therefore fails even though the parsed object keeps only
  // one value. An absent member is a null pointer, distinct from a present JSON null.
  std::expected<const Json*, std::string> find(std::string_view key) const {
    if (m_doc.has_duplicate(m_pointer + "/" + json_pointer_token(key))) {
      return std::unexpected(fmt::format("duplicate field `{}`", key));
    }
    const auto it = m_object.find(key);
    if (it == m_object.end()) return static_cast<const Json*>(nullptr);
    return &*it;
  }

  std::expected<const Json*, std::string> required(std::string_view key) const {
    auto v = find(key);
    if (!v) return v;
    // Only absence counts as missing; a present null passes through, to be judged by the caller.
    if (*v == nullptr) return std::unexpected(fmt::format("missing field `{}`", key));
    return v;
  }

  std::expected<std::string, std::string> text(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
    return (*v)->get<std::string>();
  }

  std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const {
    auto v = find(key);
    if (!v) return std::unexpected(std::move(v.error()));
    // The optional readers treat absent and null alike.
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>();
    if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
    return std::optional<std::string>((*v)->get<std::string>());
  }

  std::expected<std::optional<Json>, std::string> opt_value(std::string_view key) const {
    auto v = find(key);
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v == nullptr || (*v)->is_null()) return std::optional<Json>();
    return std::optional<Json>(**v);
  }

  std::expected<std::optional<double>, std::string> opt_number(std::string_view key) const {
    auto v = find(key);
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v == nullptr || (*v)->is_null()) return std::optional<double>();
    // Any JSON number is accepted and read as a double.
    if (!(*v)->is_number()) return std::unexpected(invalid_type(**v, "f64"));
    return std::optional<double>((*v)->get<double>());
  }

  // An object of texts; absent gives none.
  std::expected<std::optional<std::map<std::string, std::string>>, std::string> opt_text_map(
      std::string_view key) const {
    auto v = find(key);
    if (!v) return std::unexpected(std::move(v.error()));
    // Only absence gives none here. A null member fails as "invalid type: null, expected a map".
    if (*v == nullptr) return std::optional<std::map<std::string, std::string>>();
    if (!(*v)->is_object()) return std::unexpected(invalid_type(**v, "a map"));
    const std::string inner = m_pointer + "/" + json_pointer_token(key) + "/";
    std::map<std::string, std::string> out;
    for (const auto& [name, text] : (*v)->items()) {
      // Each inner key is checked for repeats under the map's own pointer.
      if (m_doc.has_duplicate(inner + json_pointer_token(name))) {
        return std::unexpected(fmt::format("duplicate field `{}`", name));
      }
      if (!text.is_string()) return std::unexpected(invalid_type(text, "a string"));
      out.emplace(name, text.get<std::string>());
    }
    return std::optional<std::map<std::string, std::string>>(std::move(out));
  }

 private:
  // These are references into the parsed document, so a Fields must not outlive it.
  const JsonDocument& m_doc;
  const Json& m_object;
  std::string m_pointer;
};

constexpr std::string_view kOps = "`show`, `current`, `export`, `run`";

// Declares var from expr and returns its error at once; the code after it uses *var.
#define LIVE_TRY(var, expr)                               \
  auto var = (expr);                                      \
  if (!var) return std::unexpected(std::move(var.error()))

}  // namespace

// A request is an object tagged by a string "op". Members the op does not read are ignored and
// never checked for repeats.
std::expected<LiveRequest, std::string> read_live_request(std::string_view line) {
  auto doc = parse_json_document(line);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const Json& value = doc->value;
  if (!value.is_object()) return std::unexpected(invalid_type(value, "internally tagged enum Request"));
  const Fields fields(*doc, value, "");
  auto op_value = fields.find("op");
  if (!op_value) return std::unexpected(std::move(op_value.error()));
  if (*op_value == nullptr) return std::unexpected(std::string("missing field `op`"));
  if (!(*op_value)->is_string()) return std::unexpected(invalid_type(**op_value, "a string"));
  const std::string op = (*op_value)->get<std::string>();

  if (op == "current") return LiveRequest(LiveCurrent{});
  if (op == "show") {
    LIVE_TRY(path, fields.text("path"));
    LIVE_TRY(page, fields.find("page"));
    LiveShow show{fs::path(*path), std::nullopt};
    // "page" may be absent or null. Any other value that json_u64 rejects fails with "expected
    // u64".
    if (*page != nullptr && !(*page)->is_null()) {
      const auto n = json_u64(**page);
      if (!n) return std::unexpected(invalid_type(**page, "u64"));
      show.page = *n;
    }
    return LiveRequest(std::move(show));
  }
  if (op == "export") {
    LIVE_TRY(window, fields.text("window"));
    return LiveRequest(LiveExport{std::move(*window)});
  }
  if (op == "run") {
    LiveRun run;
    LIVE_TRY(path, fields.opt_text("path"));
    if (*path) run.path = fs::path(**path);
    LIVE_TRY(window, fields.opt_text("window"));
    run.window = std::move(*window);
    LIVE_TRY(operation, fields.text("operation"));
    run.operation = std::move(*operation);
    // "args" must be present but may hold any JSON value, null included.
    LIVE_TRY(args, fields.required("args"));
    run.args = **args;
    LIVE_TRY(inputs, fields.opt_text_map("inputs"));
    if (*inputs) {
      // Token names are kept as given and each file text becomes a path.
      for (auto& [token, file] : **inputs) run.inputs.emplace(token, fs::path(file));
    }
    // The wire key is "basedOn".
    LIVE_TRY(based_on, fields.opt_value("basedOn"));
    run.based_on = std::move(*based_on);
    return LiveRequest(std::move(run));
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", op, kOps));
}

// An event is externally tagged: an object with exactly one member, whose key names the kind and
// whose value is an object of fields.
std::expected<LiveEvent, LiveEventError> read_live_event(std::string_view line) {
  const auto bad = [](std::string text) { return std::unexpected(LiveEventError{std::move(text)}); };
  auto doc = parse_json_document(line);
  if (!doc) return bad(std::move(doc.error()));
  const Json& value = doc->value;
  if (!value.is_object() || value.size() != 1) {
    return bad(value.is_object() ? std::string("expected an object with exactly one member")
                                 : invalid_type(value, "enum Event"));
  }
  // The member is read through an iterator that lives as long as the document (a binding to
  // the items proxy's element would outlive that temporary).
  const auto member = value.begin();
  const std::string kind = member.key();
  const Json& body = member.value();
  // A repeated kind would pass the size check, because the parsed object holds a single member, so
  // the top-level key is checked for repeats here.
  if (doc->has_duplicate("/" + json_pointer_token(kind))) {
    return bad(fmt::format("duplicate field `{}`", kind));
  }
  if (kind != "progress" && kind != "done" && kind != "failed") {
    return bad(fmt::format("unknown variant `{}`, expected one of `progress`, `done`, `failed`",
                           kind));
  }
  if (!body.is_object()) return bad(invalid_type(body, "struct variant"));
  const Fields fields(*doc, body, "/" + json_pointer_token(kind));
  // Turns a Fields failure into a LiveEventError with bad_output false.
  const auto wrap = [&](auto&& result) -> std::optional<LiveEventError> {
    if (!result) return LiveEventError{std::move(result.error())};
    return std::nullopt;
  };
  if (kind == "progress") {
    auto done = fields.required("done");
    if (auto e = wrap(done)) return std::unexpected(std::move(*e));
    // Because required lets a present null through, this check is what rejects a null "done".
    if (!(*done)->is_number()) return bad(invalid_type(**done, "f64"));
    auto total = fields.opt_number("total");
    if (auto e = wrap(total)) return std::unexpected(std::move(*e));
    auto message = fields.opt_text("message");
    if (auto e = wrap(message)) return std::unexpected(std::move(*e));
    return LiveEvent(ProgressReport{(*done)->get<double>(), *total, std::move(*message)});
  }
  if (kind == "failed") {
    auto code = fields.text("code");
    if (auto e = wrap(code)) return std::unexpected(std::move(*e));
    auto message = fields.text("message");
    if (auto e = wrap(message)) return std::unexpected(std::move(*e));
    return LiveEvent(EditorError{std::move(*code), std::move(*message)});
  }
  // A done event needs "result" (null allowed). "outputs" may be absent, which leaves no files.
  auto result = fields.required("result");
  if (auto e = wrap(result)) return std::unexpected(std::move(*e));
  auto outputs = fields.opt_text_map("outputs");
  if (auto e = wrap(outputs)) return std::unexpected(std::move(*e));
  LiveDone done{**result, {}};
  if (*outputs) {
    for (const auto& [name, text] : **outputs) {
      auto bytes = base64_decode(text);
      // Only a Base64 failure sets bad_output, and the first failing output ends the read.
      if (!bytes) return std::unexpected(LiveEventError{std::move(bytes.error()), true});
      done.outputs.emplace(name, std::move(*bytes));
    }
  }
  return LiveEvent(std::move(done));
}

// ---- writing records ----

namespace {

// path.string() must give valid UTF-8, or the request fails with kInvalidPathText.
std::expected<std::string, std::string> path_text(const fs::path& path) {
  std::string text = path.string();
  if (!is_valid_utf8(text)) return std::unexpected(std::string(kInvalidPathText));
  return text;
}

std::string line_of(const OrderedJson& value) { return dump_compact(value) + "\n"; }

// Converts by a round trip through compact text, so nested members keep the order in which Json
// dumps them.
OrderedJson ordered(const Json& value) { return OrderedJson::parse(dump_compact(value)); }

}  // namespace

std::expected<std::string, std::string> write_live_request(const LiveRequest& request) {
  OrderedJson out = OrderedJson::object();
  if (const auto* show = std::get_if<LiveShow>(&request)) {
    auto path = path_text(show->path);
    if (!path) return std::unexpected(std::move(path.error()));
    out["op"] = "show";
    out["path"] = std::move(*path);
    // An absent page goes out as JSON null, which read_live_request treats as absent.
    out["page"] = show->page ? OrderedJson(*show->page) : OrderedJson();
  } else if (std::holds_alternative<LiveCurrent>(request)) {
    out["op"] = "current";
  } else if (const auto* exp = std::get_if<LiveExport>(&request)) {
    out["op"] = "export";
    out["window"] = exp->window;
  } else {
    const auto& run = std::get<LiveRun>(request);
    out["op"] = "run";
    if (run.path) {
      auto path = path_text(*run.path);
      if (!path) return std::unexpected(std::move(path.error()));
      out["path"] = std::move(*path);
    } else {
      // A run without a path writes an explicit null, which opt_text reads back as absent.
      out["path"] = nullptr;
    }
    out["window"] = run.window ? OrderedJson(*run.window) : OrderedJson();
    out["operation"] = run.operation;
    out["args"] = ordered(run.args);
    // "inputs" is always written, as an empty object when there are none. A single non-UTF-8 input
    // path fails the whole request.
    OrderedJson inputs = OrderedJson::object();
    for (const auto& [token, file] : run.inputs) {
      auto path = path_text(file);
      if (!path) return std::unexpected(std::move(path.error()));
      inputs[token] = std::move(*path);
    }
    out["inputs"] = std::move(inputs);
    out["basedOn"] = run.based_on ? ordered(*run.based_on) : OrderedJson();
  }
  return line_of(out);
}

// This writer cannot fail: a missing total or message becomes null, and "outputs" is always an
// object.
std::string write_live_event(const LiveEvent& event) {
  OrderedJson body = OrderedJson::object();
  std::string kind;
  if (const auto* progress = std::get_if<ProgressReport>(&event)) {
    kind = "progress";
    body["done"] = progress->done;
    body["total"] = progress->total ? OrderedJson(*progress->total) : OrderedJson();
    body["message"] = progress->message ? OrderedJson(*progress->message) : OrderedJson();
  } else if (const auto* done = std::get_if<LiveDone>(&event)) {
    kind = "done";
    body["result"] = ordered(done->result);
    OrderedJson outputs = OrderedJson::object();
    // Each output's bytes become Base64 text, the reverse of the decoding in read_live_event.
    for (const auto& [name, bytes] : done->outputs) outputs[name] = base64_encode(bytes);
    body["outputs"] = std::move(outputs);
  } else {
    const auto& failed = std::get<EditorError>(event);
    kind = "failed";
    body["code"] = failed.code;
    body["message"] = failed.message;
  }
  OrderedJson out = OrderedJson::object();
  out[kind] = std::move(body);
  return line_of(out);
}

// Any text that is not valid UTF-8 turns the whole answer into JSON null instead of an object.
// "path" is null for a document that is not a file on disk.
Json current_doc_json(const CurrentDoc& doc) {
  if (!is_valid_utf8(doc.label) || !is_valid_utf8(doc.name) ||
      (doc.path && !is_valid_utf8(*doc.path))) {
    return Json();
  }
  return Json{{"label", doc.label}, {"name", doc.name},
              {"path", doc.path ? Json(*doc.path) : Json()}};
}

}  // namespace ornel::mcp
