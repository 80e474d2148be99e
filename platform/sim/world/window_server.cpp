#include "platform/sim/world/window_server.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/base/text.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/carbon.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/frameworks/text_input.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/keyboard.h"

namespace platform::sim::windowserver {

namespace {

constexpr cg::EventFlags kShiftFlag = cg::kEventFlagMaskShift;
constexpr cg::EventFlags kControlFlag = cg::kEventFlagMaskControl;
constexpr cg::EventFlags kOptionFlag = cg::kEventFlagMaskAlternate;
constexpr cg::EventFlags kCommandFlag = cg::kEventFlagMaskCommand;

// Which window holds each mouse button's press (0 left, 1 right, 2 the others).
struct Presses {
  std::mutex mutex;
  std::map<int, std::uint32_t> window;
};

Presses& presses() {
  static Presses p;
  return p;
}

enum class Phase { down, up, dragged, none };

struct Pointer {
  int button = -1;  // -1: no button (a move or a scroll)
  Phase phase = Phase::none;
};

std::optional<Pointer> pointerKind(cg::EventType type) {
  switch (type) {
    case cg::kEventLeftMouseDown: return Pointer{0, Phase::down};
    case cg::kEventLeftMouseUp: return Pointer{0, Phase::up};
    case cg::kEventLeftMouseDragged: return Pointer{0, Phase::dragged};
    case cg::kEventRightMouseDown: return Pointer{1, Phase::down};
    case cg::kEventRightMouseUp: return Pointer{1, Phase::up};
    case cg::kEventRightMouseDragged: return Pointer{1, Phase::dragged};
    case cg::kEventOtherMouseDown: return Pointer{2, Phase::down};
    case cg::kEventOtherMouseUp: return Pointer{2, Phase::up};
    case cg::kEventOtherMouseDragged: return Pointer{2, Phase::dragged};
    case cg::kEventMouseMoved:
    case cg::kEventScrollWheel: return Pointer{};
    default: return std::nullopt;
  }
}

bool isKeyboard(cg::EventType type) {
  return type == cg::kEventKeyDown || type == cg::kEventKeyUp || type == cg::kEventFlagsChanged;
}

// Runs on the main thread: at once when already there, else queued behind earlier work.
void onMain(MainQueue::Job job) {
  if (MainQueue::isMainThread())
    job();
  else
    MainQueue::shared().async(std::move(job));
}

appkit::EventType appkitType(cg::EventType type) {
  if (type == cg::kEventLeftMouseDown) return appkit::EventType::leftMouseDown;
  if (type == cg::kEventLeftMouseUp) return appkit::EventType::leftMouseUp;
  if (type == cg::kEventKeyDown) return appkit::EventType::keyDown;
  if (type == cg::kEventKeyUp) return appkit::EventType::keyUp;
  return appkit::EventType::other;
}

ReceivedInput received(const cg::Event& event, InputOrigin origin, std::uint32_t window) {
  ReceivedInput r;
  r.type = event.type;
  r.x = event.location.x;
  r.y = event.location.y;
  r.window = window;
  r.keyCode = cg::eventGetIntegerValueField(event, cg::kKeyboardEventKeycode);
  r.clickCount = cg::eventGetIntegerValueField(event, cg::kMouseEventClickState);
  r.flags = event.flags;
  r.origin = origin;
  r.sourcePid = static_cast<std::int32_t>(cg::eventGetIntegerValueField(event, cg::kEventSourceUnixProcessID));
  r.at = Clock::shared().uptime();
  return r;
}

void append(Process& process, ReceivedInput input) {
  if (process.input.size() >= kInputLogLimit)
    process.input.erase(process.input.begin(),
                        process.input.begin() + static_cast<std::ptrdiff_t>(process.input.size() - kInputLogLimit + 1));
  process.input.push_back(std::move(input));
}

// A press in an app's window gives the app's focus to the element under it that can take focus
// (the deepest such element or its nearest ancestor that can); elsewhere the focus stays.
void focusAt(Process& process, std::uint32_t window, double x, double y) {
  AxTree& tree = process.ax;
  for (int node = tree.nodeAt(window, x, y); node >= 0; node = tree.nodes[static_cast<std::size_t>(node)].parent) {
    const AxNode& n = tree.nodes[static_cast<std::size_t>(node)];
    auto focused = n.attributes.find("AXFocused");
    bool settable = std::find(n.settable.begin(), n.settable.end(), "AXFocused") != n.settable.end();
    if (!settable || focused == n.attributes.end() ||
        (focused->second.state != AxSlot::State::value && focused->second.state != AxSlot::State::noValue))
      continue;
    const bool* on = std::get_if<bool>(&focused->second.data);
    if (focused->second.state != AxSlot::State::value || on == nullptr || !*on) tree.setFocus(node, true);
    return;
  }
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < utf8.size();) units += text::next_code_point(utf8, at) > 0xFFFF ? 2 : 1;
  return units;
}

// Applies typed text to the app's focused text field or area, as its text system does: a
// backspace deletes the last character, a return, a line feed or the two together make one line
// break and a tab one tab, in a text area only; other control characters type nothing. A field that is disabled or whose value cannot be read takes nothing.
void edit(Process& process, std::string_view typed) {
  AxTree& tree = process.ax;
  auto focus = tree.appAttributes.find("AXFocusedUIElement");
  if (focus == tree.appAttributes.end() || focus->second.state != AxSlot::State::value) return;
  const AxRef* ref = std::get_if<AxRef>(&focus->second.data);
  if (ref == nullptr || ref->node < 0 || static_cast<std::size_t>(ref->node) >= tree.nodes.size()) return;
  AxNode& node = tree.nodes[static_cast<std::size_t>(ref->node)];
  const std::string* role = node.text("AXRole");
  if (role == nullptr) return;
  bool multiLine = *role == "AXTextArea";
  if (!multiLine && *role != "AXTextField" && *role != "AXComboBox") return;
  if (auto enabled = node.attributes.find("AXEnabled"); enabled != node.attributes.end() &&
      enabled->second.state == AxSlot::State::value) {
    if (const bool* on = std::get_if<bool>(&enabled->second.data); on != nullptr && !*on) return;
  }
  auto value = node.attributes.find("AXValue");
  if (value == node.attributes.end()) return;
  std::string current;
  if (value->second.state == AxSlot::State::value) {
    const std::string* text = std::get_if<std::string>(&value->second.data);
    if (text == nullptr) return;
    current = *text;
  } else if (value->second.state != AxSlot::State::noValue) {
    return;
  }
  for (std::size_t at = 0; at < typed.size();) {
    char32_t c = text::next_code_point(typed, at);
    if (c == U'\b') {
      std::size_t characters = text::count_graphemes(current);
      if (characters > 0) current = text::first_graphemes(current, characters - 1);
    } else if (c == U'\r' || c == U'\n') {
      if (c == U'\r' && at < typed.size() && typed[at] == '\n') ++at;
      if (multiLine) current += '\n';
    } else if (c == U'\t') {
      if (multiLine) current += '\t';
    } else if (!text::is_control(c)) {
      text::append_utf8(current, c);
    }
  }
  value->second = AxSlot::of(current);
  if (auto count = node.attributes.find("AXNumberOfCharacters");
      count != node.attributes.end() && count->second.state == AxSlot::State::value &&
      std::holds_alternative<double>(count->second.data))
    count->second.data = static_cast<double>(utf16Length(current));
}

// The text a key press gives the process: the text the event carries, else the key translated
// through the current layout with the process's pending dead key. A shortcut (command or control
// held) types nothing.
std::string typedBy(Process& process, const cg::Event& event, KeyboardLayoutKind layoutKind) {
  if ((event.flags & (kCommandFlag | kControlFlag)) != 0) return {};
  if (!event.unicode.empty()) {
    process.deadKeyState = 0;
    return text::from_utf16(event.unicode);
  }
  const UCKeyboardLayout* layout = keyLayoutOf(layoutKind);
  if (layout == nullptr) return {};
  std::uint32_t modifiers = ((event.flags & kShiftFlag) != 0 ? uc::shiftKey : 0) |
                            ((event.flags & kOptionFlag) != 0 ? uc::optionKey : 0);
  auto code = static_cast<std::uint16_t>(cg::eventGetIntegerValueField(event, cg::kKeyboardEventKeycode));
  KeyTyped typed = typeKey(*layout, code, modifiers, process.deadKeyState, true);
  process.deadKeyState = typed.deadKeyState;
  return text::from_utf16(typed.text);
}

std::uint32_t hotKeyModifiers(cg::EventFlags flags) {
  return ((flags & kCommandFlag) != 0 ? carbon::cmdKey : 0) | ((flags & kShiftFlag) != 0 ? carbon::shiftKey : 0) |
         ((flags & kOptionFlag) != 0 ? carbon::optionKey : 0) | ((flags & kControlFlag) != 0 ? carbon::controlKey : 0);
}

std::int32_t frontApp() {
  DesktopLock d;
  for (const Process& p : d->world.processes)
    if (p.app && p.app->active && !p.app->terminated) return p.pid;
  return 0;
}

// A key event at the system level, on the main thread: a press meets the hot keys first; what no
// hot key (nor a receiver of keys not taken) takes goes to the front app.
void routeKey(const cg::Event& event, InputOrigin origin) {
  if (event.type == cg::kEventKeyDown) {
    carbon::KeyPress press;
    press.keyCode = static_cast<std::uint32_t>(cg::eventGetIntegerValueField(event, cg::kKeyboardEventKeycode));
    press.modifiers = hotKeyModifiers(event.flags);
    press.cgEvent = event;
    carbon::KeyOutcome outcome = carbon::pressKey(press);
    if (outcome.taken || outcome.received) return;
  }
  if (std::int32_t front = frontApp(); front != 0) toProcess(front, event, origin);
}

}  // namespace

