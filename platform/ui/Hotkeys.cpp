#include "platform/ui/Hotkeys.h"

#include <sys/types.h>

#include <limits>
#include <string>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/libproc.h"

namespace platform {

namespace carbon = sim::carbon;

namespace {

json::Value stopEvent(const char* by) { return {{"event", "stop"}, {"by", by}}; }

}  // namespace

Hotkeys& Hotkeys::shared() {
  static Hotkeys* hotkeys = new Hotkeys();
  return *hotkeys;
}

Bridged<void> Hotkeys::update(const json::Value& request) {
  auto on = field(request, "on", as::boolean);
  if (!on.ok()) return err(std::move(on).error());

  for (carbon::EventHotKeyRef ref : refs_) (void)carbon::unregisterEventHotKey(ref);
  refs_.clear();
  if (!*on) return {};

  if (!handler_) installHandler();
  if (auto escape = registerKey(kEscapeId, kEscapeKeyCode, 0); !escape.ok()) return escape;

  auto stop = field(request, "stop", as::object);
  if (!stop.ok()) return {};
  auto code = field(*stop, "code", as::integer);
  // A code that is no 32-bit key code counts as none: Escape alone.
  if (!code.ok() || *code < 0 || *code > std::numeric_limits<std::uint32_t>::max()) return {};
  std::uint32_t modifiers = 0;
  if (auto names = field(*stop, "modifiers", as::texts); names.ok())
    for (const std::string& name : *names) modifiers |= carbon::modifierKeyNamed(name);
  return registerKey(kShortcutId, static_cast<std::uint32_t>(*code), modifiers);
}

Bridged<void> Hotkeys::registerKey(std::uint32_t id, std::uint32_t code, std::uint32_t modifiers) {
  carbon::EventHotKeyRef ref = nullptr;
  carbon::OSStatus status = carbon::registerEventHotKey(code, modifiers, {kSignature, id},
                                                        carbon::getApplicationEventTarget(), 0, &ref);
  if (status == carbon::noErr && ref != nullptr) {
    refs_.push_back(ref);
    return {};
  }
  std::string what = id == kEscapeId ? "the Esc key" : "the stop key";
  return err(BridgeError::failed(what + " couldn't be registered (" + std::to_string(status) + ")"));
}

void Hotkeys::installHandler() {
  const carbon::EventTypeSpec pressed{carbon::kEventClassKeyboard, carbon::kEventHotKeyPressed};
  carbon::EventHandlerRef ref = nullptr;
  (void)carbon::installEventHandler(carbon::getApplicationEventTarget(), &Hotkeys::handle, 1, &pressed, this, &ref);
  handler_ = ref;
}

carbon::OSStatus Hotkeys::handle(carbon::EventHandlerCallRef, carbon::EventRef event, void*) {
  carbon::EventHotKeyID id;
  carbon::OSStatus status = carbon::getEventParameter(event, carbon::kEventParamDirectObject, carbon::typeEventHotKeyID,
                                                      nullptr, sizeof id, nullptr, &id);
  if (status != carbon::noErr || id.signature != kSignature) return carbon::eventNotHandledErr;
  if (id.id == kEscapeId) {
    std::optional<sim::cg::Event> source = carbon::copyEventCGEvent(event);
    if (source && postedByProgram(*source)) return carbon::noErr;
  }
  emit(stopEvent(id.id == kEscapeId ? "escape" : "shortcut"));
  return carbon::noErr;
}

bool Hotkeys::postedByProgram(const sim::cg::Event& event) {
  std::int64_t pid = sim::cg::eventGetIntegerValueField(event, sim::cg::kEventSourceUnixProcessID);
  if (pid < 1 || pid > std::numeric_limits<std::int32_t>::max()) return false;
  char name[64] = {};
  int length = sim::libproc::procName(static_cast<pid_t>(pid), name, sizeof name);
  if (length <= 0) return true;
  std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof name);
  return text::lossy_utf8(std::string_view(name, bytes)) != "WindowServer";
}

}  // namespace platform
