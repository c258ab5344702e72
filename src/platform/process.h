// The running process: its id and a thread with a chosen stack that the caller waits for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ornel::platform {

std::uint64_t current_process_id();

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it; false when
// the thread could not be started (`body` then did not run).
bool run_on_thread_and_join(const std::function<void()>& body, std::size_t stack_bytes);

}  // namespace ornel::platform
