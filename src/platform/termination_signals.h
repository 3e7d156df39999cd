// The requests to end the program that arrive from outside (Ctrl-C in a terminal, a service
// manager's stop).
#pragma once

namespace brevault::platform {

// Keeps the requests from ending the process by themselves, in the calling thread and every
// thread it starts afterwards; call before any thread starts.
void HoldTerminationRequests();
// Waits for the next request held by HoldTerminationRequests.
void WaitForTerminationRequest();

}  // namespace brevault::platform
