// Runs work on the GTK main thread for callers on other threads (the UI server's workers) and
// waits for it, until the window has gone.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace brevault::gtk {

class UiThread {
 public:
  // Must be created on the thread that runs the GTK main loop.
  UiThread();

  // Runs `work` on the UI thread and returns when it has finished; on the UI thread itself it runs
  // at once. Returns false, without running `work`, once Close() was called.
  bool Run(std::function<void()> work);

  // Wakes every waiting caller (their work will not run) and refuses later work. UI thread only.
  void Close();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    bool closed = false;
  };
  struct Call;
  static int Dispatch(void* data);
  static void Release(void* data);

  std::thread::id uiThread_;
  std::shared_ptr<State> state_;
};

}  // namespace brevault::gtk
