// The set of packages with a download or deletion running: one operation per package at a time.
#pragma once

#include <string>

namespace brevault {

struct App;

// Adds the identifier and returns true, or false when it is already active.
bool tryReserveSoftwareOperation(App& app, const std::string& packageId);
void releaseSoftwareOperation(App& app, const std::string& packageId);

}  // namespace brevault
