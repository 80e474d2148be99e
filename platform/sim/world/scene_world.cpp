// Reading the world's sections of a scene: "displays", "cursor", "apps", "processes", "home", "bundles",
// "files", "windows", "systemWide", "pasteboard", "power", "settings" and "faults". Every section is
// optional; every bad value is refused with its path.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/world.h"

namespace platform::sim {

namespace {

using Error = std::string;
template <class T>
using R = Result<T, Error>;

std::string at(const std::string& where, std::string_view key) {
  return where + "." + std::string(key);
}
std::string at(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

// A section: absent or null gives nullptr.
R<const json::Value*> section(const json::Value& scene, const char* name, bool array) {
  const json::Value* v = json::member(scene, name);
  if (v == nullptr || v->is_null()) return static_cast<const json::Value*>(nullptr);
  if (array && !v->is_array()) return err("scene: " + std::string(name) + " must be an array");
  if (!array && !v->is_object()) return err("scene: " + std::string(name) + " must be an object");
  return v;
}

R<double> number(const json::Value& v, const std::string& where) {
  auto n = json::as_number(v);
  if (!n || !std::isfinite(*n)) return err(where + " must be a number");
  return *n;
}

R<std::int64_t> integer(const json::Value& v, const std::string& where, std::int64_t low,
                        std::int64_t high) {
  auto n = json::as_i64(v);
  if (!n && v.is_number_unsigned()) return err(where + " is out of range");
  if (!n) return err(where + " must be an integer");
  if (*n < low || *n > high) return err(where + " is out of range");
  return *n;
}

R<std::string> text(const json::Value& v, const std::string& where) {
  if (!v.is_string()) return err(where + " must be a string");
  return v.get<std::string>();
}

R<bool> boolean(const json::Value& v, const std::string& where) {
  if (!v.is_boolean()) return err(where + " must be true or false");
  return v.get<bool>();
}

// Optional members: absent or null leave `out` as it is.
const json::Value* given(const json::Value& object, std::string_view key) {
  const json::Value* v = json::member(object, key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

R<void> optText(const json::Value& o, const char* key, const std::string& where,
                std::optional<std::string>& out) {
  if (const json::Value* v = given(o, key)) {
    auto t = text(*v, at(where, key));
    if (!t.ok()) return err(t.error());
    out = *t;
  }
  return {};
}

R<void> optBool(const json::Value& o, const char* key, const std::string& where, bool& out) {
  if (const json::Value* v = given(o, key)) {
    auto b = boolean(*v, at(where, key));
    if (!b.ok()) return err(b.error());
    out = *b;
  }
  return {};
}

R<void> requireObject(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return err(where + " must be an object");
  return {};
}

// A rectangle as [x, y, width, height] or {"x", "y", "width", "height"}.
R<Rect> rect(const json::Value& v, const std::string& where) {
  double n[4];
  static const char* names[4] = {"x", "y", "width", "height"};
  if (v.is_array() && v.size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      auto d = number(v[i], at(where, i));
      if (!d.ok()) return err(d.error());
      n[i] = *d;
    }
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Value* m = json::member(v, names[i]);
      if (m == nullptr) return err(at(where, names[i]) + " is required");
      auto d = number(*m, at(where, names[i]));
      if (!d.ok()) return err(d.error());
      n[i] = *d;
    }
  } else {
    return err(where + " must be [x, y, width, height] or an object with x, y, width, height");
  }
  if (n[2] < 0 || n[3] < 0) return err(where + " must not have a negative size");
  return Rect{n[0], n[1], n[2], n[3]};
}

R<std::pair<double, double>> pair(const json::Value& v, const std::string& where) {
  if (!v.is_array() || v.size() != 2) return err(where + " must be a list of two numbers");
  auto a = number(v[0], at(where, std::size_t{0}));
  if (!a.ok()) return err(a.error());
  auto b = number(v[1], at(where, std::size_t{1}));
  if (!b.ok()) return err(b.error());
  return std::make_pair(*a, *b);
}

// ---- displays ----

// What a display can be: each side at most 2^20 points, its origin within 2^24 points of the main
// display's. Every size and position derived from one then fits the integers it is turned into.
constexpr double kMaxDisplaySide = 1 << 20;
constexpr double kMaxDisplayOrigin = 1 << 24;

R<void> readDisplays(const json::Value& scene, World& w) {
  auto list = section(scene, "displays", true);
  if (!list.ok()) return err(list.error());
  if (*list == nullptr) return {};
  std::set<std::uint32_t> ids;
  int mains = 0;
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const json::Value& v = (**list)[i];
    std::string where = at("scene: displays", i);
    VELK_TRY(requireObject(v, where));
    Display d;
    const json::Value* id = json::member(v, "id");
    if (id == nullptr) return err(where + ".id is required");
    auto n = integer(*id, at(where, "id"), 1, 0xffffffffll);
    if (!n.ok()) return err(n.error());
    d.id = static_cast<std::uint32_t>(*n);
    if (!ids.insert(d.id).second) return err(where + ".id repeats another display's");
    const json::Value* bounds = json::member(v, "bounds");
    if (bounds == nullptr) return err(where + ".bounds is required");
    auto r = rect(*bounds, at(where, "bounds"));
    if (!r.ok()) return err(r.error());
    if (r->width <= 0 || r->height <= 0) return err(where + ".bounds must not be empty");
    if (r->width > kMaxDisplaySide || r->height > kMaxDisplaySide)
      return err(at(where, "bounds") + ": a side is longer than 1048576 points");
    if (std::abs(r->x) > kMaxDisplayOrigin || std::abs(r->y) > kMaxDisplayOrigin)
      return err(at(where, "bounds") + ": the origin lies more than 16777216 points from 0, 0");
    d.bounds = *r;
    if (const json::Value* mode = given(v, "mode")) {
      std::string m = at(where, "mode");
      VELK_TRY(requireObject(*mode, m));
      DisplayMode dm;
      for (auto [key, out] : {std::pair{"pixelWidth", &dm.pixelWidth},
                              std::pair{"pixelHeight", &dm.pixelHeight}}) {
        const json::Value* p = json::member(*mode, key);
        if (p == nullptr) return err(at(m, key) + " is required");
        auto px = integer(*p, at(m, key), 1, 1 << 20);
        if (!px.ok()) return err(px.error());
        *out = static_cast<std::uint32_t>(*px);
      }
      d.mode = dm;
    } else if (const json::Value* scale = given(v, "scale")) {
      auto s = number(*scale, at(where, "scale"));
      if (!s.ok()) return err(s.error());
      if (*s <= 0 || *s > 16) return err(at(where, "scale") + " is out of range");
      d.mode = DisplayMode{static_cast<std::uint32_t>(std::lround(d.bounds.width * *s)),
                           static_cast<std::uint32_t>(std::lround(d.bounds.height * *s))};
    }
    VELK_TRY(optBool(v, "main", where, d.main));
    VELK_TRY(optBool(v, "shareable", where, d.shareable));
    if (d.main) {
      if (++mains > 1) return err(at(where, "main") + ": only one display may be main");
      if (d.bounds.x != 0 || d.bounds.y != 0)
        return err(at(where, "bounds") + ": the main display's top-left corner must be at 0, 0");
    }
    w.displays.push_back(d);
  }
  if (mains == 0 && !w.displays.empty()) {
    if (w.displays.front().bounds.x != 0 || w.displays.front().bounds.y != 0)
      return err(std::string(
          "scene: displays[0].bounds: the main display's top-left corner must be at 0, 0"));
    w.displays.front().main = true;
  }
  return {};
}

// ---- accessibility ----

R<AxError> axError(const json::Value& v, const std::string& where) {
  static const std::pair<const char*, AxError> names[] = {
      {"success", AxError::success},
      {"failure", AxError::failure},
      {"illegalArgument", AxError::illegalArgument},
      {"invalidUIElement", AxError::invalidUIElement},
      {"cannotComplete", AxError::cannotComplete},
      {"attributeUnsupported", AxError::attributeUnsupported},
      {"actionUnsupported", AxError::actionUnsupported},
      {"notImplemented", AxError::notImplemented},
      {"apiDisabled", AxError::apiDisabled},
      {"noValue", AxError::noValue},
  };
  if (v.is_string())
    for (const auto& [name, code] : names)
      if (v.get_ref<const std::string&>() == name) return code;
  return err(where +
             " must name an accessibility error: \"failure\", \"cannotComplete\", "
             "\"attributeUnsupported\", \"noValue\", \"illegalArgument\", \"invalidUIElement\", "
             "\"actionUnsupported\", \"notImplemented\", \"apiDisabled\" or \"success\"");
}

// Ids of the app's nodes, resolved once the whole tree is read.
struct PendingRef {
  std::string id;
  std::string where;
};

// The tree of one app while it is read.
struct TreeReader {
  AxTree& tree;
  std::map<std::string, int, std::less<>> ids;
  int focused = -1;

