#include "shell/gtk/ui_thread.h"

#include <glib.h>

namespace brevault::gtk {

struct UiThread::Call {
  std::shared_ptr<State> state;
  std::function<void()> work;
  bool done = false;
};

UiThread::UiThread() : uiThread_(std::this_thread::get_id()), state_(std::make_shared<State>()) {}

bool UiThread::Run(std::function<void()> work) {
  if (std::this_thread::get_id() == uiThread_) {
    {
      std::lock_guard lock(state_->mu);
      if (state_->closed) return false;
    }
    work();
    return true;
  }
  auto call = std::make_shared<Call>(Call{state_, std::move(work)});
  std::unique_lock lock(state_->mu);
  if (state_->closed) return false;
  // An idle source, not g_main_context_invoke: that would run the work right here when the main
  // loop is not running yet, on a thread GTK must never be touched from.
  g_idle_add_full(G_PRIORITY_DEFAULT, &UiThread::Dispatch, new std::shared_ptr<Call>(call),
                  &UiThread::Release);
  state_->changed.wait(lock, [&] { return call->done || state_->closed; });
  return call->done;
}

void UiThread::Close() {
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->changed.notify_all();
}

int UiThread::Dispatch(void* data) {
  Call& call = **static_cast<std::shared_ptr<Call>*>(data);
  State& state = *call.state;
  {
    std::lock_guard lock(state.mu);
    if (state.closed) return G_SOURCE_REMOVE;
  }
  // Closing happens on this thread too, so the window is still there while the work runs.
  call.work();
  {
    std::lock_guard lock(state.mu);
    call.done = true;
  }
  state.changed.notify_all();
  return G_SOURCE_REMOVE;
}

void UiThread::Release(void* data) { delete static_cast<std::shared_ptr<Call>*>(data); }

}  // namespace brevault::gtk
