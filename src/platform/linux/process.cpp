// The process id and joined threads with their own stack size, through POSIX.
#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

namespace ornel::platform {

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

// Blocks until body returns on a new thread with the given stack size; false when the attributes
// or the thread cannot be set up, and then body never runs.
bool run_on_thread_and_join(const std::function<void()>& body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                       pthread_create(
                           &thread, &attr,
                           [](void* arg) -> void* {
                             (*static_cast<const std::function<void()>*>(arg))();
                             return nullptr;
                           },
                           const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace ornel::platform
