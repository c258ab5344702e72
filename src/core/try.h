// Error propagation for std::expected: `auto value = TRY(read());` gives the value, or
// returns the error unchanged from the enclosing function (CO_TRY: from the coroutine, with
// co_return). An expected<void> gives nothing: `TRY(check());`.
//
// The operand must not contain co_await: g++ 12 fails to compile one inside the statement
// expression these are built on. Await into a local first and pass it: CO_TRY(std::move(r)).
#pragma once

#include <expected>
#include <utility>

#define ORNEL_TRY_OR(leave, ...)                                                       \
  __extension__({                                                                      \
    auto&& ornel_try_result = (__VA_ARGS__);                                           \
    if (!ornel_try_result) leave std::unexpected(std::move(ornel_try_result).error()); \
    *std::move(ornel_try_result);                                                      \
  })

#define TRY(...) ORNEL_TRY_OR(return, __VA_ARGS__)
#define CO_TRY(...) ORNEL_TRY_OR(co_return, __VA_ARGS__)
