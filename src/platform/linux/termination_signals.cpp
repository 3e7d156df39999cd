/*
 * Blocks SIGINT and SIGTERM so they stay pending instead of ending the process, and later takes
 * one of them with sigwait.
 */
#include "platform/termination_signals.h"

#include <pthread.h>
#include <signal.h>

namespace brevault::platform {

namespace {

sigset_t TerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void HoldTerminationRequests() {
  sigset_t signals = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForTerminationRequest() {
  sigset_t signals = TerminationSignals();
  int received = 0;
  // sigwait returns nonzero on failure, so the loop retries until a signal is actually taken;
  // which signal it was is not used.
  while (sigwait(&signals, &received) != 0) {
  }
}

}  // namespace brevault::platform