  // A slot: null is no value, {"error": name} fails (or is unsupported / has no value), and
  // anything else is a value read by `value`.
  template <class F>
  R<AxSlot> slot(const json::Value& v, const std::string& where, F&& value) {
    if (v.is_null()) return AxSlot::none();
    if (v.is_object() && v.size() == 1 && v.contains("error")) {
      auto e = axError(v["error"], at(where, "error"));
      if (!e.ok()) return err(e.error());
      if (*e == AxError::attributeUnsupported) return AxSlot{};
      if (*e == AxError::noValue) return AxSlot::none();
      if (*e == AxError::success) return err(at(where, "error") + " must name an error");
      return AxSlot::failing(*e);
    }
    auto d = value(v, where);
    if (!d.ok()) return err(d.error());
    return AxSlot::of(std::move(*d));
  }

  static R<AxData> textValue(const json::Value& v, const std::string& where) {
    auto t = text(v, where);
    if (!t.ok()) return err(t.error());
    return AxData(*t);
  }
  static R<AxData> boolValue(const json::Value& v, const std::string& where) {
    auto b = boolean(v, where);
    if (!b.ok()) return err(b.error());
    return AxData(*b);
  }
  static R<AxData> scalarValue(const json::Value& v, const std::string& where) {
    if (v.is_string()) return AxData(v.get<std::string>());
    if (v.is_boolean()) return AxData(v.get<bool>());
    if (v.is_number()) return AxData(v.get<double>());
    return err(where + " must be a string, a number or true or false");
  }

