// A scene text read by the simulated desktop. A scene that does not read is refused with an error
// that says so and leaves an empty desktop. One that reads is looked at whole through the bridge:
// every display is listed (a display the scene accepts can be described), every window and app,
// every process's accessibility tree and elements; its first display is captured once and the
// middle of it hashed once.
#include <cctype>
#include <string>
#include <vector>

#include "fuzz/desktop.h"
#include "platform/sim/frameworks/coregraphics.h"
#include "platform/sim/world/desktop.h"

namespace {

namespace cg = fuzz::sim::cg;

// The number of displays the desktop has (none when its display list fails).
std::size_t activeDisplays() {
  std::uint32_t count = 0;
  return cg::getActiveDisplayList(0, nullptr, &count) == cg::kErrorSuccess ? count : 0;
}

const json::Value::array_t& listed(const json::Value& reply, const char* key) {
  const json::Value::array_t* list = json::array_member(reply, key);
  fuzz::check(list != nullptr, "a listing that is not a list");
  return *list;
}

bool hexHash(const std::string& hash) {
  if (hash.size() != 16) return false;
  for (char c : hash)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::freshDesktop(json::Value::object());
  auto loaded = fuzz::sim::loadSceneText(fuzz::text(data, size));
  if (!loaded.ok()) {
    fuzz::check(loaded.error().starts_with("scene: "), "a refusal that does not name the scene");
    fuzz::check(fuzz::sim::sceneError() == loaded.error(), "the desktop tells another error");
    fuzz::check(activeDisplays() == 0, "a refused scene left a display");
    fuzz::check(listed(fuzz::bridge(R"({"op":"displays"})"), "displays").empty(), "a refused scene's display listed");
    return 0;
  }

  const json::Value displays = fuzz::bridge(R"({"op":"displays"})");
  fuzz::check(listed(displays, "displays").size() == activeDisplays(), "a display of the scene is not listed");
  (void)cg::windowListCopyWindowInfo(cg::kWindowListOptionAll, 0);

  std::vector<std::int32_t> pids;
  json::Value include = json::Value::array();
  {
    fuzz::sim::DesktopLock desktop;
    for (const fuzz::sim::Process& p : desktop->world.processes) {
      pids.push_back(p.pid);
      if (p.app && p.app->bundleIdentifier) include.push_back(*p.app->bundleIdentifier);
    }
  }
  (void)fuzz::bridge(R"({"op":"frontmost"})");
  for (std::int32_t pid : pids) {
    (void)fuzz::bridge({{"op", "app-of-pid"}, {"pid", pid}});
    (void)fuzz::bridge({{"op", "ax-focused-secure"}, {"pid", pid}});
    fuzz::check(listed(fuzz::bridge({{"op", "ui-tree"}, {"pid", pid}, {"max", 100}}), "nodes").size() <= 100,
                "a tree longer than asked");
    fuzz::check(listed(fuzz::bridge({{"op", "elements"}, {"pid", pid}, {"max", 100}}), "elements").size() <= 100,
                "more elements than asked");
  }

  if (listed(displays, "displays").empty()) return 0;
  const json::Value& first = listed(displays, "displays").front();
  const json::Value shot = fuzz::bridge(
      {{"op", "capture"}, {"display", first["id"]}, {"width", 32}, {"height", 20}, {"include", include}});
  if (fuzz::ok(shot)) {
    const std::string* data = json::string_member(shot, "data");
    fuzz::check(data != nullptr && !data->empty(), "a capture without its image");
  }
  const double x = first["x"].get<double>() + first["width"].get<double>() / 2;
  const double y = first["y"].get<double>() + first["height"].get<double>() / 2;
  const json::Value crop = fuzz::bridge({{"op", "crop-hash"},
                                         {"include", include},
                                         {"region", {{"x", x - 8}, {"y", y - 8}, {"width", 16}, {"height", 16}}}});
  if (fuzz::ok(crop)) {
    const std::string* hash = json::string_member(crop, "hash");
    fuzz::check(hash != nullptr && hexHash(*hash), "a hash that is not 16 hexadecimal digits");
  }
  return 0;
}
