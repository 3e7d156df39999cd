// Test builds only (BREVAULT_TEST_HOOKS): the assistant's language model served by an end-to-end
// test on the loopback interface, with the API key kept in this process's memory (a test machine
// has no Secret Service). A build without the hooks has none of this.
#pragma once

#ifdef BREVAULT_TEST_HOOKS

#include <string>

#include "common/error.h"

namespace brevault {

struct App;

// Every bridge from now on forwards to `modelBaseUrl` (http://127.0.0.1:<port>/...), and the API
// key methods keep the key in memory. Refuses an address off the loopback interface.
Status UseTestModel(App& app, const std::string& modelBaseUrl);

}  // namespace brevault

#endif
