/*
 * Runs posted tasks and the timers of a virtual clock only when the test calls runPending, advance
 * or runOne. Timers live in a map keyed by increasing ids. advance repeatedly picks the earliest
 * timer due by the target time, moves now_ to it, runs it, and then runs whatever it posted.
 */
#include "platform/manual_loop.h"

namespace brimvale {

void ManualMainLoop::postDelayed(std::chrono::milliseconds delay, Task task) {
  timers_.emplace(nextTimer_++, Timer{now_ + delay, std::chrono::milliseconds(0), std::move(task)});
}

MainLoop::TimerId ManualMainLoop::startRepeating(std::chrono::milliseconds interval, Task task) {
  TimerId id = nextTimer_++;
  timers_.emplace(id, Timer{now_ + interval, interval, std::move(task)});
  return id;
}

int ManualMainLoop::runPending() {
  int count = 0;
  for (;;) {
    Task task;
    {
      // The lock is held only while taking one task, so a task may post more without deadlock;
      // those also run in this same call.
      std::lock_guard guard(readyLock_);
      if (ready_.empty()) break;
      task = std::move(ready_.front());
      ready_.pop_front();
    }
    task();
    ++count;
  }
  return count;
}

void ManualMainLoop::advance(std::chrono::milliseconds by) {
  const auto target = now_ + by;
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due))
        next = it;
    if (next == timers_.end()) break;
    now_ = next->second.due;
    Task task;
    if (next->second.interval.count() > 0) {
      // A repeating timer's task is copied because it stays in the map for its next due time; with
      // a 100 ms interval, advancing 250 ms fires it at 100 and 200.
      task = next->second.task;
      next->second.due += next->second.interval;
    } else {
      task = std::move(next->second.task);
      timers_.erase(next);
    }
    task();
    runPending();
  }
  now_ = target;
  runPending();
}

bool ManualExecutor::runOne() {
  if (queue_.empty()) return false;
  auto work = std::move(queue_.front());
  queue_.pop_front();
  work();
  return true;
}

}  // namespace brimvale
