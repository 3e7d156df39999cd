// Test builds only (BREVAULT_TEST_HOOKS): update settings given on the command line, so that the
// end-to-end tests can point the program at a release feed they serve on the loopback interface.
// A build without the hooks has none of this.
#pragma once

#ifdef BREVAULT_TEST_HOOKS

#include <string>

#include "common/error.h"
#include "update/update_settings.h"

namespace brevault {

struct TestUpdateOverrides {
  std::string version{};
  std::string feedUrl{};  // http://127.0.0.1:<port>/.../latest.json only
  std::string channel{};
  std::string publicKey{};

  bool empty() const {
    return version.empty() && feedUrl.empty() && channel.empty() && publicKey.empty();
  }
};

// `built` with the given values in place of its own; none given: `built` unchanged.
Result<UpdateSettings> ApplyTestUpdateOverrides(UpdateSettings built,
                                                const TestUpdateOverrides& overrides);

}  // namespace brevault

#endif
