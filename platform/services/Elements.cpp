// Accessibility elements through the simulated desktop's accessibility interface.
#include "platform/services/Elements.h"

#include <algorithm>
#include <deque>
#include <map>

#include "core/base/text.h"

namespace platform::Elements {

namespace ax = sim::ax;

namespace {

constexpr int kAncestorLimit = 40;  // ancestors looked at on the way up to the window
constexpr int kDepthLimit = 40;     // levels below a window walked by `all`

constexpr std::string_view kSecureSubrole = "AXSecureTextField";

// The roles whose value `value` reads.
bool undoable(std::string_view role) {
  static constexpr std::string_view kUndoableRoles[] = {"AXTextField", "AXTextArea", "AXComboBox",
                                                        "AXCheckBox"};
  return std::find(std::begin(kUndoableRoles), std::end(kUndoableRoles), role) !=
         std::end(kUndoableRoles);
}

// An ancestor's path component: its role, then "#" and its identifier when it has one.
std::string component(const ax::Element& element) {
  std::string part = string(element, "AXRole").value_or("");
  std::optional<std::string> id = string(element, "AXIdentifier");
  if (id && !id->empty()) part += "#" + *id;
  return part;
}

bool full(const json::Value& list, std::int64_t max) {
  return static_cast<std::int64_t>(list.size()) >= max;
}

void walk(const ax::Element& element, std::vector<std::string>& path, const std::string& window,
          int depth, std::int64_t max, json::Value& out) {
  if (full(out, max) || depth >= kDepthLimit) return;
  std::map<std::string, std::int64_t> counts;
  for (const ax::Element& child : children(element)) {
    if (full(out, max)) return;
    std::int64_t index = counts[string(child, "AXRole").value_or("")]++;
    out.push_back(fingerprint(child, path, window, index));
    path.push_back(component(child));
    walk(child, path, window, depth + 1, max, out);
    path.pop_back();
  }
}

}  // namespace

std::optional<std::string> string(const ax::Element& element, std::string_view attribute) {
  auto value = ax::copyAttributeValue(element, attribute);
  if (!value.ok()) return std::nullopt;
  if (const std::string* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

std::optional<ax::Element> elementOf(const ax::Element& element, std::string_view attribute) {
  auto value = ax::copyAttributeValue(element, attribute);
  if (!value.ok()) return std::nullopt;
  if (const ax::Element* e = std::get_if<ax::Element>(&*value)) return *e;
  return std::nullopt;
}

std::vector<ax::Element> children(const ax::Element& element) {
  auto value = ax::copyAttributeValue(element, "AXChildren");
  if (!value.ok()) return {};
  if (auto* list = std::get_if<std::vector<ax::Element>>(&*value)) return std::move(*list);
  return {};
}

std::string title(const ax::Element& element) {
  if (std::optional<std::string> t = string(element, "AXTitle")) return *t;
  return string(element, "AXDescription").value_or("");
}

Frame frame(const ax::Element& element) {
  Frame f;
  if (auto position = ax::copyAttributeValue(element, "AXPosition"); position.ok())
    if (const auto* p = std::get_if<sim::AxPoint>(&*position)) f.x = p->x, f.y = p->y;
  if (auto size = ax::copyAttributeValue(element, "AXSize"); size.ok())
    if (const auto* s = std::get_if<sim::AxSize>(&*size)) f.width = s->width, f.height = s->height;
  return f;
}

std::optional<ax::Element> hit(std::int32_t pid, double x, double y) {
  auto element = ax::copyElementAtPosition(ax::createApplication(pid), static_cast<float>(x),
                                           static_cast<float>(y));
  if (!element.ok()) return std::nullopt;
  auto owner = ax::getPid(*element);
  if (!owner.ok() || *owner != pid) return std::nullopt;
  return *element;
}

json::Value fingerprint(const ax::Element& element, const std::vector<std::string>& path,
                        const std::string& window, std::int64_t index) {
  json::Value fp = json::Value::object();
  fp["role"] = string(element, "AXRole").value_or("");
  fp["title"] = title(element);
  fp["path"] = path;
  fp["window"] = window;
  fp["index"] = index;
  Frame f = frame(element);
  fp["frame"] = json::Value{f.x, f.y, f.width, f.height};
  std::optional<std::string> subrole = string(element, "AXSubrole");
  fp["secret"] = subrole == kSecureSubrole;
  if (std::optional<std::string> id = string(element, "AXIdentifier"); id && !id->empty())
    fp["identifier"] = *id;
  if (subrole && !subrole->empty()) fp["subrole"] = *subrole;
  return fp;
}

Bridged<std::optional<json::Value>> at(std::int32_t pid, double x, double y) {
  std::optional<ax::Element> element = hit(pid, x, y);
  if (!element) return std::optional<json::Value>();

  std::deque<std::string> path;
  std::string window;
  std::optional<ax::Element> ancestor = elementOf(*element, "AXParent");
  for (int seen = 0; ancestor && seen < kAncestorLimit; ++seen) {
    if (string(*ancestor, "AXRole") == "AXWindow") {
      window = string(*ancestor, "AXTitle").value_or("");
      break;
    }
    path.push_front(component(*ancestor));
    ancestor = elementOf(*ancestor, "AXParent");
  }

  const std::string role = string(*element, "AXRole").value_or("");
  std::int64_t index = 0;
  if (std::optional<ax::Element> parent = elementOf(*element, "AXParent")) {
    std::int64_t before = 0;
    for (const ax::Element& child : children(*parent)) {
      if (string(child, "AXRole") != role) continue;
      if (child == *element) {
        index = before;
        break;
      }
      ++before;
    }
  }
  return std::optional<json::Value>(
      fingerprint(*element, std::vector<std::string>(path.begin(), path.end()), window, index));
}

Bridged<json::Value> all(std::int32_t pid, std::int64_t max) {
  json::Value out = json::Value::array();
  std::vector<ax::Element> windows;
  if (auto value = ax::copyAttributeValue(ax::createApplication(pid), "AXWindows"); value.ok())
    if (auto* list = std::get_if<std::vector<ax::Element>>(&*value)) windows = std::move(*list);
  for (const ax::Element& window : windows) {
    std::vector<std::string> path;
    walk(window, path, string(window, "AXTitle").value_or(""), 0, max, out);
  }
  return out;
}

Bridged<bool> focused(std::int32_t pid, double x, double y) {
  std::optional<ax::Element> element = hit(pid, x, y);
  if (!element) return false;
  std::optional<ax::Element> focus = elementOf(ax::createApplication(pid), "AXFocusedUIElement");
  return focus && *focus == *element;
}

Bridged<std::optional<json::Value>> value(std::int32_t pid, double x, double y, std::int64_t limit) {
  std::optional<ax::Element> element = hit(pid, x, y);
  if (!element) return std::optional<json::Value>();
  std::optional<std::string> role = string(*element, "AXRole");
  if (!role || !undoable(*role)) return std::optional<json::Value>();
  if (string(*element, "AXSubrole") == kSecureSubrole) return std::optional<json::Value>();
  std::string text;
  if (auto read = ax::copyAttributeValue(*element, "AXValue"); read.ok()) {
    if (const auto* s = std::get_if<std::string>(&*read)) text = *s;
    else if (const auto* n = std::get_if<double>(&*read)) text = text::number(*n);
    else if (const auto* b = std::get_if<bool>(&*read)) text.push_back(*b ? '1' : '0');
    else return std::optional<json::Value>();
  }
  if (static_cast<std::int64_t>(text::count_graphemes(text)) > limit) return std::optional<json::Value>();
  return std::optional<json::Value>(json::Value{{"role", *role}, {"value", text}});
}

}  // namespace platform::Elements
