// Whether this session has a graphical display to open a window on.
#pragma once

namespace brevault::platform {

bool HasGraphicalDisplay();

}  // namespace brevault::platform
