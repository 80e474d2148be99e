#include "core/host/testing/bridge_double.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bridge/bridge.h"

namespace bridge_double {
namespace {

std::mutex mutex;
Responder responder;
std::vector<std::string> received;
std::atomic<std::size_t> live_replies{0};
std::atomic<void (*)(const char*)> callback{nullptr};

}  // namespace

void respond(Responder r) {
  std::lock_guard lock(mutex);
  responder = std::move(r);
}

void reply_with(std::string text) {
  respond([text = std::move(text)](std::string_view) { return text; });
}

std::vector<std::string> requests() {
  std::lock_guard lock(mutex);
  return received;
}

void reset() {
  std::lock_guard lock(mutex);
  received.clear();
  responder = nullptr;
}

std::size_t outstanding() { return live_replies.load(); }

void emit(const char* text) {
  if (auto* f = callback.load()) f(text);
}

}  // namespace bridge_double

extern "C" char* velk_cu_call(const char* request) {
  using namespace bridge_double;
  Responder r;
  {
    std::lock_guard lock(mutex);
    received.emplace_back(request);
    r = responder;
  }
  std::optional<std::string> answer = r ? r(request) : std::optional<std::string>("{\"ok\":true}");
  if (!answer) return nullptr;
  char* copy = static_cast<char*>(std::malloc(answer->size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, answer->c_str(), answer->size() + 1);
  live_replies.fetch_add(1);
  return copy;
}

extern "C" void velk_cu_free(char* reply) {
  if (reply == nullptr) return;
  bridge_double::live_replies.fetch_sub(1);
  std::free(reply);
}

extern "C" void velk_cu_run(void) {}

extern "C" void velk_cu_set_callback(void (*f)(const char* event)) { bridge_double::callback.store(f); }
