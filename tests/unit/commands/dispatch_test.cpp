/*
 * Tests the command layer. Args reads typed values from an invocation body and reports errors in
 * one fixed form. CommandTable holds handler rows, each with a sync or async kind, and can be
 * limited to a listed set of names. make_invoke_handler turns a table into the host's invoke
 * handler, which FakeHost drives: sync handlers run on the main thread, async handlers run as
 * coroutines off it, and a name with no row is answered "not found".
 */
#include <gtest/gtest.h>

#include "commands/args.h"
#include "commands/command_table.h"
#include "support/fake_host.h"

namespace ornel::commands {
namespace {

using host::Bytes;
using host::Invocation;
using host::IpcBody;
using host::IpcReply;
using host::IpcResult;
using testing::FakeHost;

// Builds an invocation from window editor-0 with the given name and a JSON or bytes body.
Invocation call_with(std::string command, IpcBody body) {
  Invocation call;
  call.label = "editor-0";
  call.command = std::move(command);
  call.body = std::move(body);
  return call;
}

// Turns an argument result into its error text, or "<ok>" on success, so results compare as plain
// strings in one table.
std::string error_of(const ArgResult<auto>& r) { return r ? std::string("<ok>") : r.error(); }

// Each getter error reads "invalid args `key` for command `name`: detail", where the detail names
// the type and value found and the type expected. A null is not a string, and neither "true" nor 1
// is a boolean. u32 refuses a negative, a fraction and 4294967296, which is one past 4294967295,
// its largest value.
TEST(CommandArgs, ErrorTextsOfEachKind) {
  const Json body = {{"title", nullptr}, {"flag", "true"}, {"one", 1},
                     {"neg", -1},        {"frac", 1.5},    {"big", 4294967296ULL},
                     {"list", {"a", 2}}, {"rec", "x"},     {"n", "7"}};
  const Invocation call = call_with("set_window_title", body);
  const Args args(call);
  const std::string prefix = "invalid args `";
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {error_of(args.text("title")),
       "invalid args `title` for command `set_window_title`: invalid type: null, expected a "
       "string"},
      {error_of(args.text("missing")),
       "invalid args `missing` for command `set_window_title`: command set_window_title missing "
       "required key missing"},
      {error_of(args.flag("flag")),
       "invalid args `flag` for command `set_window_title`: invalid type: string \"true\", "
       "expected a boolean"},
      {error_of(args.flag("one")),
       "invalid args `one` for command `set_window_title`: invalid type: integer `1`, expected a "
       "boolean"},
      {error_of(args.u32("neg")),
       "invalid args `neg` for command `set_window_title`: invalid type: integer `-1`, expected "
       "u32"},
      {error_of(args.u32("frac")),
       "invalid args `frac` for command `set_window_title`: invalid type: floating point `1.5`, "
       "expected u32"},
      {error_of(args.u32("big")),
       "invalid args `big` for command `set_window_title`: invalid type: integer `4294967296`, "
       "expected u32"},
      {error_of(args.text_list("list")),
       "invalid args `list` for command `set_window_title`: invalid type: integer `2`, expected a "
       "string"},
      {error_of(args.object("rec")),
       "invalid args `rec` for command `set_window_title`: invalid type: string \"x\", expected a "
       "map"},
      {error_of(args.number("n")),
       "invalid args `n` for command `set_window_title`: invalid type: string \"7\", expected f64"},
      {error_of(args.opt_flag("flag")),
       "invalid args `flag` for command `set_window_title`: invalid type: string \"true\", "
       "expected a boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // The same 4294967296 fits u64, number accepts the fraction, and json returns the null that text
  // refused.
  EXPECT_EQ(args.u64("big"), 4294967296ULL);
  EXPECT_EQ(args.number("frac"), 1.5);
  EXPECT_EQ(args.json("title"), Json(nullptr));
}

TEST(CommandArgs, OptionalsAndPayloadShapes) {
  // opt_flag gives an empty optional both for a null and for a missing key. An array body counts
  // as having no keys, so optionals come back empty and required keys are reported missing.
  const Invocation object = call_with("c", Json{{"a", nullptr}, {"b", true}});
  const Invocation not_object = call_with("c", Json::array({1, 2}));
  // A bytes body is not read as having missing keys: asking for any key, even an optional one,
  // fails with a text that names the bytes payload.
  const Invocation bytes = call_with("load_open_file", Bytes{1, 2});
  EXPECT_EQ(Args(object).opt_flag("a").value(), std::optional<bool>());
  EXPECT_EQ(Args(object).opt_flag("missing").value(), std::optional<bool>());
  EXPECT_EQ(Args(object).opt_flag("b").value(), std::optional<bool>(true));
  EXPECT_EQ(Args(not_object).opt_u32("size").value(), std::optional<std::uint32_t>());
  EXPECT_EQ(error_of(Args(not_object).text("path")),
            "invalid args `path` for command `c`: command c missing required key path");
  const std::string bytes_text =
      "invalid args `path` for command `load_open_file`: command load_open_file expected a value "
      "for key path but the IPC call used a bytes payload";
  EXPECT_EQ(error_of(Args(bytes).text("path")), bytes_text);
  EXPECT_EQ(error_of(Args(bytes).opt_text("path")), bytes_text);

  // The field_ helpers read a plain JSON record rather than an invocation. A missing field gives a
  // short "missing field" text, and null reads as absent for the optional form.
  const Json record = {{"has_doc", true}, {"can_cut", nullptr}};
  EXPECT_EQ(field_flag(record, "has_doc"), true);
  EXPECT_EQ(field_flag(record, "is_dirty").error(), "missing field `is_dirty`");
  EXPECT_EQ(field_opt_flag(record, "can_cut").value(), std::optional<bool>());
}

// Records which sync handlers ran; it is shared between the test and the handler lambdas.
struct Seen {
  std::vector<std::string> ran;
};

// Builds a table limited to three names with their kinds. The title handler records what it got,
// load_open_file replies with 1024 bytes of value 7, and about_open accepts only the target
// "terms". Registrations outside the list, of the other kind, or repeating a name return false.
std::shared_ptr<CommandTable> sample_table(std::shared_ptr<Seen> seen) {
  auto table =
      std::make_shared<CommandTable>(CommandTable::restricted_to({{"set_window_title", Runs::Sync},
                                                                  {"load_open_file", Runs::Sync},
                                                                  {"about_open", Runs::Async}}));
  EXPECT_TRUE(table->add_sync("set_window_title", [seen](host::App& app, const Invocation& call) {
    EXPECT_TRUE(app.on_main_thread());
    auto title = Args(call).text("title");
    if (!title) return fail(title.error());
    seen->ran.push_back("title " + *title);
    return reply();
  }));
  EXPECT_TRUE(table->add_sync(
      "load_open_file", [](host::App&, const Invocation&) { return reply_bytes(Bytes(1024, 7)); }));
  // The async handler takes the invocation by value, so it stays valid across the co_await
  // suspension.
  EXPECT_TRUE(
      table->add_async("about_open", [seen](host::App& app, Invocation call) -> Task<IpcResult> {
        EXPECT_FALSE(app.on_main_thread());
        co_await sleep_for(std::chrono::milliseconds(1));
        auto target = Args(call).text("target");
        if (!target) co_return fail(target.error());
        if (*target != "terms") co_return fail("destinazione sconosciuta");
        co_return reply();
      }));
  // Outside the list, of the wrong kind, or twice: refused.
  EXPECT_FALSE(
      table->add_sync("not_a_command", [](host::App&, const Invocation&) { return reply(); }));
  EXPECT_FALSE(
      table->add_sync("about_open", [](host::App&, const Invocation&) { return reply(); }));
  EXPECT_FALSE(
      table->add_sync("load_open_file", [](host::App&, const Invocation&) { return reply(); }));
  return table;
}

// Drives the table through FakeHost. Extra body keys are ignored, a missing required key comes
// back as the Args text, and the bytes reply arrives as Bytes. The async handler's own failure
// text reaches the caller unchanged. Names that are listed but unregistered, or that differ in
// letter case or by a trailing space, get "not found".
TEST(CommandDispatch, SyncAsyncBytesAndUnknownNames) {
  auto seen = std::make_shared<Seen>();
  host::AppBuilder builder;
  builder.invoke_handler(make_invoke_handler(sample_table(seen)));
  FakeHost host(std::move(builder));

  EXPECT_EQ(host.invoke("editor-0", "set_window_title", Json{{"title", "Doc"}, {"extra", 1}}),
            IpcResult(IpcReply(Json(nullptr))));
  EXPECT_EQ(seen->ran, std::vector<std::string>{"title Doc"});
  EXPECT_EQ(host.invoke("editor-0", "set_window_title").error(),
            "invalid args `title` for command `set_window_title`: command set_window_title "
            "missing required key title");
  auto bytes = host.invoke("editor-0", "load_open_file", Json{{"path", "/x"}});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<Bytes>(*bytes).size(), 1024u);

  EXPECT_EQ(host.invoke("editor-0", "about_open", Json{{"target", "terms"}}),
            IpcResult(IpcReply(Json(nullptr))));
  EXPECT_EQ(host.invoke("editor-0", "about_open", Json{{"target", "x"}}).error(),
            "destinazione sconosciuta");
  // Listed but not registered yet, and a name in another letter case or with a space.
  for (std::string name : {"report_build", "Set_window_title", "set_window_title "}) {
    EXPECT_EQ(host.invoke("editor-0", name).error(), "Command " + name + " not found");
  }
}

// add reports why a row is refused: it has no handler, or it has no name. add_rows reports a name
// that comes twice in one batch as defined twice.
TEST(CommandDispatch, RowsWithoutHandlerOrNameAreRefusedWithTheirReason) {
  CommandTable table;
  EXPECT_EQ(table.add(CommandRow{"debug_log", Runs::Sync, {}, {}}).error(),
            "command debug_log has no handler");
  EXPECT_EQ(table.add(CommandRow{"", Runs::Sync, [](host::App&, const Invocation&) {
                                   return reply();
                                 }, {}}).error(),
            "a command row has no name");
  auto twice = [](host::App&, const Invocation&) { return reply(); };
  const std::vector<CommandRow> rows = {sync_command("debug_log", twice),
                                        sync_command("debug_log", twice)};
  EXPECT_EQ(table.add_rows(rows).error(), "command debug_log is defined twice");
}

}  // namespace
}  // namespace ornel::commands
