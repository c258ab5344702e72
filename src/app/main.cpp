// The program's entry: builds the application context on its own 8 MiB thread, then
// starts the chosen mode.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "access/app_context.h"
#include "core/log.h"

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<ornel::AppContext> context;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  auto built = ornel::build_app_context();
  if (built) {
    job->context = std::move(*built);
  } else {
    job->error = built.error();
  }
  return nullptr;
}

}  // namespace

int main(int, char**) {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    ornel::log_fmt("il contesto generato dell'applicazione non si e' potuto creare: {}", job.error);
    return 101;
  }
  ornel::log_line("avvio: l'interfaccia non e' ancora disponibile in questa build");
  return 1;
}