Receiver route(const cg::Event& event, InputOrigin origin) {
  if (isKeyboard(event.type)) {
    onMain([event, origin] { routeKey(event, origin); });
    return {};
  }
  std::optional<Pointer> kind = pointerKind(event.type);
  if (!kind) return {};
  std::optional<std::uint32_t> held;
  if (kind->phase == Phase::up || kind->phase == Phase::dragged) {
    Presses& p = presses();
    std::lock_guard lock(p.mutex);
    if (auto it = p.window.find(kind->button); it != p.window.end()) {
      held = it->second;
      if (kind->phase == Phase::up) p.window.erase(it);
    }
  }
  Receiver to;
  bool panel = false;
  bool activates = false;
  {
    DesktopLock d;
    World& world = d->world;
    const Window* window = nullptr;
    if (held) {
      window = world.window(*held);
      if (window != nullptr && !world.visible(*window)) window = nullptr;
    }
    if (window == nullptr) window = world.windowAt(event.location.x, event.location.y);
    if (window == nullptr) return {};
    to = {window->pid, window->number};
    panel = window->content != nullptr && window->pid == selfPid();
    if (!panel) {
      if (Process* owner = world.process(window->pid)) {
        append(*owner, received(event, origin, window->number));
        if (kind->phase == Phase::down) {
          focusAt(*owner, window->number, event.location.x, event.location.y);
          const std::optional<RunningApp>& app = owner->app;
          activates = app && !app->active && !app->terminated && app->activationPolicy == ActivationPolicy::regular;
        }
      }
    }
  }
  if (kind->phase == Phase::down) {
    Presses& p = presses();
    std::lock_guard lock(p.mutex);
    p.window[kind->button] = to.window;
  }
  // A press in a window of an app in the background brings the app to the front.
  if (activates) {
    if (auto app = RunningApplication::withProcessIdentifier(to.pid)) (void)app->activateWithOptions(0);
  }
  if (panel) {
    onMain([number = to.window, type = appkitType(event.type), event] {
      (void)appkit::deliverMouse(number, type, event.location.x, event.location.y, event);
    });
  }
  return to;
}

void toProcess(std::int32_t pid, const cg::Event& event, InputOrigin origin) {
  ReceivedInput input = received(event, origin, 0);
  DesktopLock d;
  Process* process = d->world.process(pid);
  if (process == nullptr) return;
  if (event.type == cg::kEventKeyDown) {
    input.text = typedBy(*process, event, d->keyboard.layout);
    edit(*process, input.text);
  }
  append(*process, std::move(input));
}

void reset() {
  Presses& p = presses();
  std::lock_guard lock(p.mutex);
  p.window.clear();
}

}  // namespace platform::sim::windowserver