  // A reference value: "id" (one element) or ["id", ...] (a list); resolved later.
  R<AxSlot> refSlot(const json::Value& v, const std::string& where) {
    std::vector<PendingRef> refs;
    bool list = false;
    auto s = slot(v, where, [&](const json::Value& x, const std::string& w) -> R<AxData> {
      if (x.is_string()) {
        refs.push_back({x.get<std::string>(), w});
        return AxData(AxRef{});
      }
      if (x.is_array()) {
        list = true;
        for (std::size_t i = 0; i < x.size(); ++i) {
          if (!x[i].is_string()) return err(at(w, i) + " must be an element's id");
          refs.push_back({x[i].get<std::string>(), at(w, i)});
        }
        return AxData(std::vector<AxRef>{});
      }
      return err(w + " must be an element's id or a list of them");
    });
    if (!s.ok()) return err(s.error());
    return std::move(*s);
  }

  // The generic form of "attributes": scalars, {"point": [x, y]}, {"size": [w, h]},
  // {"element": id}, {"elements": [ids]}.
  R<void> attributes(const json::Value& o, const std::string& where,
                     std::map<std::string, AxSlot, std::less<>>& into,
                     std::vector<std::pair<std::string, std::vector<PendingRef>>>& refs,
                     std::vector<std::string>& lists) {
    VELK_TRY(requireObject(o, where));
    for (const auto& [name, v] : o.items()) {
      std::string w = at(where, name);
      std::vector<PendingRef> found;
      bool isList = false;
      auto s = slot(v, w, [&](const json::Value& x, const std::string& ww) -> R<AxData> {
        if (x.is_object() && x.size() == 1) {
          if (x.contains("point")) {
            auto p = pair(x["point"], at(ww, "point"));
            if (!p.ok()) return err(p.error());
            return AxData(AxPoint{p->first, p->second});
          }
          if (x.contains("size")) {
            auto p = pair(x["size"], at(ww, "size"));
            if (!p.ok()) return err(p.error());
            return AxData(AxSize{p->first, p->second});
          }
          if (x.contains("element")) {
            if (!x["element"].is_string()) return err(at(ww, "element") + " must be an id");
            found.push_back({x["element"].get<std::string>(), at(ww, "element")});
            return AxData(AxRef{});
          }
          if (x.contains("elements")) {
            const json::Value& l = x["elements"];
            if (!l.is_array()) return err(at(ww, "elements") + " must be a list of ids");
            isList = true;
            for (std::size_t i = 0; i < l.size(); ++i) {
              if (!l[i].is_string()) return err(at(at(ww, "elements"), i) + " must be an id");
              found.push_back({l[i].get<std::string>(), at(at(ww, "elements"), i)});
            }
            return AxData(std::vector<AxRef>{});
          }
        }
        if (x.is_string() || x.is_boolean() || x.is_number()) return scalarValue(x, ww);
        return err(ww +
                   " must be a string, a number, true or false, null, {\"error\": name}, "
                   "{\"point\": [x, y]}, {\"size\": [w, h]}, {\"element\": id} or "
                   "{\"elements\": [ids]}");
      });
      if (!s.ok()) return err(s.error());
      into[name] = std::move(*s);
      if (!found.empty() || isList) refs.emplace_back(name, std::move(found));
      if (isList) lists.push_back(name);
    }
    return {};
  }

