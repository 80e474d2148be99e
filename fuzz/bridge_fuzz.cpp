// A bridge request through the exported C functions, against the simulated desktop (the built-in
// scene): every text gets a reply that is one JSON object with "ok", and the main thread's queue
// is served after each call as the application loop would. Every input starts from a fresh
// desktop in a private home folder, so an input that fails does so on its own.
#include <string>

#include "fuzz/desktop.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateHome();
  velk_cu_set_callback([](const char* event) {
    fuzz::check(event != nullptr && json::parse(event).ok(), "an event that is not JSON");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::freshDesktop();
  // The request is a C string: it ends at the first NUL.
  const std::string request(fuzz::text(data, size));
  (void)fuzz::bridge(request.c_str());
  return 0;
}
