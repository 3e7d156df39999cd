// Base64 with the standard alphabet, in plain C++: the deployment engine's Windows build has no
// OpenSSL, and one encoder serves both.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

// Standard alphabet with "=" padding.
std::string Base64Encode(std::string_view bytes);
// Standard alphabet; the text must be padded to a multiple of four characters.
Result<std::string> Base64Decode(std::string_view text);
// Standard alphabet without padding; any "=" is refused.
Result<std::string> Base64DecodeUnpadded(std::string_view text);

}  // namespace brevault