  R<int> node(const json::Value& v, const std::string& where, int parent, int depth) {
    VELK_TRY(requireObject(v, where));
    if (depth > 64) return err(where + " is nested too deeply");
    int index = static_cast<int>(tree.nodes.size());
    tree.nodes.emplace_back();
    tree.nodes[index].parent = parent;
    {
      AxNode& n = tree.nodes[index];
      if (const json::Value* id = given(v, "id")) {
        auto t = text(*id, at(where, "id"));
        if (!t.ok()) return err(t.error());
        if (t->empty()) return err(at(where, "id") + " must not be empty");
        if (!ids.emplace(*t, index).second) return err(at(where, "id") + " repeats another's");
        n.id = *t;
      }
      static const std::pair<const char*, const char*> texts[] = {
          {"role", "AXRole"},       {"subrole", "AXSubrole"},       {"title", "AXTitle"},
          {"description", "AXDescription"}, {"identifier", "AXIdentifier"}, {"help", "AXHelp"}};
      for (const auto& [key, attribute] : texts)
        if (const json::Value* m = json::member(v, key)) {
          auto s = slot(*m, at(where, key), textValue);
          if (!s.ok()) return err(s.error());
          n.attributes[attribute] = std::move(*s);
        }
      if (const json::Value* m = json::member(v, "value")) {
        auto s = slot(*m, at(where, "value"), scalarValue);
        if (!s.ok()) return err(s.error());
        n.attributes["AXValue"] = std::move(*s);
      }
      for (const auto& [key, attribute] :
           {std::pair{"focused", "AXFocused"}, std::pair{"enabled", "AXEnabled"}})
        if (const json::Value* m = json::member(v, key)) {
          auto s = slot(*m, at(where, key), boolValue);
          if (!s.ok()) return err(s.error());
          n.attributes[attribute] = std::move(*s);
        }
      if (const json::Value* m = given(v, "secure")) {
        auto b = boolean(*m, at(where, "secure"));
        if (!b.ok()) return err(b.error());
        if (*b && !n.attributes.count("AXSubrole"))
          n.attributes["AXSubrole"] = AxSlot::of(std::string("AXSecureTextField"));
      }
      if (const json::Value* m = given(v, "frame")) {
        auto r = rect(*m, at(where, "frame"));
        if (!r.ok()) return err(r.error());
        n.attributes["AXPosition"] = AxSlot::of(AxPoint{r->x, r->y});
        n.attributes["AXSize"] = AxSlot::of(AxSize{r->width, r->height});
      }
      if (const json::Value* m = json::member(v, "position")) {
        auto s = slot(*m, at(where, "position"),
                      [](const json::Value& x, const std::string& w) -> R<AxData> {
                        auto p = pair(x, w);
                        if (!p.ok()) return err(p.error());
                        return AxData(AxPoint{p->first, p->second});
                      });
        if (!s.ok()) return err(s.error());
        n.attributes["AXPosition"] = std::move(*s);
      }
      if (const json::Value* m = json::member(v, "size")) {
        auto s = slot(*m, at(where, "size"), [](const json::Value& x, const std::string& w) -> R<AxData> {
          auto p = pair(x, w);
          if (!p.ok()) return err(p.error());
          if (p->first < 0 || p->second < 0) return err(w + " must not be negative");
          return AxData(AxSize{p->first, p->second});
        });
        if (!s.ok()) return err(s.error());
        n.attributes["AXSize"] = std::move(*s);
      }
      const AxSlot* focusedSlot = nullptr;
      if (auto it = n.attributes.find("AXFocused"); it != n.attributes.end()) focusedSlot = &it->second;
      if (focusedSlot && focusedSlot->state == AxSlot::State::value &&
          std::get<bool>(focusedSlot->data)) {
        if (focused >= 0) return err(at(where, "focused") + ": only one element of an app may have focus");
        focused = index;
      }
      if (const json::Value* m = given(v, "actions")) {
        std::string aw = at(where, "actions");
        if (m->is_array()) {
          for (std::size_t i = 0; i < m->size(); ++i) {
            auto t = text((*m)[i], at(aw, i));
            if (!t.ok()) return err(t.error());
            n.actions.push_back({*t, AxError::success});
          }
        } else if (m->is_object()) {
          for (const auto& [name, result] : m->items()) {
            auto e = axError(result, at(aw, name));
            if (!e.ok()) return err(e.error());
            n.actions.push_back({name, *e});
          }
        } else {
          return err(aw + " must be a list of action names or an object of name to result");
        }
      }
      if (const json::Value* m = given(v, "actionNamesError")) {
        auto e = axError(*m, at(where, "actionNamesError"));
        if (!e.ok()) return err(e.error());
        n.actionNamesError = *e;
      }
      if (const json::Value* m = given(v, "settable")) {
        std::string sw = at(where, "settable");
        if (!m->is_array()) return err(sw + " must be a list of attribute names");
        for (std::size_t i = 0; i < m->size(); ++i) {
          auto t = text((*m)[i], at(sw, i));
          if (!t.ok()) return err(t.error());
          n.settable.push_back(*t);
        }
      } else if (focusedSlot && focusedSlot->state == AxSlot::State::value) {
        n.settable.push_back("AXFocused");
      }
      if (const json::Value* m = given(v, "windowNumber")) {
        auto num = integer(*m, at(where, "windowNumber"), 1, 0xffffffffll);
        if (!num.ok()) return err(num.error());
        n.windowNumber = static_cast<std::uint32_t>(*num);
      }
    }
    if (const json::Value* m = given(v, "attributes")) {
      std::vector<std::pair<std::string, std::vector<PendingRef>>> refs;
      std::vector<std::string> lists;
      std::map<std::string, AxSlot, std::less<>> explicitSlots;
      VELK_TRY(attributes(*m, at(where, "attributes"), explicitSlots, refs, lists));
      for (auto& [name, s] : explicitSlots) tree.nodes[index].attributes[name] = std::move(s);
      for (auto& [name, r] : refs) {
        bool list = std::find(lists.begin(), lists.end(), name) != lists.end();
        nodeRefs.push_back({index, name, std::move(r), list});
      }
    }
    if (const json::Value* m = given(v, "children")) {
      std::string cw = at(where, "children");
      if (!m->is_array()) return err(cw + " must be a list of elements");
      for (std::size_t i = 0; i < m->size(); ++i) {
        auto child = node((*m)[i], at(cw, i), index, depth + 1);
        if (!child.ok()) return err(child.error());
        tree.nodes[index].children.push_back(*child);
      }
    }
    return index;
  }

  struct NodeRef {
    int node;  // kAppElement for the app's attributes
    std::string attribute;
    std::vector<PendingRef> ids;
    bool list;
  };
  std::vector<NodeRef> nodeRefs;

  R<AxRef> resolve(const PendingRef& r) {
    auto it = ids.find(r.id);
    if (it == ids.end()) return err(r.where + " names no element of this app");
    return AxRef{it->second};
  }

