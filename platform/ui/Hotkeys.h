// The global stop keys while a session holds control.
#pragma once

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform {

class Hotkeys {
 public:
  static Hotkeys& shared();
  Bridged<void> update(const json::Value& request);

 private:
  Hotkeys() = default;
};

}  // namespace platform
