// Waiting on a request's stop token from a coroutine, so that it can be raced against a
// reply or a timer with the awaitable operators.
#pragma once

#include <chrono>
#include <stop_token>

#include "host/runtime.h"

namespace ornel::mcp {

// Completes when `stop` is requested (at once when it already is). Never completes for a
// token that cannot be stopped, unless the wait itself is cancelled (the other side of an
// `||` finished first).
Task<void> wait_stopped(std::stop_token stop);

// Completes after `d`, or early when the wait is cancelled; never throws.
Task<void> wait_for(std::chrono::steady_clock::duration d);

// A steady-clock deadline turned into the time left (zero when it has passed).
std::chrono::steady_clock::duration time_left(std::chrono::steady_clock::time_point deadline);

}  // namespace ornel::mcp
