// At start-up: what an earlier flash or read-back left on the machine when it was killed mid-way
// (its mount folders, the loop devices of its virtual drives, its automount rules), taken down
// before anything new is made. What a running Brevault process made is left alone.
#pragma once

namespace brevault::usb {

// Each thing taken down is logged; failures too. Without administrator rights nothing this
// program made for a disk can be taken down, so nothing is tried.
void CleanUpAfterKilledRuns();

}  // namespace brevault::usb
