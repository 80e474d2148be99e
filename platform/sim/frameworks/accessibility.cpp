#include "platform/sim/frameworks/accessibility.h"

#include <atomic>

#include "platform/sim/world/desktop.h"

namespace platform::sim::ax {

struct Handles {
  static Element make(Element::Kind kind, std::int32_t pid, int node, std::uint64_t generation) {
    static std::atomic<std::uint64_t> instances{0};
    Element e;
    e.kind_ = kind;
    e.pid_ = pid;
    e.node_ = node;
    e.generation_ = generation;
    e.instance_ = ++instances;
    return e;
  }
  static std::int32_t pid(const Element& e) { return e.pid_; }
  static int node(const Element& e) { return e.node_; }
  static std::uint64_t generation(const Element& e) { return e.generation_; }
};

namespace {

using Slots = std::map<std::string, AxSlot, std::less<>>;

bool trusted(const Desktop& d) { return d.accessibility == Access::granted; }

Element appElement(const World& w, std::int32_t pid) {
  return Handles::make(Element::Kind::application, pid, kAppElement, w.generation);
}

Element nodeElement(const World& w, std::int32_t pid, int node) {
  if (node == kAppElement) return appElement(w, pid);
  return Handles::make(Element::Kind::node, pid, node, w.generation);
}

Value toValue(const World& w, std::int32_t pid, const AxData& data) {
  return std::visit(
      [&](const auto& v) -> Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, AxRef>) {
          return nodeElement(w, pid, v.node);
        } else if constexpr (std::is_same_v<T, std::vector<AxRef>>) {
          std::vector<Element> out;
          for (const AxRef& r : v) out.push_back(nodeElement(w, pid, r.node));
          return out;
        } else {
          return v;
        }
      },
      data);
}

Result<Value, AxError> read(const World& w, std::int32_t pid, const AxSlot& slot) {
  if (slot.state != AxSlot::State::value) return err(slot.error);
  return toValue(w, pid, slot.data);
}

// The element's process and node, or why the element cannot be used.
struct Target {
  Process* process = nullptr;
  AxNode* node = nullptr;  // null for the app element
};

Result<Target, AxError> target(World& w, const Element& e) {
  if (Handles::generation(e) != w.generation) return err(AxError::invalidUIElement);
  Process* p = w.process(Handles::pid(e));
  if (p == nullptr) return err(AxError::cannotComplete);
  Target t{p, nullptr};
  if (e.kind() == Element::Kind::node) {
    int n = Handles::node(e);
    if (n < 0 || n >= static_cast<int>(p->ax.nodes.size())) return err(AxError::invalidUIElement);
    t.node = &p->ax.nodes[n];
  }
  return t;
}

const Process* activeApp(const World& w) {
  for (const Process& p : w.processes)
    if (p.app && p.app->active && !p.app->terminated) return &p;
  return nullptr;
}

// The system-wide element's attributes: the scene's overrides, else the active app's.
Result<Value, AxError> systemWideAttribute(const World& w, std::string_view attribute) {
  if (auto it = w.systemWide.find(attribute); it != w.systemWide.end())
    return read(w, 0, it->second);
  if (attribute == "AXRole") return Value(std::string("AXSystemWide"));
  const Process* active = activeApp(w);
  if (attribute == "AXFocusedApplication") {
    if (active == nullptr) return err(AxError::noValue);
    return Value(appElement(w, active->pid));
  }
  if (attribute == "AXFocusedUIElement") {
    if (active == nullptr) return err(AxError::noValue);
    auto it = active->ax.appAttributes.find("AXFocusedUIElement");
    if (it == active->ax.appAttributes.end()) return err(AxError::noValue);
    return read(w, active->pid, it->second);
  }
  return err(AxError::attributeUnsupported);
}

bool holds(const AxNode& n, double x, double y) {
  std::optional<Rect> r = n.frame();
  return r && r->contains(x, y);
}

}  // namespace

}  // namespace platform::sim::ax