  R<void> resolveAll() {
    for (NodeRef& ref : nodeRefs) {
      auto& attributes =
          ref.node == kAppElement ? tree.appAttributes : tree.nodes[ref.node].attributes;
      AxSlot& s = attributes[ref.attribute];
      if (s.state != AxSlot::State::value) continue;
      if (ref.list) {
        std::vector<AxRef> out;
        for (const PendingRef& p : ref.ids) {
          auto r = resolve(p);
          if (!r.ok()) return err(r.error());
          out.push_back(*r);
        }
        s.data = std::move(out);
      } else {
        auto r = resolve(ref.ids.front());
        if (!r.ok()) return err(r.error());
        s.data = *r;
      }
    }
    return {};
  }
};

// Structural attributes every node and the app element have unless the scene overrides them.
void addStructure(AxTree& tree, const std::optional<std::string>& appName, int focused) {
  auto fill = [](std::map<std::string, AxSlot, std::less<>>& into, const char* name, AxSlot s) {
    into.emplace(name, std::move(s));  // an explicit slot stays
  };
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    AxNode& n = tree.nodes[i];
    fill(n.attributes, "AXParent", AxSlot::of(AxRef{n.parent}));
    std::vector<AxRef> children;
    for (int c : n.children) children.push_back(AxRef{c});
    fill(n.attributes, "AXChildren", AxSlot::of(std::move(children)));
    for (int p = n.parent; p != kAppElement; p = tree.nodes[p].parent) {
      auto role = tree.nodes[p].attributes.find("AXRole");
      if (role != tree.nodes[p].attributes.end() && role->second.state == AxSlot::State::value &&
          std::get_if<std::string>(&role->second.data) &&
          std::get<std::string>(role->second.data) == "AXWindow") {
        fill(n.attributes, "AXWindow", AxSlot::of(AxRef{p}));
        break;
      }
    }
  }
  std::vector<AxRef> windows;
  for (int w : tree.windows) windows.push_back(AxRef{w});
  fill(tree.appAttributes, "AXRole", AxSlot::of(std::string("AXApplication")));
  if (appName) fill(tree.appAttributes, "AXTitle", AxSlot::of(*appName));
  fill(tree.appAttributes, "AXChildren", AxSlot::of(windows));
  fill(tree.appAttributes, "AXWindows", AxSlot::of(windows));
  AxSlot first = windows.empty() ? AxSlot::none() : AxSlot::of(windows.front());
  fill(tree.appAttributes, "AXFocusedWindow", first);
  fill(tree.appAttributes, "AXMainWindow", first);
  fill(tree.appAttributes, "AXFocusedUIElement",
       focused >= 0 ? AxSlot::of(AxRef{focused}) : AxSlot::none());
}

R<void> readTree(const json::Value& v, const std::string& where, Process& p) {
  VELK_TRY(requireObject(v, where));
  TreeReader reader{p.ax, {}, -1, {}};
  if (const json::Value* windows = given(v, "windows")) {
    std::string ww = at(where, "windows");
    if (!windows->is_array()) return err(ww + " must be a list of elements");
    for (std::size_t i = 0; i < windows->size(); ++i) {
      auto n = reader.node((*windows)[i], at(ww, i), kAppElement, 0);
      if (!n.ok()) return err(n.error());
      p.ax.windows.push_back(*n);
    }
  }
  static const std::pair<const char*, const char*> refs[] = {
      {"focusedWindow", "AXFocusedWindow"},
      {"mainWindow", "AXMainWindow"},
      {"focusedElement", "AXFocusedUIElement"}};
  for (const auto& [key, attribute] : refs)
    if (const json::Value* m = json::member(v, key)) {
      auto s = reader.slot(*m, at(where, key), [&](const json::Value& x, const std::string& w) -> R<AxData> {
        if (!x.is_string()) return err(w + " must be an element's id");
        reader.nodeRefs.push_back({kAppElement, attribute, {{x.get<std::string>(), w}}, false});
        return AxData(AxRef{});
      });
      if (!s.ok()) return err(s.error());
      p.ax.appAttributes[attribute] = std::move(*s);
    }
  if (const json::Value* m = given(v, "attributes")) {
    std::vector<std::pair<std::string, std::vector<PendingRef>>> found;
    std::vector<std::string> lists;
    VELK_TRY(reader.attributes(*m, at(where, "attributes"), p.ax.appAttributes, found, lists));
    for (auto& [name, r] : found) {
      bool list = std::find(lists.begin(), lists.end(), name) != lists.end();
      reader.nodeRefs.push_back({kAppElement, name, std::move(r), list});
    }
  }
  VELK_TRY(reader.resolveAll());
  addStructure(p.ax, p.app ? p.app->localizedName : std::nullopt, reader.focused);
  return {};
}

// ---- processes, apps, bundles, files ----

std::string folderPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

R<std::string> absolutePath(const json::Value& v, const std::string& where) {
  auto t = text(v, where);
  if (!t.ok()) return err(t.error());
  if (t->empty() || t->front() != '/') return err(where + " must be an absolute path");
  return folderPath(*t);
}

// A process's pid: from 1 up, or from `lowest` (0 for the kernel's own process).
R<std::int32_t> pid(const json::Value& o, const std::string& where, std::set<std::int32_t>& pids,
                    std::int64_t lowest = 1) {
  const json::Value* v = json::member(o, "pid");
  if (v == nullptr) return err(where + ".pid is required");
  auto n = integer(*v, at(where, "pid"), lowest, 0x7fffffff);
  if (!n.ok()) return err(n.error());
  if (!pids.insert(static_cast<std::int32_t>(*n)).second)
    return err(where + ".pid repeats another process's");
  return static_cast<std::int32_t>(*n);
}

R<void> readBundles(const json::Value& scene, World& w) {
  auto list = section(scene, "bundles", true);
  if (!list.ok()) return err(list.error());
  if (*list == nullptr) return {};
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const json::Value& v = (**list)[i];
    std::string where = at("scene: bundles", i);
    VELK_TRY(requireObject(v, where));
    BundleEntry b;
    const json::Value* path = json::member(v, "path");
    if (path == nullptr) return err(where + ".path is required");
    auto p = absolutePath(*path, at(where, "path"));
    if (!p.ok()) return err(p.error());
    b.path = *p;
    for (const BundleEntry& other : w.bundles)
      if (other.path == b.path) return err(where + ".path repeats another bundle's");
    VELK_TRY(optText(v, "identifier", where, b.identifier));
    VELK_TRY(optText(v, "displayName", where, b.displayName));
    VELK_TRY(optBool(v, "registered", where, b.registered));
    if (const json::Value* info = given(v, "info")) {
      VELK_TRY(requireObject(*info, at(where, "info")));
      b.info = *info;
    }
    w.bundles.push_back(std::move(b));
  }
  return {};
}

