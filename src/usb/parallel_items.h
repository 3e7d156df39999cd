// Work on the items of a list by a few threads at once, stopping at the first failure.
#pragma once

#include <cstddef>
#include <functional>

#include "common/error.h"

namespace brevault::usb {

// Calls `work` once for each index below `count`, in list order, from `workers` threads (at
// least one). The first failure is kept and returned; after it no thread takes another item,
// though those in hand are finished.
Status ForEachInParallel(size_t count, size_t workers, const std::function<Status(size_t)>& work);

}  // namespace brevault::usb
