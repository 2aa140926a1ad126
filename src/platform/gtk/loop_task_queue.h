// Work handed to the GTK main loop from any thread. Tasks run in the order
// they were posted, each in its own turn of the loop (never inside the
// caller's callback). Once closed, the queue refuses new work and drops what
// is still waiting. Shared, so a responder that outlives the backend can
// still ask and be told no.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mirvel::platform::gtk {

class LoopTaskQueue : public std::enable_shared_from_this<LoopTaskQueue> {
 public:
  static std::shared_ptr<LoopTaskQueue> create();

  // Thread-safe; false once the queue is closed.
  bool post(std::function<void()> task);
  // Stops taking work and forgets what waits. Call on the loop thread.
  void close();
  bool closed() const;

  // The loop thread is the one that called bind_loop_thread() last.
  void bind_loop_thread();
  bool on_loop_thread() const;

 private:
  LoopTaskQueue() = default;
  static int drain(void* raw_self);
  void run_waiting_tasks();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  bool drain_scheduled_ = false;
  std::thread::id loop_thread_;
};

}  // namespace mirvel::platform::gtk
