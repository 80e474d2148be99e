#include "platform/sim/world/person.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/frameworks/text_input.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/events.h"
#include "platform/sim/world/keyboard.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/render.h"

namespace platform::sim::person {

namespace {

bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

struct Button {
  cg::MouseButton number;
  cg::EventType down;
  cg::EventType up;
  cg::EventType dragged;
};

std::optional<Button> buttonNamed(std::string_view name) {
  if (name == "left") return Button{0, cg::kEventLeftMouseDown, cg::kEventLeftMouseUp, cg::kEventLeftMouseDragged};
  if (name == "right")
    return Button{1, cg::kEventRightMouseDown, cg::kEventRightMouseUp, cg::kEventRightMouseDragged};
  if (name == "middle")
    return Button{2, cg::kEventOtherMouseDown, cg::kEventOtherMouseUp, cg::kEventOtherMouseDragged};
  return std::nullopt;
}

// The buttons the person holds down, by number.
struct Held {
  std::mutex mutex;
  std::set<cg::MouseButton> buttons;
};

Held& held() {
  static Held h;
  return h;
}

cg::EventFlags flagsOf(const json::Value& input) {
  cg::EventFlags flags = 0;
  const json::Value::array_t* names = json::array_member(input, "modifiers");
  if (names == nullptr) return flags;
  for (const json::Value& name : *names) {
    if (!name.is_string()) continue;
    const auto& n = name.get_ref<const std::string&>();
    if (n == "shift") flags |= cg::kEventFlagMaskShift;
    if (n == "control") flags |= cg::kEventFlagMaskControl;
    if (n == "option") flags |= cg::kEventFlagMaskAlternate;
    if (n == "command") flags |= cg::kEventFlagMaskCommand;
  }
  return flags;
}

// A point [x, y] of two finite numbers.
std::optional<cg::EventPoint> pointOf(const json::Value* value) {
  if (value == nullptr || !value->is_array() || value->size() != 2) return std::nullopt;
  const json::Value& x = (*value)[0];
  const json::Value& y = (*value)[1];
  if (!x.is_number() || !y.is_number()) return std::nullopt;
  cg::EventPoint p{x.get<double>(), y.get<double>()};
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  return p;
}

void pointer(cg::EventType type, cg::EventPoint at, cg::MouseButton button, std::int64_t clicks,
             cg::EventFlags flags) {
  cg::Event event;
  event.type = type;
  event.location = at;
  event.button = button;
  event.flags = flags;
  if (clicks > 0) event.fields[cg::kMouseEventClickState] = clicks;
  cg::events::hardware(event);
}

// The pointer goes to a point: a drag of the lowest button held, else a plain move.
void moveTo(cg::EventPoint at, cg::EventFlags flags) {
  std::optional<cg::MouseButton> dragging;
  {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    if (!h.buttons.empty()) dragging = *h.buttons.begin();
  }
  cg::EventType type = cg::kEventMouseMoved;
  if (dragging == 0) type = cg::kEventLeftMouseDragged;
  if (dragging == 1) type = cg::kEventRightMouseDragged;
  if (dragging && *dragging >= 2) type = cg::kEventOtherMouseDragged;
  pointer(type, at, dragging.value_or(0), 0, flags);
}

void press(const Button& button, cg::EventPoint at, std::int64_t clicks, cg::EventFlags flags) {
  {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    h.buttons.insert(button.number);
  }
  pointer(button.down, at, button.number, clicks, flags);
}

void release(const Button& button, cg::EventPoint at, std::int64_t clicks, cg::EventFlags flags) {
  {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    h.buttons.erase(button.number);
  }
  pointer(button.up, at, button.number, clicks, flags);
}

void key(std::uint16_t code, cg::EventFlags flags) {
  for (bool down : {true, false}) {
    cg::Event event;
    event.type = down ? cg::kEventKeyDown : cg::kEventKeyUp;
    event.keyDown = down;
    event.flags = flags;
    event.location = cg::events::pointer();
    event.fields[cg::kKeyboardEventKeycode] = code;
    cg::events::hardware(event);
  }
}

// Types a text key by key, as the person would on the current layout; false when the layout has
// no keys that type.
bool type(std::string_view text) {
  const UCKeyboardLayout* layout = keyLayoutOf(currentKeyboardLayout());
  if (layout == nullptr) return false;
  for (const std::u16string& units : text::grapheme_units(text)) {
    std::string character = text::from_utf16(units);
    if (character == "\n" || character == "\r\n") character = "\r";
    for (const KeyStroke& stroke : keyStrokesFor(layout, character)) {
      cg::EventFlags flags = ((stroke.modifiers & uc::shiftKey) != 0 ? cg::kEventFlagMaskShift : 0) |
                             ((stroke.modifiers & uc::optionKey) != 0 ? cg::kEventFlagMaskAlternate : 0);
      key(stroke.code, flags);
    }
  }
  return true;
}

bool shown(const appkit::View& view) {
  for (const appkit::View* v = &view; v != nullptr; v = v->superview())
    if (v->isHidden()) return false;
  return true;
}

const appkit::Button* findButton(const appkit::View& view, std::string_view title) {
  if (const auto* button = dynamic_cast<const appkit::Button*>(&view); button && button->title() == title && shown(*button))
    return button;
  for (const auto& sub : view.subviews())
    if (const appkit::Button* found = findButton(*sub, title)) return found;
  return nullptr;
}

}  // namespace

std::optional<cg::EventPoint> buttonCentre(std::string_view title) {
  MainQueue::expectMainThread("person::buttonCentre");
  std::vector<std::uint32_t> order;
  {
    DesktopLock d;
    const World& world = d->world;
    for (const Window& w : world.windows)
      if (w.content != nullptr && w.pid == selfPid() && world.visible(w))
        order.push_back(w.number);
  }
  for (std::uint32_t number : order) {
    auto panel = appkit::Panel::withNumber(number);
    if (!panel || !panel->isVisible() || !panel->contentView()) continue;
    panel->layoutIfNeeded();
    const appkit::Button* button = findButton(*panel->contentView(), title);
    if (button == nullptr) continue;
    appkit::Size size = button->frame().size;
    appkit::Point inWindow = button->convertToWindow({size.width / 2, size.height / 2});
    appkit::Point onScreen{panel->frame().origin.x + inWindow.x, panel->frame().origin.y + inWindow.y};
    appkit::Rect global = appkit::toGlobal({onScreen, {0, 0}});
    return cg::EventPoint{global.origin.x, global.origin.y};
  }
  return std::nullopt;
}

void reset() {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  h.buttons.clear();
}

Result<std::string, std::string> look(const std::string& folder, std::string_view name) {
  if (!plainName(name)) return err("not a picture name: " + std::string(name));
  std::optional<Display> main;
  {
    DesktopLock d;
    for (const Display& display : d->world.displays)
      if (display.main) main = display;
  }
  if (!main) return err(std::string("no main display"));
  std::uint32_t width = main->mode ? main->mode->pixelWidth
                                   : static_cast<std::uint32_t>(std::lround(main->bounds.width));
  std::uint32_t height = main->mode ? main->mode->pixelHeight
                                    : static_cast<std::uint32_t>(std::lround(main->bounds.height));
  std::optional<Image> seen = renderDisplay(main->id, width, height, std::nullopt, true);
  if (!seen) return err(std::string("no main display"));
  std::string path = folder + "/" + std::string(name) + ".png";
  VELK_TRY(png::write(*seen, path));
  return path;
}

Result<void, std::string> act(const json::Value& input) {
  if (!input.is_object()) return err(std::string("the person's input is an object"));
  if (const json::Value* name = json::member(input, "look")) {
    if (!name->is_string()) return err(std::string("look takes a picture name"));
    const char* folder = std::getenv("VELK_SIM_PICTURES");
    if (folder == nullptr || *folder == '\0') return err(std::string("no picture folder (VELK_SIM_PICTURES is not set)"));
    VELK_TRY(look(folder, name->get_ref<const std::string&>()));
    return {};
  }
  cg::EventFlags flags = flagsOf(input);
  if (json::member(input, "key") != nullptr) {
    std::optional<std::uint64_t> code = json::u64_member(input, "key");
    if (!code || *code > std::numeric_limits<std::uint16_t>::max())
      return err(std::string("key takes a virtual key code from 0 to 65535"));
    key(static_cast<std::uint16_t>(*code), flags);
    return {};
  }
  if (const json::Value* text = json::member(input, "text")) {
    if (!text->is_string()) return err(std::string("text takes a string"));
    if (!type(text->get_ref<const std::string&>())) return err(std::string("the keyboard layout types no text"));
    return {};
  }
  std::optional<Button> button = buttonNamed("left");
  if (const json::Value* name = json::member(input, "button")) {
    button = name->is_string() ? buttonNamed(name->get_ref<const std::string&>()) : std::nullopt;
    if (!button) return err(std::string(R"(button is "left", "right" or "middle")"));
  }
  const std::string notAPoint = "a point is [x, y], two finite numbers";
  if (const json::Value* where = json::member(input, "move")) {
    auto to = pointOf(where);
    if (!to) return err(notAPoint);
    moveTo(*to, flags);
    return {};
  }
  if (const json::Value* where = json::member(input, "press")) {
    auto at = pointOf(where);
    if (!at) return err(notAPoint);
    moveTo(*at, flags);
    press(*button, *at, 1, flags);
    return {};
  }
  if (const json::Value* where = json::member(input, "release")) {
    std::optional<cg::EventPoint> at = where->is_boolean() && where->get<bool>() ? cg::events::pointer() : pointOf(where);
    if (!at) return err(notAPoint + ", or true for where the pointer is");
    moveTo(*at, flags);
    release(*button, *at, 1, flags);
    return {};
  }
  if (const json::Value* target = json::member(input, "click")) {
    std::int64_t clicks = 1;
    if (json::member(input, "count") != nullptr) {
      auto count = json::u64_member(input, "count");
      if (!count || *count < 1 || *count > 3) return err(std::string("count is 1, 2 or 3"));
      clicks = static_cast<std::int64_t>(*count);
    }
    std::optional<cg::EventPoint> at;
    if (target->is_string()) {
      const std::string& title = target->get_ref<const std::string&>();
      at = buttonCentre(title);
      if (!at) return err("no button titled " + json::write(json::Value(title)) + " on the helper's windows on screen");
    } else {
      at = pointOf(target);
      if (!at) return err(notAPoint + ", or a button's title");
    }
    moveTo(*at, flags);
    press(*button, *at, clicks, flags);
    release(*button, *at, clicks, flags);
    return {};
  }
  return err(std::string("unknown input: the person's input is one of look, key, text, move, press, release, click"));
}

}  // namespace platform::sim::person
