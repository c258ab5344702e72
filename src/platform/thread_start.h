// Plain detached threads with a chosen stack size (print jobs and the like).
#pragma once

#include <cstddef>
#include <functional>

namespace ornel::platform {

// Starts `body` on a new detached thread with a stack of `stack_bytes`; false when the
// thread could not be started (`body` is then dropped unrun).
bool start_detached_thread(std::function<void()> body, std::size_t stack_bytes);

}  // namespace ornel::platform
