// Where backend-to-UI events go. The UI server's event bus implements it.
#pragma once

#include <string_view>

#include "common/json.h"

namespace brevault {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is one object with text keys.
  virtual void Emit(std::string_view name, const Json& payload) = 0;
};

}  // namespace brevault