namespace platform::sim {

std::optional<Rect> AxNode::frame() const {
  auto pos = attributes.find("AXPosition");
  auto size = attributes.find("AXSize");
  if (pos == attributes.end() || size == attributes.end()) return std::nullopt;
  if (pos->second.state != AxSlot::State::value || size->second.state != AxSlot::State::value)
    return std::nullopt;
  const AxPoint* p = std::get_if<AxPoint>(&pos->second.data);
  const AxSize* s = std::get_if<AxSize>(&size->second.data);
  if (p == nullptr || s == nullptr) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

const std::string* AxNode::text(std::string_view attribute) const {
  auto it = attributes.find(attribute);
  if (it == attributes.end() || it->second.state != AxSlot::State::value) return nullptr;
  return std::get_if<std::string>(&it->second.data);
}

int AxTree::nodeAt(std::uint32_t windowNumber, double x, double y) const {
  int found = kAppElement;
  for (int top : windows)
    if (nodes[top].windowNumber == windowNumber) found = top;
  if (found == kAppElement)
    for (int top : windows)
      if (!nodes[top].windowNumber && ax::holds(nodes[top], x, y)) {
        found = top;
        break;
      }
  if (found == kAppElement) return kAppElement;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (int child : nodes[found].children)
      if (ax::holds(nodes[child], x, y)) {
        found = child;
        deeper = true;
        break;
      }
  }
  return found;
}

void AxTree::setFocus(int node, bool on) {
  AxSlot& appFocus = appAttributes["AXFocusedUIElement"];
  if (on) {
    if (appFocus.state == AxSlot::State::value) {
      if (const AxRef* old = std::get_if<AxRef>(&appFocus.data); old && old->node >= 0) {
        AxSlot& was = nodes[old->node].attributes["AXFocused"];
        if (was.state == AxSlot::State::value) was.data = false;
      }
    }
    if (appFocus.state != AxSlot::State::failure) appFocus = AxSlot::of(AxRef{node});
    nodes[node].attributes["AXFocused"] = AxSlot::of(true);
  } else {
    nodes[node].attributes["AXFocused"] = AxSlot::of(false);
    if (appFocus.state == AxSlot::State::value) {
      const AxRef* current = std::get_if<AxRef>(&appFocus.data);
      if (current && current->node == node) appFocus = AxSlot::none();
    }
  }
}

}  // namespace platform::sim

namespace platform::sim::ax {

Element createSystemWide() {
  return Handles::make(Element::Kind::systemWide, 0, kAppElement, 0);
}

Element createApplication(std::int32_t pid) {
  DesktopLock d;
  return appElement(d->world, pid);
}

Result<Value, AxError> copyAttributeValue(const Element& element, std::string_view attribute) {
  DesktopLock d;
  if (!trusted(*d)) return err(AxError::apiDisabled);
  World& w = d->world;
  if (element.kind() == Element::Kind::systemWide) return systemWideAttribute(w, attribute);
  auto t = target(w, element);
  if (!t.ok()) return err(t.error());
  const Slots& slots = t->node ? t->node->attributes : t->process->ax.appAttributes;
  auto it = slots.find(attribute);
  if (it == slots.end()) return err(AxError::attributeUnsupported);
  return read(w, t->process->pid, it->second);
}

Result<std::vector<std::string>, AxError> copyAttributeNames(const Element& element) {
  DesktopLock d;
  if (!trusted(*d)) return err(AxError::apiDisabled);
  World& w = d->world;
  if (element.kind() == Element::Kind::systemWide)
    return std::vector<std::string>{"AXRole", "AXFocusedApplication", "AXFocusedUIElement"};
  auto t = target(w, element);
  if (!t.ok()) return err(t.error());
  const Slots& slots = t->node ? t->node->attributes : t->process->ax.appAttributes;
  std::vector<std::string> names;
  for (const auto& [name, slot] : slots)
    if (slot.state != AxSlot::State::unsupported) names.push_back(name);
  return names;
}

Result<bool, AxError> isAttributeSettable(const Element& element, std::string_view attribute) {
  DesktopLock d;
  if (!trusted(*d)) return err(AxError::apiDisabled);
  if (element.kind() != Element::Kind::node) return false;
  auto t = target(d->world, element);
  if (!t.ok()) return err(t.error());
  auto it = t->node->attributes.find(attribute);
  if (it == t->node->attributes.end() || it->second.state == AxSlot::State::unsupported)
    return err(AxError::attributeUnsupported);
  for (const std::string& s : t->node->settable)
    if (s == attribute) return true;
  return false;
}

AxError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) {
  DesktopLock d;
  if (!trusted(*d)) return AxError::apiDisabled;
  World& w = d->world;
  if (element.kind() != Element::Kind::node) return AxError::attributeUnsupported;
  auto t = target(w, element);
  if (!t.ok()) return t.error();
  AxNode& node = *t->node;
  auto it = node.attributes.find(attribute);
  if (it == node.attributes.end() || it->second.state == AxSlot::State::unsupported)
    return AxError::attributeUnsupported;
  if (it->second.state == AxSlot::State::failure) return it->second.error;
  bool settable = false;
  for (const std::string& s : node.settable) settable = settable || s == attribute;
  if (!settable) return AxError::illegalArgument;
  if (attribute == "AXFocused") {
    const bool* on = std::get_if<bool>(&value);
    if (on == nullptr) return AxError::illegalArgument;
    t->process->ax.setFocus(Handles::node(element), *on);
    return AxError::success;
  }
  if (const auto* text = std::get_if<std::string>(&value)) it->second = AxSlot::of(*text);
  else if (const auto* b = std::get_if<bool>(&value)) it->second = AxSlot::of(*b);
  else if (const auto* n = std::get_if<double>(&value)) it->second = AxSlot::of(*n);
  else if (const auto* p = std::get_if<AxPoint>(&value)) it->second = AxSlot::of(*p);
  else if (const auto* s = std::get_if<AxSize>(&value)) it->second = AxSlot::of(*s);
  else return AxError::illegalArgument;
  return AxError::success;
}

