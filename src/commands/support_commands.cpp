/*
 * Serves the support page: its HTML through support_page_response, plus commands for the service
 * manifest, the editor's account, the page's answers and sending a request. Questions to an editor
 * page go out through ask_editor_value and come back through report_to_shell, which files each
 * answer in PageReplies under the calling window's label and a key. Manifest fetches, ticket
 * creation and attachment uploads are handed to runtime().blocking and awaited. support_send
 * validates the form, picks the sender address, creates the ticket, remembers the sender and then
 * uploads the optional attachments. The names of any attachments that fail go into the receipt.
 */
#include "commands/support_commands.h"

#include <fstream>
#include <sstream>

#include "access/app_context.h"
#include "commands/args.h"
#include "commands/page_questions.h"
#include "core/language.h"
#include "core/strings.h"
#include "core/url.h"
#include "mcp/prefs.h"
#include "platform/webview_runtime.h"
#include "services/support_attachments.h"
#include "services/support_manifest.h"
#include "services/support_request.h"
#include "shell/desktop_env.h"
#include "shell/editor_address.h"
#include "shell/states.h"
#include "ui/support_page.h"

namespace ornel::commands {

namespace {

// Each expression checks that the page function exists before calling it, so on a page without
// that function it evaluates to undefined instead of throwing.
constexpr std::string_view kAccountInfoExpression =
    "window.__ornelAccountInfo && window.__ornelAccountInfo()";
constexpr std::string_view kAccountEmailExpression =
    "window.__ornelAccountEmail && window.__ornelAccountEmail()";
constexpr std::string_view kConsoleTextExpression =
    "window.__ornelConsoleText && window.__ornelConsoleText()";

// Gathers the context sent with the ticket and its attachments. editor_host stays unset when the
// editor URL does not parse.
TicketContext ticket_context() {
  TicketContext context;
  context.version = app_context().version;
  context.language = std::string(ui_language_code());
  context.user_agent = support_user_agent(context.version);
  context.widget = support_settings().widget;
  context.system = system_version_text();
  context.package = platform::package_full_name();
  if (const auto url = parse_url(editor_url())) context.editor_host = url->host;
  return context;
}

// The window's current document when it may be attached.
std::optional<std::filesystem::path> current_attachable_document(host::App& app,
                                                                 const std::string& label) {
  Documents* documents = app.state<Documents>();
  if (documents == nullptr) return std::nullopt;
  const auto entry = document_entry(*documents, label);
  if (!entry) return std::nullopt;
  // When both are set, the loaded path wins over the entry's path.
  const auto& path = entry->loaded_path ? entry->loaded_path : entry->path;
  // A missing path, or a file that is_attachable_file rejects, gives none.
  if (!path || !is_attachable_file(*path)) return std::nullopt;
  return path;
}

[[nodiscard]] std::expected<std::string, std::string> read_file_bytes(
    const std::filesystem::path& path) {
  // Reads the whole file in binary mode. A failure to open and a stream error while copying give
  // the same message.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("impossibile leggere il file"));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("impossibile leggere il file"));
  return std::move(out).str();
}

// The page calls this with a key and an optional value. An absent value is stored as none, which
// is the null answer the questions report.
host::IpcResult report_to_shell(host::App& app, const host::Invocation& call) {
  Args args(call);
  auto key = args.text("key");
  if (!key) return fail(key.error());
  auto value = args.opt_text("value");
  if (!value) return fail(value.error());
  auto state = command_state<PageReplies>(app, "PageReplies", call.command);
  if (!state) return fail(state.error());
  auto replies = (*state)->replies.lock();
  if (!replies) return fail("lock poisoned");
  (**replies)[{call.label, *key}] = std::move(*value);
  return reply();
}

Task<host::IpcResult> support_manifest(host::App& app, host::Invocation call) {
  (void)call;
  const std::string version = app_context().version;
  const std::string language(ui_language_code());
  const DataDir data_dir = desktop_data_dir();
  // The lambda captures its inputs by value because it runs on the blocking pool while this
  // coroutine is suspended.
  auto fetch = [version, language, data_dir] {
    return fetch_support_manifest(support_settings(), version, language, data_dir);
  };
  auto manifest = co_await app.runtime().blocking(std::move(fetch));
  if (!manifest) co_return fail(support_error_text(manifest.error()));
  // The manifest is serialized and then parsed back into the reply's Json.
  co_return reply(Json::parse(write_support_manifest(*manifest)));
}

Task<host::IpcResult> support_account(host::App& app, host::Invocation call) {
  auto source = Args(call).text("source");
  if (!source) co_return fail(source.error());
  // source names the editor window to ask. When that window gives no answer, support_account_reply
  // receives none.
  auto answer = co_await ask_editor_value(app, *source, "account-info",
                                          std::string(kAccountInfoExpression));
  co_return reply(Json::parse(support_account_reply(answer)));
}

Task<host::IpcResult> support_send(host::App& app, host::Invocation call) {
  Args args(call);
  auto request = args.object("request");
  if (!request) co_return fail(request.error());
  auto form = read_new_request(*request);
  if (!form) co_return fail(args.invalid("request", form.error()));
  auto source = args.text("source");
  if (!source) co_return fail(source.error());

  // All invalid fields are reported before any question to the page or any network call.
  if (auto fields = check_support_form(*form); !fields.empty())
    co_return fail(support_send_error(fields));

  std::string email(trim_unicode(form->email));
  // The editor's account address replaces the typed one only when it trims to a valid email;
  // otherwise the trimmed form email stays.
  if (auto account = co_await ask_editor_value(app, *source, "account",
                                               std::string(kAccountEmailExpression))) {
    const std::string trimmed(trim_unicode(*account));
    if (is_email_address(trimmed)) email = trimmed;
  }

  const TicketContext context = ticket_context();
  const Json ticket = build_ticket(*form, email, context);
  // The ticket carries the email chosen above, which is also the address remembered and put in the
  // receipt.
  auto send_ticket = [context, ticket] {
    return create_ticket(support_settings(), context, ticket);
  };
  auto created = co_await app.runtime().blocking(std::move(send_ticket));
  if (!created) co_return fail(support_send_error(created.error()));

  const DataDir data_dir = desktop_data_dir();
  // The sender is remembered only after the ticket was created. A failed write here is ignored and
  // the receipt still goes out.
  if (data_dir) (void)write_support_sender(*data_dir, email, form->name.value_or(""));

  std::vector<std::string> rejected;
  // Attachments go only with technical requests; otherwise the form's include flags have no
  // effect.
  if (is_technical_request(*form)) {
    const CreatedTicket ticket_made = *created;
    // upload returns the awaitable from blocking without awaiting it. Each caller awaits it at
    // once, so the uploads run one after another.
    auto upload = [&app, context, ticket_made](std::string name, std::string bytes) {
      auto work = [context, ticket_made, name = std::move(name), bytes = std::move(bytes)] {
        return upload_support_attachment(support_settings(), context, ticket_made, name, bytes)
            .has_value();
      };
      return app.runtime().blocking(std::move(work));
    };
    if (form->include_pdf) {
      if (auto path = current_attachable_document(app, *source)) {
        std::string name = lossy_utf8(path->filename().string());
        bool uploaded = false;
        if (is_attachable_file(*path)) {
          auto bytes = read_file_bytes(*path);
          // The file may have grown since it was checked.
          if (bytes && bytes->size() <= kMaxAttachmentBytes) {
            auto sent = upload(name, std::move(*bytes));
            uploaded = co_await std::move(sent);
          }
        }
        // A PDF that could not be read, was too large or failed to upload is listed by name. When
        // there is no attachable document, nothing is listed.
        if (!uploaded) rejected.push_back(std::move(name));
      }
    }
    if (form->include_logs) {
      // When the page gives no console text, no archive is made and nothing is listed as rejected.
      if (auto text = co_await ask_editor_value(app, *source, "console",
                                                std::string(kConsoleTextExpression))) {
        const std::string name = console_archive_name();
        // User paths are anonymized before zipping, and the text becomes a single console.txt
        // entry.
        const auto archive = zip_single_entry("console.txt", anonymize_user_paths(*text));
        auto sent = upload(name, std::string(archive.begin(), archive.end()));
        if (!co_await std::move(sent)) rejected.push_back(name);
      }
    }
    if (form->include_mcp_trace) {
      // The trace goes only when both the MCP data folder and a prepared trace exist.
      if (const auto folder = mcp::mcp_data_folder(data_dir)) {
        if (auto trace = prepared_mcp_trace(*folder)) {
          const std::string name = trace_archive_name();
          const auto archive = zip_single_entry("mcp-trace.jsonl", anonymize_user_paths(*trace));
          auto sent = upload(name, std::string(archive.begin(), archive.end()));
          if (!co_await std::move(sent)) rejected.push_back(name);
        }
      }
    }
  }
  // The ticket exists at this point; rejected names only the attachments whose upload failed.
  co_return reply(Json::parse(support_receipt(*created, email, rejected)));
}

}  // namespace

// Builds the page from the query's tipo and da parameters, each empty when absent. da names the
// source window, whose attachable document's file name is offered.
host::SchemeResponse support_page_response(host::App& app, const host::SchemeRequest& request,
                                           std::string privacy_url) {
  const LocalPageRequest page{request.path, request.query};
  SupportPageInputs inputs;
  inputs.kind = query_param(page, "tipo").value_or("");
  inputs.source = query_param(page, "da").value_or("");
  if (const auto document = current_attachable_document(app, inputs.source))
    inputs.pdf_name = lossy_utf8(document->filename().string());
  const DataDir data_dir = desktop_data_dir();
  inputs.mcp_trace = mcp_trace_present(mcp::mcp_data_folder(data_dir));
  inputs.sender_name = remembered_sender_name(data_dir);
  inputs.privacy_url = std::move(privacy_url);
  host::SchemeResponse response;
  response.content_type = std::string(kHtmlContentType);
  response.body = support_page_html(inputs, ui_language());
  return response;
}

// Each row pairs the command name the page calls with its handler.
std::vector<CommandRow> support_commands() {
  return {
      async_command("support_manifest", support_manifest),
      sync_command("report_to_shell", report_to_shell),
      async_command("support_account", support_account),
      async_command("support_send", support_send),
  };
}

}  // namespace ornel::commands
