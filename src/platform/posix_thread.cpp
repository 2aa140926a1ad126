/*
 * Runs a callable on a new thread with a stack of the requested size and blocks until it ends; a
 * pthread error code returns as an error with strerror's text.
 */
#include <pthread.h>

#include <cstring>

#include "platform/backend.h"

namespace mirvel::platform {

namespace {
struct ThreadTask {
  const char* name;
  const std::function<void()>* fn;
};

void* thread_main(void* raw) {
  auto* task = static_cast<ThreadTask*>(raw);
  pthread_setname_np(pthread_self(), task->name);
  (*task->fn)();
  return nullptr;
}
}  // namespace

Result<void> run_on_dedicated_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return make_error(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // Lives in this frame and points at the caller's fn; the join below keeps both valid while the
  // thread runs.
  ThreadTask task{name, &fn};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace mirvel::platform
