// The pointer overlay that shows where a session acts.
#pragma once

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform {

class Overlay {
 public:
  static Overlay& shared();
  Bridged<void> cue(const json::Value& request);

 private:
  Overlay() = default;
};

}  // namespace platform
