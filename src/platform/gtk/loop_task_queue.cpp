#include "platform/gtk/loop_task_queue.h"

#include <glib.h>

namespace mirvel::platform::gtk {

namespace {
// The idle source keeps the queue alive until it has run.
void release_queue_ref(gpointer raw) { delete static_cast<std::shared_ptr<LoopTaskQueue>*>(raw); }
}  // namespace

std::shared_ptr<LoopTaskQueue> LoopTaskQueue::create() {
  return std::shared_ptr<LoopTaskQueue>(new LoopTaskQueue());
}

bool LoopTaskQueue::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  // g_idle_add_full is safe from any thread and wakes the default context.
  if (schedule)
    g_idle_add_full(G_PRIORITY_DEFAULT, &LoopTaskQueue::drain, new std::shared_ptr<LoopTaskQueue>(shared_from_this()),
                     release_queue_ref);
  return true;
}

int LoopTaskQueue::drain(void* raw_self) {
  (*static_cast<std::shared_ptr<LoopTaskQueue>*>(raw_self))->run_waiting_tasks();
  return G_SOURCE_REMOVE;
}

void LoopTaskQueue::run_waiting_tasks() {
  std::size_t budget;
  {
    std::lock_guard lock(mutex_);
    drain_scheduled_ = false;
    // Only what waited when this turn began: work posted by these tasks waits
    // for the next turn, so input and redraws are never starved.
    budget = tasks_.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void LoopTaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // The dropped tasks are destroyed here, outside the lock.
}

bool LoopTaskQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void LoopTaskQueue::bind_loop_thread() {
  std::lock_guard lock(mutex_);
  loop_thread_ = std::this_thread::get_id();
}

bool LoopTaskQueue::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

}  // namespace mirvel::platform::gtk