R<void> readApps(const json::Value& scene, World& w, std::set<std::int32_t>& pids) {
  auto list = section(scene, "apps", true);
  if (!list.ok()) return err(list.error());
  if (*list == nullptr) return {};
  int active = 0;
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const json::Value& v = (**list)[i];
    std::string where = at("scene: apps", i);
    VELK_TRY(requireObject(v, where));
    Process p;
    auto id = pid(v, where, pids);
    if (!id.ok()) return err(id.error());
    p.pid = *id;
    RunningApp app;
    VELK_TRY(optText(v, "bundleId", where, app.bundleIdentifier));
    VELK_TRY(optText(v, "name", where, app.localizedName));
    if (const json::Value* path = given(v, "bundlePath")) {
      auto bp = absolutePath(*path, at(where, "bundlePath"));
      if (!bp.ok()) return err(bp.error());
      app.bundlePath = *bp;
    }
    if (const json::Value* policy = given(v, "policy")) {
      const std::string* s = policy->is_string() ? &policy->get_ref<const std::string&>() : nullptr;
      if (s && *s == "regular") app.activationPolicy = ActivationPolicy::regular;
      else if (s && *s == "accessory") app.activationPolicy = ActivationPolicy::accessory;
      else if (s && *s == "prohibited") app.activationPolicy = ActivationPolicy::prohibited;
      else return err(at(where, "policy") + " must be \"regular\", \"accessory\" or \"prohibited\"");
    }
    VELK_TRY(optBool(v, "hidden", where, app.hidden));
    VELK_TRY(optBool(v, "terminated", where, app.terminated));
    VELK_TRY(optBool(v, "active", where, app.active));
    VELK_TRY(optBool(v, "refusesHide", where, app.refusesHide));
    if (app.active && !app.terminated && ++active > 1)
      return err(at(where, "active") + ": only one app may be active");
    p.name = app.localizedName;
    VELK_TRY(optText(v, "process", where, p.name));
    json::Value info = json::Value::object();
    if (const json::Value* m = given(v, "info")) {
      VELK_TRY(requireObject(*m, at(where, "info")));
      info = *m;
    }
    if (app.bundlePath) {
      bool listed = std::any_of(w.bundles.begin(), w.bundles.end(),
                                [&](const BundleEntry& b) { return b.path == *app.bundlePath; });
      if (!listed) w.bundles.push_back(BundleEntry{*app.bundlePath, app.bundleIdentifier, info,
                                                   std::nullopt, true});
    }
    p.app = app;
    if (const json::Value* ax = given(v, "ax")) VELK_TRY(readTree(*ax, at(where, "ax"), p));
    else addStructure(p.ax, app.localizedName, -1);
    w.processes.push_back(std::move(p));
  }
  return {};
}

R<void> readProcesses(const json::Value& scene, World& w, std::set<std::int32_t>& pids) {
  auto list = section(scene, "processes", true);
  if (!list.ok()) return err(list.error());
  if (*list == nullptr) return {};
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const json::Value& v = (**list)[i];
    std::string where = at("scene: processes", i);
    VELK_TRY(requireObject(v, where));
    Process p;
    auto id = pid(v, where, pids, 0);
    if (!id.ok()) return err(id.error());
    p.pid = *id;
    VELK_TRY(optText(v, "name", where, p.name));
    if (const json::Value* ax = given(v, "ax")) VELK_TRY(readTree(*ax, at(where, "ax"), p));
    else addStructure(p.ax, std::nullopt, -1);
    w.processes.push_back(std::move(p));
  }
  return {};
}

R<void> readFiles(const json::Value& scene, World& w) {
  if (const json::Value* home = given(scene, "home")) {
    auto h = absolutePath(*home, "scene: home");
    if (!h.ok()) return err(h.error());
    w.home = *h;
  }
  auto list = section(scene, "files", true);
  if (!list.ok()) return err(list.error());
  if (*list == nullptr) return {};
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    auto p = absolutePath((**list)[i], at("scene: files", i));
    if (!p.ok()) return err(p.error());
    w.files.push_back(*p);
  }
  return {};
}