Result<std::vector<std::string>, AxError> copyActionNames(const Element& element) {
  DesktopLock d;
  if (!trusted(*d)) return err(AxError::apiDisabled);
  if (element.kind() == Element::Kind::systemWide) return std::vector<std::string>{};
  auto t = target(d->world, element);
  if (!t.ok()) return err(t.error());
  if (t->node == nullptr) return std::vector<std::string>{};
  if (t->node->actionNamesError) return err(*t->node->actionNamesError);
  std::vector<std::string> names;
  for (const AxAction& a : t->node->actions) names.push_back(a.name);
  return names;
}

AxError performAction(const Element& element, std::string_view action) {
  DesktopLock d;
  if (!trusted(*d)) return AxError::apiDisabled;
  if (element.kind() != Element::Kind::node) return AxError::actionUnsupported;
  auto t = target(d->world, element);
  if (!t.ok()) return t.error();
  for (const AxAction& a : t->node->actions) {
    if (a.name != action) continue;
    if (a.result == AxError::success)
      d->world.axPerformed.push_back({t->process->pid, t->node->id, a.name});
    return a.result;
  }
  return AxError::actionUnsupported;
}

Result<Element, AxError> copyElementAtPosition(const Element& element, float x, float y) {
  DesktopLock d;
  if (!trusted(*d)) return err(AxError::apiDisabled);
  const World& w = d->world;
  if (element.kind() == Element::Kind::node) return err(AxError::illegalArgument);
  if (element.kind() == Element::Kind::application && Handles::generation(element) != w.generation)
    return err(AxError::invalidUIElement);
  double px = x, py = y;
  const Window* window = w.windowAt(px, py);
  if (window == nullptr) return err(AxError::noValue);
  const Process* owner = w.process(window->pid);
  if (owner == nullptr) return appElement(w, window->pid);
  int found = owner->ax.nodeAt(window->number, px, py);
  if (found == kAppElement) return appElement(w, owner->pid);
  return nodeElement(w, owner->pid, found);
}

Result<std::int32_t, AxError> getPid(const Element& element) {
  if (element.kind() == Element::Kind::systemWide) return err(AxError::illegalArgument);
  return Handles::pid(element);
}

std::vector<AxPerformed> performedActions() {
  DesktopLock d;
  return d->world.axPerformed;
}

}  // namespace platform::sim::ax
