// The stop switch of a long workspace step that the user may cancel (an ISO import or extraction):
// a request stops the step's work until the step reaches the point where it changes the
// workspace for good; from there on it runs to its end and a request is answered "nothing to
// cancel".
#pragma once

#include <mutex>
#include <stop_token>

namespace brevault {

class CancellableRun {
 public:
  // Begin() on entry and End() on every way out of a step.
  class Scope {
   public:
    explicit Scope(CancellableRun& run) : run_(run) { run_.Begin(); }
    ~Scope() { run_.End(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CancellableRun& run_;
  };

  // A new run starts: cancellable, with no stop requested.
  void Begin();
  // The run ended.
  void End();
  // Asks the running step to stop; false when none runs or it is past its point of no return.
  bool Cancel();
  // What the step's work watches (a copy loop, a child process).
  std::stop_token Token();
  // The point of no return: true when a stop was requested before it, and the step must undo
  // what it did and end; false when the step goes on to its end, no longer cancellable.
  bool StopBeforeCommit();

 private:
  std::mutex mu_;
  std::stop_source source_;
  bool cancellable_ = false;
};

}  // namespace brevault