// ---- windows ----

R<Color> color(const json::Value& v, const std::string& where) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      std::uint8_t c[4] = {0, 0, 0, 255};
      bool good = true;
      for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) good = false;
        else c[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
      }
      if (good) return Color{c[0], c[1], c[2], c[3]};
    }
  }
  return err(where + " must be a colour \"#rrggbb\" or \"#rrggbbaa\"");
}

R<void> readWindows(const json::Value& scene, const std::string& baseDir, World& w) {
  auto list = section(scene, "windows", true);
  if (!list.ok()) return err(list.error());
  if (*list == nullptr) return {};
  std::set<std::uint32_t> numbers;
  std::vector<std::size_t> unnumbered;
  std::vector<Window> windows;
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const json::Value& v = (**list)[i];
    std::string where = at("scene: windows", i);
    VELK_TRY(requireObject(v, where));
    Window win;
    if (const json::Value* n = given(v, "number")) {
      auto num = integer(*n, at(where, "number"), 1, 0x7fffffff);
      if (!num.ok()) return err(num.error());
      win.number = static_cast<std::uint32_t>(*num);
      if (!numbers.insert(win.number).second) return err(where + ".number repeats another window's");
    } else {
      unnumbered.push_back(windows.size());
    }
    const json::Value* owner = json::member(v, "pid");
    if (owner == nullptr) return err(where + ".pid is required");
    auto p = integer(*owner, at(where, "pid"), 0, 0x7fffffff);
    if (!p.ok()) return err(p.error());
    win.pid = static_cast<std::int32_t>(*p);
    if (w.process(win.pid) == nullptr) return err(at(where, "pid") + " names no process");
    if (const json::Value* layer = given(v, "layer")) {
      auto l = integer(*layer, at(where, "layer"), -0x7fffffffll - 1, 0x7fffffff);
      if (!l.ok()) return err(l.error());
      win.layer = static_cast<std::int32_t>(*l);
    }
    const json::Value* bounds = json::member(v, "bounds");
    if (bounds == nullptr) return err(where + ".bounds is required");
    auto r = rect(*bounds, at(where, "bounds"));
    if (!r.ok()) return err(r.error());
    win.bounds = *r;
    VELK_TRY(optBool(v, "onScreen", where, win.onScreen));
    VELK_TRY(optBool(v, "ignoresMouse", where, win.ignoresMouse));
    VELK_TRY(optBool(v, "elementsOverImage", where, win.elementsOverImage));
    if (const json::Value* a = given(v, "alpha")) {
      auto alpha = number(*a, at(where, "alpha"));
      if (!alpha.ok()) return err(alpha.error());
      if (*alpha < 0 || *alpha > 1) return err(at(where, "alpha") + " must be from 0 to 1");
      win.alpha = *alpha;
    }
    std::optional<std::string> title;
    VELK_TRY(optText(v, "title", where, title));
    win.title = title.value_or("");
    const json::Value* c = given(v, "color");
    const json::Value* image = given(v, "image");
    if (c && image) return err(where + " must have a color or an image, not both");
    if (c) {
      auto col = color(*c, at(where, "color"));
      if (!col.ok()) return err(col.error());
      win.color = *col;
    } else if (image) {
      auto file = text(*image, at(where, "image"));
      if (!file.ok()) return err(file.error());
      std::filesystem::path path(*file);
      if (path.is_relative() && !baseDir.empty()) path = std::filesystem::path(baseDir) / path;
      auto decoded = png::read(path.string());
      if (!decoded.ok()) return err(at(where, "image") + ": " + decoded.error());
      win.image = std::make_shared<const Image>(std::move(*decoded));
    } else {
      win.color = Color{255, 255, 255, 255};
    }
    windows.push_back(std::move(win));
  }
  std::uint32_t next = numbers.empty() ? 1 : *numbers.rbegin() + 1;
  for (std::size_t i : unnumbered) windows[i].number = next++;
  w.nextWindowNumber = next;
  // Front to back: higher layers in front; within a layer, the scene's order.
  std::stable_sort(windows.begin(), windows.end(),
                   [](const Window& a, const Window& b) { return a.layer > b.layer; });
  w.windows = std::move(windows);
  return {};
}

// ---- the rest ----

R<void> readSystemWide(const json::Value& scene, World& w) {
  auto s = section(scene, "systemWide", false);
  if (!s.ok()) return err(s.error());
  if (*s == nullptr) return {};
  // Only failures, no value and unsupported may be forced here: values come from the apps.
  for (const auto& [name, v] : (*s)->items()) {
    std::string where = at("scene: systemWide", name);
    if (v.is_null()) {
      w.systemWide[name] = AxSlot::none();
      continue;
    }
    if (!v.is_object() || v.size() != 1 || !v.contains("error"))
      return err(where + " must be null or {\"error\": name}");
    auto e = axError(v["error"], at(where, "error"));
    if (!e.ok()) return err(e.error());
    if (*e == AxError::success) return err(at(where, "error") + " must name an error");
    w.systemWide[name] = *e == AxError::attributeUnsupported ? AxSlot{}
                         : *e == AxError::noValue           ? AxSlot::none()
                                                            : AxSlot::failing(*e);
  }
  return {};
}

