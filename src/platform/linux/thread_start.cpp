// Detached threads with their own stack size, through pthreads.
#include "platform/thread_start.h"

#include <pthread.h>

#include <memory>

namespace ornel::platform {
namespace {

void* run_body(void* arg) {
  // Takes ownership of the heap copy, so the function object is deleted when this thread returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

bool start_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = false;
  if (pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0) {
    // The body goes on the heap because the thread outlives this call; if pthread_create fails,
    // owned still deletes it.
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_body, owned.get()) == 0) {
      owned.release();  // the thread owns it now
      started = true;
    }
  }
  // Destroying the attributes after pthread_create does not affect the running thread.
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace ornel::platform
