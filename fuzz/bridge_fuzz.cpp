// A bridge request through the exported C functions, against the simulated desktop (the built-in
// scene): every text gets a reply that is one JSON object with "ok", and the main thread's queue
// is served after each call as the application loop would.
#include <cstdlib>
#include <string>

#include "bridge/bridge.h"
#include "core/json/json.h"
#include "core/json/read.h"
#include "fuzz/fuzz.h"
#include "platform/sim/main_queue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("VELK_SIM_SCENE");
  ::unsetenv("VELK_SIM_CONTROL");
  velk_cu_set_callback([](const char* event) {
    fuzz::check(event != nullptr && json::parse(event).ok(), "an event that is not JSON");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The request is a C string: it ends at the first NUL.
  const std::string request(fuzz::text(data, size));
  char* reply = velk_cu_call(request.c_str());
  fuzz::check(reply != nullptr, "no reply");
  auto value = json::parse(reply);
  velk_cu_free(reply);
  fuzz::check(value.ok() && value->is_object(), "a reply that is not a JSON object");
  fuzz::check(json::bool_member(*value, "ok").has_value(), "a reply without \"ok\"");
  platform::sim::MainQueue::shared().drain();
  return 0;
}
