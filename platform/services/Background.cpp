// Background clicks and UI trees through the accessibility interface and the window list.
#include "platform/services/Background.h"

#include <algorithm>
#include <limits>

#include "core/base/text.h"
#include "platform/services/Apps.h"
#include "platform/services/Elements.h"
#include "platform/sim/frameworks/cggeometry.h"
#include "platform/sim/frameworks/coregraphics.h"

namespace platform::Background {

namespace ax = sim::ax;

namespace {

constexpr int kTreeDepthLimit = 13;     // rendered levels; folded containers do not count
constexpr std::size_t kTextLimit = 200;  // user-perceived characters of a label or value
constexpr int kClickCandidates = 4;     // the element and up to three ancestors

// A plain click on one of these focuses it instead of pressing it.
bool textRole(std::string_view role) {
  static constexpr std::string_view kTextRoles[] = {"AXTextField", "AXTextArea", "AXComboBox",
                                                    "AXSearchField"};
  return std::find(std::begin(kTextRoles), std::end(kTextRoles), role) != std::end(kTextRoles);
}

// A node of one of these roles that says nothing is folded away.
bool containerRole(std::string_view role) {
  static constexpr std::string_view kContainerRoles[] = {"AXGroup", "AXUnknown", "AXSplitGroup",
                                                         "AXScrollArea", "AXLayoutArea"};
  return std::find(std::begin(kContainerRoles), std::end(kContainerRoles), role) !=
         std::end(kContainerRoles);
}

std::optional<std::int64_t> integer(const json::Value& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return it->get<std::int64_t>();
}

json::Value clickResult(std::string_view result, const std::string& role) {
  return json::Value{{"result", result}, {"role", role}};
}

}  // namespace

bool isSecure(const ax::Element& element) {
  return Elements::string(element, "AXSubrole") == "AXSecureTextField";
}

Bridged<std::optional<json::Value>> grantedWindow(double x, double y,
                                                  const std::set<std::string>& granted) {
  std::optional<json::Value> list = sim::cg::windowListCopyWindowInfo(
      sim::cg::kWindowListOptionOnScreenOnly | sim::cg::kWindowListExcludeDesktopElements,
      sim::cg::kNullWindowID);
  if (!list || !list->is_array()) return std::optional<json::Value>();
  for (const json::Value& entry : *list) {
    if (!entry.is_object()) continue;
    if (integer(entry, "kCGWindowLayer") != 0) continue;
    std::optional<std::int64_t> pid = integer(entry, "kCGWindowOwnerPID");
    if (!pid || *pid < std::numeric_limits<std::int32_t>::min() ||
        *pid > std::numeric_limits<std::int32_t>::max())
      continue;
    auto bounds = entry.find("kCGWindowBounds");
    sim::Rect rect;
    if (bounds == entry.end() || !sim::cg::rectMakeWithDictionaryRepresentation(*bounds, &rect))
      continue;
    if (!sim::cg::rectContainsPoint(rect, x, y)) continue;
    auto app = sim::RunningApplication::withProcessIdentifier(static_cast<std::int32_t>(*pid));
    if (!app) continue;
    std::optional<std::string> id = app->bundleIdentifier();
    if (!id || granted.count(text::unicode_lower(*id)) == 0) continue;
    json::Value facts = Apps::facts(*app);
    facts["window"] = integer(entry, "kCGWindowNumber").value_or(0);
    return std::optional<json::Value>(std::move(facts));
  }
  return std::optional<json::Value>();
}

Bridged<json::Value> click(std::int32_t pid, double x, double y, std::string_view kind) {
  std::optional<ax::Element> element = Elements::hit(pid, x, y);
  if (!element) return json::Value{{"result", "none"}};
  if (isSecure(*element)) return json::Value{{"result", "secure"}};
  const std::string role = Elements::string(*element, "AXRole").value_or("");

  if (kind == "click" && textRole(role)) {
    bool focusedNow = ax::setAttributeValue(*element, "AXFocused", ax::Value(true)) ==
                      sim::AxError::success;
    return clickResult(focusedNow ? "focused" : "none", role);
  }

  const std::string_view action = kind == "right" ? "AXShowMenu" : kind == "double" ? "AXOpen" : "AXPress";
  ax::Element candidate = *element;
  for (int tried = 1;; ++tried) {
    std::vector<std::string> names;
    if (auto read = ax::copyActionNames(candidate); read.ok()) names = std::move(*read);
    if (std::find(names.begin(), names.end(), action) != names.end()) {
      if (ax::performAction(candidate, action) != sim::AxError::success) return clickResult("none", role);
      return clickResult(kind == "right" ? "menu" : "pressed", role);
    }
    if (tried == kClickCandidates) break;
    std::optional<ax::Element> parent = Elements::elementOf(candidate, "AXParent");
    if (!parent) break;
    candidate = *parent;
  }
  return clickResult("none", role);
}

Bridged<bool> focusedSecure(std::int32_t pid) {
  std::optional<ax::Element> focus =
      Elements::elementOf(ax::createApplication(pid), "AXFocusedUIElement");
  return focus && isSecure(*focus);
}

Bridged<json::Value> tree(std::int32_t pid, std::int64_t max) {
  json::Value nodes = json::Value::array();
  const ax::Element app = ax::createApplication(pid);
  auto root = ax::copyAttributeValue(app, "AXFocusedWindow");
  if (!root.ok()) root = ax::copyAttributeValue(app, "AXMainWindow");
  if (!root.ok()) return nodes;
  const ax::Element* rootElement = std::get_if<ax::Element>(&*root);
  if (rootElement == nullptr) return nodes;

  // A preorder walk with its own stack: the next element to visit is at the back. Elements
  // past the depth limit, or once the list is full, add nothing.
  struct Pending {
    ax::Element element;
    int depth;
  };
  std::vector<Pending> pending{{*rootElement, 0}};
  std::size_t visited = 0;
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    if (static_cast<std::int64_t>(nodes.size()) >= max) break;
    if (next.depth >= kTreeDepthLimit) continue;
    if (visited == kTreeVisitLimit) break;
    ++visited;

    const ax::Element& element = next.element;
    const bool secret = isSecure(element);
    const std::string role = Elements::string(element, "AXRole").value_or("");
    const std::string label = Elements::title(element);
    json::Value node = json::Value::object();
    node["depth"] = next.depth;
    node["role"] = role;
    node["label"] = text::first_graphemes(label, kTextLimit);
    node["secret"] = secret;
    if (!secret) {
      std::optional<std::string> value = Elements::string(element, "AXValue");
      if (value && !value->empty()) node["value"] = text::first_graphemes(*value, kTextLimit);
    }
    Elements::Frame f = Elements::frame(element);
    node["x"] = f.x;
    node["y"] = f.y;
    node["width"] = f.width;
    node["height"] = f.height;

    const bool kept = !label.empty() || node.contains("value") || secret || !containerRole(role);
    if (kept) nodes.push_back(std::move(node));
    const int childDepth = kept ? next.depth + 1 : next.depth;
    std::vector<ax::Element> kids = Elements::children(element);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back({*it, childDepth});
  }
  return nodes;
}

}  // namespace platform::Background
