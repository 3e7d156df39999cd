// A flash's automount guard waits for the read-back that follows it, and is released when none
// comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "usb/automount_handover.h"

namespace brevault::usb {
namespace {

using namespace std::chrono_literals;

// Each destroyed guard adds one to the shared counter, so a test sees exactly when the handover
// has released one.
class CountedGuard : public platform::AutomountGuard {
 public:
  explicit CountedGuard(std::atomic<int>& released) : released_(released) {}
  ~CountedGuard() override { ++released_; }

 private:
  std::atomic<int>& released_;
};

TEST(UsbAutomountHandover, TheReadBackOfTheSameDiskTakesTheGuardOver) {
  std::atomic<int> released = 0;
  AutomountHandover handover(1h);
  handover.Offer("/dev/sdb", std::make_unique<CountedGuard>(released));
  // A claim for another device gets nothing and leaves the offered guard in place, as the later
  // claim of /dev/sdb shows.
  EXPECT_EQ(handover.Claim("/dev/sdc"), nullptr);
  std::unique_ptr<platform::AutomountGuard> claimed = handover.Claim("/dev/sdb");
  ASSERT_NE(claimed, nullptr);
  // A guard is handed over only once: a second claim for the same disk gets nothing.
  EXPECT_EQ(handover.Claim("/dev/sdb"), nullptr);
  EXPECT_EQ(released, 0);
  // After the claim the caller owns the guard, so only dropping the returned pointer releases it.
  claimed.reset();
  EXPECT_EQ(released, 1);
}

TEST(UsbAutomountHandover, AnUnclaimedGuardIsReleasedOnTimeOrByTheNextOffer) {
  std::atomic<int> released = 0;
  {
    AutomountHandover handover(1h);
    handover.Offer("/dev/sdb", std::make_unique<CountedGuard>(released));
    // A new offer releases the unclaimed guard before it, so the earlier disk can no longer be
    // claimed.
    handover.Offer("/dev/sdc", std::make_unique<CountedGuard>(released));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(handover.Claim("/dev/sdb"), nullptr);
  }
  EXPECT_EQ(released, 2) << "the handover's end releases what nobody claimed";

  // With a one millisecond hold the handover releases the guard by itself, with no further call.
  // The loop waits up to ten seconds for the counter to reach three.
  AutomountHandover shortHold(1ms);
  shortHold.Offer("/dev/sdb", std::make_unique<CountedGuard>(released));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (released != 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(shortHold.Claim("/dev/sdb"), nullptr);
}

}  // namespace
}  // namespace brevault::usb
