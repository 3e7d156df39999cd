// The connection threads of the loopback servers: a connection never waits while the bound has
// room, and beyond the bound it waits for a free thread instead of being lost.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http_server/local_http_server.h"

namespace brevault {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their thread until the test lets them go.
class Gate {
 public:
  std::function<void()> Job() {
    return [this] {
      std::unique_lock lock(mu_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      ++finished_;
      changed_.notify_all();
    };
  }
  // Whether `count` jobs have started; gives up after a while so a stuck pool fails the test.
  bool WaitStarted(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return started_ >= count; });
  }
  int started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  int finished() {
    std::lock_guard lock(mu_);
    return finished_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = false;
  int started_ = 0;
  int finished_ = 0;
};

TEST(HttpServerConnectionThreads, EveryConnectionRunsAtOnceWhileTheBoundHasRoom) {
  Gate gate;
  ConnectionThreads threads(200);
  for (int i = 0; i < 150; ++i) threads.enqueue(gate.Job());
  EXPECT_TRUE(gate.WaitStarted(150));
  gate.Open();
  threads.shutdown();
  EXPECT_EQ(gate.finished(), 150);
}

TEST(HttpServerConnectionThreads, BeyondTheBoundConnectionsWaitForAFreeThread) {
  Gate gate;
  ConnectionThreads threads(3);
  for (int i = 0; i < 5; ++i) threads.enqueue(gate.Job());
  ASSERT_TRUE(gate.WaitStarted(3));
  EXPECT_EQ(gate.started(), 3);
  gate.Open();
  threads.shutdown();  // runs what waited, then ends every thread
  EXPECT_EQ(gate.finished(), 5);
}

}  // namespace
}  // namespace brevault
