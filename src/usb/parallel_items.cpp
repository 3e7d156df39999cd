/*
 * Worker threads pull indices from one shared atomic counter until it passes `count` or `failure`
 * reports cancelled, so items are taken in list order but may finish in any order.
 */
#include "usb/parallel_items.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "usb/first_failure.h"

namespace brevault::usb {

Status ForEachInParallel(size_t count, size_t workers, const std::function<Status(size_t)>& work) {
  std::atomic<size_t> next{0};
  FirstFailure failure;
  auto worker = [&] {
    for (;;) {
      size_t index = next.fetch_add(1);
      if (index >= count || failure.cancelled()) return;
      if (Status done = work(index); !done) {
        failure.Record(done.error());
        return;
      }
    }
  };
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i) threads.emplace_back(worker);
  // Clearing destroys the jthreads, which joins them, so every worker has finished before the
  // result is read.
  threads.clear();  // joins
  return failure.result();
}

}  // namespace brevault::usb
