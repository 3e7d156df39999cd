/*
 * Sets SO_REUSEADDR and TCP_NODELAY on a listening TCP socket and can enlarge its accept queue.
 * Each failing setsockopt or listen becomes an error naming the option or call, with errno.
 */
#include "platform/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace brevault::platform {

namespace {

// Turns on a boolean option by passing an int of 1. The name is used only in the error.
Status SetFlag(int socket, int level, int option, const char* name) {
  int on = 1;
  if (setsockopt(socket, level, option, &on, sizeof on) != 0) {
    return Fail("failed to set socket option", SystemError(name, errno));
  }
  return Ok();
}

}  // namespace

Status SetListenSocketOptions(int socket) {
  if (Status reuse = SetFlag(socket, SOL_SOCKET, SO_REUSEADDR, "SO_REUSEADDR"); !reuse)
    return reuse;
  return SetFlag(socket, IPPROTO_TCP, TCP_NODELAY, "TCP_NODELAY");
}

Status WidenListenQueue(int socket) {
  // Listening again on a listening socket only changes the length of its queue.
  if (listen(socket, SOMAXCONN) != 0) {
    return Fail("failed to widen the listen queue", SystemError("listen", errno));
  }
  return Ok();
}

}  // namespace brevault::platform
