// The attachments of a technical support request: which file qualifies, the logs stripped of
// the user's name, the one-entry archive they travel in, and the upload to the new ticket.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/support_client.h"
#include "services/support_request.h"

namespace ornel {

inline constexpr std::uint64_t kMaxAttachmentBytes = 26'214'400;  // 25 MiB

// An extension of the list, a regular file (links followed), at most 25 MiB.
bool is_attachable_file(const std::filesystem::path& path);

// Every user folder name after "\users\" or "/users/" (any case) replaced by "…"; the result
// cut to its last 2 MiB, starting after the first line end of that tail.
std::string anonymize_user_paths(std::string_view text);

// A ZIP archive holding one stored entry.
std::vector<std::uint8_t> zip_single_entry(std::string_view name, std::string_view data);

// The name as the "X-Filename" header carries it: unchanged when printable ASCII, else
// percent-encoded whole.
std::string header_file_name(std::string_view name);

// "ornel-log-<seconds>.zip" / "ornel-mcp-<seconds>.zip" for the current time.
std::string console_archive_name();
std::string trace_archive_name();

// The MCP trace as it is attached: the older file then the current one, double backslashes
// made single; none when the current file cannot be read or the text is blank.
std::optional<std::string> prepared_mcp_trace(const std::filesystem::path& mcp_folder);

// POSTs the bytes to the ticket's attachments with its upload token.
[[nodiscard]] std::expected<void, SupportError> upload_support_attachment(
    const SupportSettings& settings, const TicketContext& context, const CreatedTicket& created,
    std::string_view name, std::string_view bytes);

}  // namespace ornel
