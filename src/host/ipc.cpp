/*
 * Implements the call's header lookup, the single-use Responder and the standard refusal texts. A
 * Responder pairs a command name with a sink. Its destructor, or a move-assignment over a
 * responder that still holds a sink, rejects the pending call with a fixed text.
 */
#include "host/ipc.h"

#include <fmt/format.h>

namespace ornel::host {

std::optional<std::string_view> Invocation::header(std::string_view name) const {
  // Lookup is exact: the caller must pass the name in lower case.
  const auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

Responder::Responder(std::string command, Sink sink)
    : m_command(std::move(command)), m_sink(std::move(sink)) {}

// The exchange leaves the source without a sink, so its destructor sends nothing.
Responder::Responder(Responder&& other) noexcept
    : m_command(std::move(other.m_command)), m_sink(std::exchange(other.m_sink, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (m_sink)
      respond(std::unexpected(fmt::format("command {} ended without a reply", m_command)));
    m_command = std::move(other.m_command);
    m_sink = std::exchange(other.m_sink, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (m_sink) respond(std::unexpected(fmt::format("command {} ended without a reply", m_command)));
}

void Responder::respond(IpcResult result) {
  if (!m_sink) return;
  // The sink is cleared before it runs, so a respond made from inside the sink does nothing.
  Sink sink = std::exchange(m_sink, nullptr);
  sink(std::move(result));
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string command_not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace ornel::host
