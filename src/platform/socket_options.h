// Options of the loopback listening socket, set the way the operating system spells them.
#pragma once

#include "common/error.h"

namespace brevault::platform {

// Allows a quick rebind of the address and sends small answers at once (no delayed ACK wait).
// Accepted connections inherit both options.
Status SetListenSocketOptions(int socket);

}  // namespace brevault::platform
