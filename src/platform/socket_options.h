// Options of the loopback listening socket, set the way the operating system spells them.
#pragma once

#include "common/error.h"

namespace brevault::platform {

// Allows a quick rebind of the address and sends small answers at once (no delayed ACK wait).
// Accepted connections inherit both options.
Status SetListenSocketOptions(int socket);

// Lets the system queue as many connections as it allows until they are accepted. A listener
// made with a short queue has the later connections of a burst dropped, and their clients wait a
// second or more before they try again.
Status WidenListenQueue(int socket);

}  // namespace brevault::platform
