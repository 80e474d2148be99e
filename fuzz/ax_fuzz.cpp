// An app's accessibility tree (the "ax" member of an app of the scene) read by the simulated
// desktop, then rendered as a UI tree and as element fingerprints, and looked up at points: the
// middle of every element listed and a grid over the window. Properties:
// - a tree or listing never holds more than asked, and a smaller one is the start of a larger one;
// - a UI tree is a preorder from depth 0 down to at most 12, one level deeper at most per node;
//   a secret node has no value; labels and values are cut to 200 characters;
// - a fingerprint has a role, a frame of four numbers and a path of at most 40 ancestors;
// - where the element is a secure field, its value is never read and a click does nothing to it.
#include <cmath>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "fuzz/desktop.h"
#include "platform/sim/frameworks/accessibility.h"

namespace {

constexpr std::int32_t kPid = 5;

// The app's window covers [0, 0, 400, 300]; another app's window lies beside it.
json::Value scene(json::Value ax) {
  return {{"permissions", {{"accessibility", "granted"}}},
          {"displays", {{{"id", 1}, {"bounds", {0, 0, 800, 600}}}}},
          {"apps",
           {{{"pid", kPid}, {"name", "Mail"}, {"bundleId", "com.example.Mail"}, {"ax", std::move(ax)}},
            {{"pid", 6},
             {"name", "Notes"},
             {"ax", {{"windows", {{{"role", "AXWindow"}, {"windowNumber", 2}, {"frame", {500, 0, 100, 100}}}}}}}}}},
          {"windows",
           {{{"number", 1}, {"pid", kPid}, {"bounds", {0, 0, 400, 300}}},
            {{"number", 2}, {"pid", 6}, {"bounds", {500, 0, 100, 100}}}}}};
}

const json::Value::array_t& listed(const json::Value& reply, const char* key) {
  const json::Value::array_t* list = json::array_member(reply, key);
  fuzz::check(list != nullptr, "a listing that is not a list");
  return *list;
}

json::Value::array_t tree(std::int64_t max) {
  return listed(fuzz::bridge({{"op", "ui-tree"}, {"pid", kPid}, {"max", max}}), "nodes");
}

json::Value::array_t elements(std::int64_t max) {
  return listed(fuzz::bridge({{"op", "elements"}, {"pid", kPid}, {"max", max}}), "elements");
}

bool startsWith(const json::Value::array_t& whole, const json::Value::array_t& start) {
  return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

bool cut(const json::Value& node, const char* key) {
  const std::string* text = json::string_member(node, key);
  return text == nullptr || text::count_graphemes(*text) <= 200;
}

void checkTree(const json::Value::array_t& nodes) {
  std::int64_t previous = -1;
  for (const json::Value& node : nodes) {
    auto depth = json::i64_member(node, "depth");
    fuzz::check(depth && *depth >= 0 && *depth <= 12 && *depth <= previous + 1, "a node out of its depth");
    previous = *depth;
    fuzz::check(json::string_member(node, "role") != nullptr, "a node without a role");
    auto secret = json::bool_member(node, "secret");
    fuzz::check(secret.has_value(), "a node without its secret flag");
    fuzz::check(!*secret || !node.contains("value"), "a secret node's value");
    fuzz::check(cut(node, "label") && cut(node, "value"), "a text longer than 200 characters");
  }
}

void checkFingerprint(const json::Value& element) {
  fuzz::check(json::string_member(element, "role") != nullptr, "a fingerprint without a role");
  const json::Value::array_t* frame = json::array_member(element, "frame");
  fuzz::check(frame != nullptr && frame->size() == 4, "a fingerprint without a frame");
  for (const json::Value& n : *frame) fuzz::check(n.is_number(), "a frame that is not numbers");
  const json::Value::array_t* path = json::array_member(element, "path");
  fuzz::check(path != nullptr && path->size() <= 40, "a path of more than 40 ancestors");
  auto index = json::i64_member(element, "index");
  fuzz::check(index && *index >= 0, "a fingerprint without its index");
}

// Everything asked at one point, the click last (it may move the focus or press something).
void lookAt(double x, double y) {
  const json::Value at = fuzz::bridge({{"op", "element-at"}, {"pid", kPid}, {"x", x}, {"y", y}});
  const json::Value* element = json::member(at, "element");
  const bool secure = element != nullptr && element->is_object() && json::bool_member(*element, "secret") == true;
  if (element != nullptr && element->is_object()) checkFingerprint(*element);
  (void)fuzz::bridge({{"op", "focused-at"}, {"pid", kPid}, {"x", x}, {"y", y}});

  const json::Value value =
      fuzz::bridge({{"op", "value-at"}, {"pid", kPid}, {"x", x}, {"y", y}, {"limit", 10}});
  if (const json::Value* v = json::member(value, "value"); v != nullptr && !v->is_null()) {
    fuzz::check(!secure, "a secure field's value was read");
    const std::string* text = json::string_member(*v, "value");
    fuzz::check(text != nullptr && text::count_graphemes(*text) <= 10, "a value longer than its limit");
  }

  const std::size_t performed = fuzz::sim::ax::performedActions().size();
  const json::Value click = fuzz::bridge({{"op", "ax-click"}, {"pid", kPid}, {"x", x}, {"y", y}, {"kind", "click"}});
  const std::string* result = json::string_member(click, "result");
  fuzz::check(result != nullptr, "a click without its result");
  if (secure) {
    fuzz::check(*result == "secure" && !click.contains("role"), "a secure field was not left alone");
    fuzz::check(fuzz::sim::ax::performedActions().size() == performed, "a secure field was pressed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto ax = json::parse(fuzz::text(data, size));
  if (!ax.ok()) return 0;
  fuzz::freshDesktop(scene(std::move(ax).value()));
  if (fuzz::sim::sceneError()) return 0;

  const json::Value::array_t nodes = tree(500);
  checkTree(nodes);
  for (std::int64_t max : {0, 1, 7}) fuzz::check(startsWith(nodes, tree(max)), "a shorter tree is not the start");
  const json::Value::array_t all = elements(500);
  for (const json::Value& element : all) checkFingerprint(element);
  for (std::int64_t max : {0, 5}) fuzz::check(startsWith(all, elements(max)), "a shorter listing is not the start");
  (void)fuzz::bridge({{"op", "ax-focused-secure"}, {"pid", kPid}});

  std::size_t looked = 0;
  for (const json::Value& element : all) {
    if (++looked > 16) break;
    const json::Value& frame = element["frame"];
    const double x = frame[0].get<double>() + frame[2].get<double>() / 2;
    const double y = frame[1].get<double>() + frame[3].get<double>() / 2;
    if (std::isfinite(x) && std::isfinite(y)) lookAt(x, y);
  }
  for (double x : {5.0, 200.0, 395.0, 550.0})
    for (double y : {5.0, 150.0}) lookAt(x, y);
  return 0;
}
