// Focus probes: secure keyboard entry and the person's idle time.
#pragma once

#include "platform/services/Bridge.h"

namespace platform::Focus {

// Whether secure keyboard entry is on. Main thread.
Bridged<bool> secureInput();
// Seconds since the person last used mouse or keyboard (the helper's own input left out).
Bridged<double> personIdleSeconds();

}  // namespace platform::Focus