R<void> readPasteboard(const json::Value& scene, World& w) {
  auto s = section(scene, "pasteboard", false);
  if (!s.ok()) return err(s.error());
  if (*s == nullptr) return {};
  const json::Value& p = **s;
  const std::string where = "scene: pasteboard";
  const json::Value* text = given(p, "text");
  const json::Value* items = given(p, "items");
  if (text && items) return err(where + " must have text or items, not both");
  if (text) {
    if (!text->is_string()) return err(where + ".text must be a string");
    w.pasteboard.items.push_back(
        PasteboardItem{{{"public.utf8-plain-text", text->get<std::string>()}}});
  }
  if (items) {
    if (!items->is_array()) return err(where + ".items must be a list");
    for (std::size_t i = 0; i < items->size(); ++i) {
      std::string iw = at(where + ".items", i);
      VELK_TRY(requireObject((*items)[i], iw));
      PasteboardItem item;
      for (const auto& [type, content] : (*items)[i].items()) {
        if (!content.is_string()) return err(at(iw, type) + " must be a string");
        item.types.emplace_back(type, content.get<std::string>());
      }
      w.pasteboard.items.push_back(std::move(item));
    }
  }
  if (const json::Value* c = given(p, "changeCount")) {
    auto n = integer(*c, where + ".changeCount", 0, 0x7fffffffffffffffll);
    if (!n.ok()) return err(n.error());
    w.pasteboard.changeCount = *n;
  }
  VELK_TRY(optBool(p, "writable", where, w.pasteboard.writable));
  return {};
}

R<void> readPower(const json::Value& scene, World& w) {
  auto s = section(scene, "power", false);
  if (!s.ok()) return err(s.error());
  if (*s == nullptr) return {};
  VELK_TRY(optBool(**s, "refuse", "scene: power", w.powerRefused));
  return {};
}

R<void> readSettings(const json::Value& scene, World& w) {
  auto s = section(scene, "settings", false);
  if (!s.ok()) return err(s.error());
  if (*s == nullptr) return {};
  VELK_TRY(optBool(**s, "reduceMotion", "scene: settings", w.reduceMotion));
  return {};
}

R<void> readFaults(const json::Value& scene, World& w) {
  auto s = section(scene, "faults", false);
  if (!s.ok()) return err(s.error());
  if (*s == nullptr) return {};
  for (const auto& [name, v] : (*s)->items()) {
    if (v.is_boolean() && !v.get<bool>()) continue;
    if (!(v.is_boolean() || v.is_string()))
      return err(at("scene: faults", name) + " must be true, false or an error text");
    w.faults[name] = v;
  }
  return {};
}

}  // namespace

Result<void, std::string> readWorld(const json::Value& scene, const std::string& baseDir,
                                    World& world) {
  static std::uint64_t generations = 0;  // called under the desktop's lock
  World w;
  w.generation = ++generations;
  w.home = "/Users/person";
  std::set<std::int32_t> pids;
  VELK_TRY(readDisplays(scene, w));
  if (const json::Value* cursor = given(scene, "cursor")) {
    auto p = pair(*cursor, "scene: cursor");
    if (!p.ok()) return err(p.error());
    w.cursorX = p->first;
    w.cursorY = p->second;
  } else if (!w.displays.empty()) {
    w.cursorX = w.displays.front().bounds.width / 2;
    w.cursorY = w.displays.front().bounds.height / 2;
  }
  VELK_TRY(readBundles(scene, w));
  VELK_TRY(readApps(scene, w, pids));
  VELK_TRY(readProcesses(scene, w, pids));
  VELK_TRY(readFiles(scene, w));
  VELK_TRY(readWindows(scene, baseDir, w));
  VELK_TRY(readSystemWide(scene, w));
  VELK_TRY(readPasteboard(scene, w));
  VELK_TRY(readPower(scene, w));
  VELK_TRY(readSettings(scene, w));
  VELK_TRY(readFaults(scene, w));
  world = std::move(w);
  return {};
}

Process* World::process(std::int32_t pid) {
  for (Process& p : processes)
    if (p.pid == pid) return &p;
  return nullptr;
}

const Process* World::process(std::int32_t pid) const {
  for (const Process& p : processes)
    if (p.pid == pid) return &p;
  return nullptr;
}

const Window* World::window(std::uint32_t number) const {
  for (const Window& w : windows)
    if (w.number == number) return &w;
  return nullptr;
}

bool World::visible(const Window& window) const {
  if (!window.onScreen) return false;
  const Process* owner = process(window.pid);
  return owner == nullptr || !owner->app || (!owner->app->hidden && !owner->app->terminated);
}

const Window* World::windowAt(double x, double y) const {
  for (const Window& w : windows)
    if (!w.ignoresMouse && w.bounds.contains(x, y) && visible(w)) return &w;
  return nullptr;
}

void World::orderFront(Window window) {
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [&](const Window& w) { return w.number == window.number; }),
                windows.end());
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const Window& w) { return w.layer <= window.layer; });
  windows.insert(it, std::move(window));
}

}  // namespace platform::sim
