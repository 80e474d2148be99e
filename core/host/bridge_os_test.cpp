#include "core/host/bridge_os.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "core/host/testing/bridge_double.h"

namespace fs = std::filesystem;

namespace {

// Results rendered as compact JSON, so a table can state them as text.
json::Value show(const std::optional<AppInfo>& app) {
  if (!app) return nullptr;
  return {{"pid", app->pid},
          {"bundleId", app->bundle_id ? json::Value(*app->bundle_id) : json::Value(nullptr)},
          {"name", app->name},
          {"category", app->category ? json::Value(*app->category) : json::Value(nullptr)}};
}
template <class T>
json::Value failure_or(const Result<T, std::string>& r, const std::function<json::Value(const T&)>& f) {
  if (!r.ok()) return {{"error", r.error()}};
  return f(*r);
}
json::Value show(const Result<Shot, std::string>& r) {
  return failure_or<Shot>(r, [](const Shot& s) {
    return json::Value{{"data", s.data}, {"mediaType", s.media_type}, {"width", s.width}, {"height", s.height}};
  });
}
json::Value show(const Result<void, std::string>& r) {
  if (!r.ok()) return {{"error", r.error()}};
  return "done";
}
json::Value show(const Result<KeyCode, std::string>& r) {
  return failure_or<KeyCode>(r, [](const KeyCode& k) { return json::Value{{"code", k.code}, {"shift", k.shift}}; });
}
json::Value show(const Result<ClipboardContent, std::string>& r) {
  return failure_or<ClipboardContent>(r, [](const ClipboardContent& c) {
    switch (c.kind) {
      case ClipboardContent::Kind::Text: return json::Value{{"text", c.text}};
      case ClipboardContent::Kind::Secret: return json::Value("secret");
      case ClipboardContent::Kind::Other: break;
    }
    return json::Value("other");
  });
}
json::Value show(const std::optional<Element>& e) { return e ? e->serialize() : json::Value(nullptr); }
json::Value show(const std::vector<Element>& list) {
  json::Value out = json::Value::array();
  for (const Element& e : list) out.push_back(e.serialize());
  return out;
}
json::Value show(const std::vector<UiNode>& nodes) {
  json::Value out = json::Value::array();
  for (const UiNode& n : nodes)
    out.push_back({{"depth", n.depth}, {"role", n.role}, {"label", n.label},
                   {"value", n.value ? json::Value(*n.value) : json::Value(nullptr)}, {"secret", n.secret},
                   {"frame", {n.x, n.y, n.width, n.height}}});
  return out;
}
json::Value show(AxClickResult r) {
  static const char* const kNames[] = {"pressed", "focused", "menu", "secure", "unsupported"};
  return kNames[static_cast<int>(r)];
}
json::Value show(const std::vector<HiddenApp>& hidden) {
  json::Value out = json::Value::array();
  for (const HiddenApp& h : hidden) out.push_back({h.pid, h.bundle_id});
  return out;
}
json::Value show(const std::vector<Display>& displays) {
  json::Value out = json::Value::array();
  for (const Display& d : displays)
    out.push_back({d.id, d.main, d.x, d.y, d.width, d.height, d.pixel_width, d.pixel_height});
  return out;
}
json::Value show(const std::optional<FieldValue>& v) {
  if (!v) return nullptr;
  return {v->role, v->value};
}
json::Value show(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }
json::Value show(const PermissionState& p) { return {p.accessibility, p.screen_recording, p.input_monitoring}; }
json::Value show(const std::optional<PinnedPhone>& p) {
  if (!p) return nullptr;
  return {p->key_id, p->public_key, p->label, p->account_id};
}
json::Value show(const StandingRead& s) {
  switch (s.kind) {
    case StandingRead::Kind::Nothing: return "nothing";
    case StandingRead::Kind::Failed: return "failed";
    case StandingRead::Kind::Text: break;
  }
  return {{"text", s.text}};
}
json::Value show(const Point& p) { return {p.x, p.y}; }
json::Value show(bool b) { return b; }
json::Value show(double d) { return d; }

// One operation: what MacOs sends for a call, and what it makes of a reply.
struct Case {
  const char* name;
  std::function<json::Value(MacOs&)> call;
  std::string reply;    // the platform's reply text
  std::string request;  // the request text the core sent; empty: not checked
  std::string result;   // the result, rendered as compact JSON
};

class Ops : public ::testing::Test {
 protected:
  void SetUp() override { bridge_double::reset(); }
  void TearDown() override { bridge_double::reset(); }

  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      bridge_double::reset();
      bridge_double::reply_with(c.reply);
      MacOs os(journal, interrupt);
      json::Value result = c.call(os);
      auto sent = bridge_double::requests();
      ASSERT_EQ(sent.size(), 1u) << c.name;
      if (!c.request.empty()) {
        EXPECT_EQ(sent[0], c.request) << c.name;
      }
      EXPECT_EQ(json::write(result), c.result) << c.name;
      EXPECT_EQ(bridge_double::outstanding(), 0u) << c.name;
    }
  }

  std::string journal = "/nonexistent/held.json";
  std::shared_ptr<Interrupt> interrupt = std::make_shared<Interrupt>();
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(Ops, ScreenPointerAndKeyboard) {
  const std::vector<std::string> include{"com.a"};
  check({
      {"displays", [](MacOs& os) { return show(os.displays()); },
       R"({"displays":[{"id":1,"main":true,"x":-1440,"y":0,"width":1440.5,"height":900,"pixelWidth":2880,"pixelHeight":1800}],"ok":true})",
       R"({"op":"displays"})", "[[1,true,-1440.0,0.0,1440.5,900.0,2880,1800]]"},
      {"displays, one entry unreadable", [](MacOs& os) { return show(os.displays()); },
       R"({"displays":[{"id":1,"main":true,"x":0,"y":0,"width":1,"height":1,"pixelWidth":1,"pixelHeight":1},{"id":2,"main":1,"x":0,"y":0,"width":1,"height":1,"pixelWidth":1,"pixelHeight":1}]})",
       "", "[]"},
      {"displays, not an array", [](MacOs& os) { return show(os.displays()); }, R"({"displays":{}})", "", "[]"},
      {"capture without region", [&](MacOs& os) { return show(os.capture(1, 800, 600, include, std::nullopt)); },
       R"({"ok":true})", R"({"display":1,"height":600,"include":["com.a"],"op":"capture","width":800})",
       R"({"data":"","height":0,"mediaType":"image/jpeg","width":0})"},
      {"capture with region",
       [](MacOs& os) { return show(os.capture(2, 10, 20, {}, Rect{1.5, 2, 3, 4})); },
       R"({"ok":true,"data":"QUJD","mediaType":"image/png","width":1568.0,"height":-1})",
       R"({"display":2,"height":20,"include":[],"op":"capture","region":{"height":4.0,"width":3.0,"x":1.5,"y":2.0},"width":10})",
       R"({"data":"QUJD","height":0,"mediaType":"image/png","width":0})"},
      {"capture fails without text", [](MacOs& os) { return show(os.capture(1, 1, 1, {}, std::nullopt)); },
       R"({"ok":false})", "", R"({"error":"the helper's OS call failed"})"},
      {"capture fails with text", [](MacOs& os) { return show(os.capture(1, 1, 1, {}, std::nullopt)); },
       R"({"ok":"true","error":"no display 1"})", "", R"({"error":"no display 1"})"},
      {"crop hash despite ok false", [&](MacOs& os) { return show(os.crop_hash({0, 0, 8, 8}, include)); },
       R"({"ok":false,"hash":"00ff00ff00ff00ff"})",
       R"({"include":["com.a"],"op":"crop-hash","region":{"height":8.0,"width":8.0,"x":0.0,"y":0.0}})",
       R"("00ff00ff00ff00ff")"},
      {"crop hash missing", [&](MacOs& os) { return show(os.crop_hash({0, 0, 8, 8}, include)); },
       R"({"ok":true,"hash":7})", "", "null"},
      {"post move, NaN written as null", [](MacOs& os) { return show(os.post(engine::Input::move(kNaN, 2, true))); },
       R"({"ok":true})", R"({"dragging":true,"kind":"move","op":"post","x":null,"y":2.0})", R"("done")"},
      {"post button", [](MacOs& os) {
         return show(os.post(engine::Input::press(10, 20, Button::Left, true, 2, {"shift", "command"})));
       },
       R"({"ok":true})",
       R"({"button":"left","count":2,"down":true,"kind":"button","modifiers":["shift","command"],"op":"post","x":10.0,"y":20.0})",
       R"("done")"},
      {"post scroll, dy an integer", [](MacOs& os) { return show(os.post(engine::Input::scroll(1, 2, 0, -3, {}))); },
       R"({"ok":true})", R"({"dx":0,"dy":-3,"kind":"scroll","modifiers":[],"op":"post","x":1.0,"y":2.0})",
       R"("done")"},
      {"post key", [](MacOs& os) { return show(os.post(engine::Input::key(-7, 36, false, {"control"}))); },
       R"({"ok":true})", R"({"code":36,"down":false,"kind":"key","modifiers":["control"],"op":"post","pid":-7})",
       R"("done")"},
      {"post text", [](MacOs& os) { return show(os.post(engine::Input::typed(42, "hé"))); }, R"({"ok":true})",
       R"({"kind":"text","op":"post","pid":42,"text":"hé"})", R"("done")"},
      {"post refused", [](MacOs& os) { return show(os.post(engine::Input::move(0, 0, false))); },
       R"({"ok":false,"error":"missing x"})", "", R"({"error":"missing x"})"},
      {"post with an empty error", [](MacOs& os) { return show(os.post(engine::Input::move(0, 0, false))); },
       R"({"ok":false,"error":""})", "", R"({"error":""})"},
      {"post without ok", [](MacOs& os) { return show(os.post(engine::Input::move(0, 0, false))); }, "{}", "",
       R"({"error":"the helper's OS call failed"})"},
      {"release", [](MacOs& os) {
         os.release({Button::Left, Button::Middle}, {56, 59});
         return json::Value("done");
       },
       R"({"ok":false})", R"({"buttons":["left","middle"],"keys":[56,59],"op":"release"})", R"("done")"},
      {"cursor", [](MacOs& os) { return show(os.cursor()); }, R"({"ok":true,"x":3,"y":4.5})", R"({"op":"cursor"})",
       "[3.0,4.5]"},
      {"cursor unreadable", [](MacOs& os) { return show(os.cursor()); }, R"({"x":"3"})", "", "[0.0,0.0]"},
      {"key code, named", [](MacOs& os) { return show(os.key_code(KeyName::named("return"))); },
       R"({"ok":true,"code":36})", R"({"named":"return","op":"resolve-key"})", R"({"code":36,"shift":false})"},
      {"key code, modifier", [](MacOs& os) { return show(os.key_code(KeyName::modifier("option"))); },
       R"({"ok":true,"code":58,"shift":true})", R"({"modifier":"option","op":"resolve-key"})",
       R"({"code":58,"shift":true})"},
      {"key code, two-byte char", [](MacOs& os) { return show(os.key_code(KeyName::character(U'é'))); },
       R"({"ok":true,"code":0,"shift":"yes"})", "{\"char\":\"\xC3\xA9\",\"op\":\"resolve-key\"}",
       R"({"code":0,"shift":false})"},
      {"key code, four-byte char", [](MacOs& os) { return show(os.key_code(KeyName::character(U'\U0001D11E'))); },
       R"({"ok":true,"code":65535})", "{\"char\":\"\xF0\x9D\x84\x9E\",\"op\":\"resolve-key\"}",
       R"({"code":65535,"shift":false})"},
      {"key code 65536", [](MacOs& os) { return show(os.key_code(KeyName::named("a"))); },
       R"({"ok":true,"code":65536})", "", R"({"error":"no key code"})"},
      {"key code 36.0", [](MacOs& os) { return show(os.key_code(KeyName::named("a"))); },
       R"({"ok":true,"code":36.0})", "", R"({"error":"no key code"})"},
      {"key code negative", [](MacOs& os) { return show(os.key_code(KeyName::named("a"))); },
       R"({"ok":true,"code":-1})", "", R"({"error":"no key code"})"},
      {"key code refused", [](MacOs& os) { return show(os.key_code(KeyName::named("a"))); },
       R"({"ok":false,"code":1})", "", R"({"error":"the helper's OS call failed"})"},
      {"cue point", [](MacOs& os) { os.cue(Cue::point(1, 2)); return json::Value(0); }, "{}",
       R"({"kind":"point","op":"cue","x":1.0,"y":2.0})", "0"},
      {"cue press", [](MacOs& os) { os.cue(Cue::press(1, 2)); return json::Value(0); }, "{}",
       R"({"kind":"press","op":"cue","x":1.0,"y":2.0})", "0"},
      {"cue path", [](MacOs& os) { os.cue(Cue::path(1, 2, 3, 4)); return json::Value(0); }, "{}",
       R"({"fromX":1.0,"fromY":2.0,"kind":"path","op":"cue","x":3.0,"y":4.0})", "0"},
      {"cue off", [](MacOs& os) { os.cue(Cue::off()); return json::Value(0); }, "{}", R"({"kind":"off","op":"cue"})",
       "0"},
      {"person idle, an integer", [](MacOs& os) { return show(os.person_idle()); }, R"({"ok":true,"seconds":2})",
       R"({"op":"person-idle"})", "2.0"},
      {"person idle despite ok false", [](MacOs& os) { return show(os.person_idle()); },
       R"({"ok":false,"seconds":1.5})", "", "1.5"},
      {"person idle unreadable", [](MacOs& os) { return show(os.person_idle()); }, "{", "", "0.0"},
      {"secure input missing", [](MacOs& os) { return show(os.secure_input()); }, R"({"ok":true})",
       R"({"op":"secure-input"})", "true"},
      {"secure input not a boolean", [](MacOs& os) { return show(os.secure_input()); },
       R"({"ok":true,"secure":"no"})", "", "true"},
      {"secure input off", [](MacOs& os) { return show(os.secure_input()); }, R"({"ok":true,"secure":false})", "",
       "false"},
      {"hotkeys off still names the stop keys", [](MacOs& os) { os.hotkeys(false); return json::Value(0); }, "{}",
       R"({"on":false,"op":"hotkeys","stop":{"code":47,"modifiers":["control","option","command"]}})", "0"},
  });
}

TEST_F(Ops, AppsAccessibilityAndClipboard) {
  check({
      {"frontmost", [](MacOs& os) { return show(os.frontmost()); },
       R"({"ok":true,"app":{"name":"Finder","bundleId":"com.apple.finder","window":3}})", R"({"op":"frontmost"})",
       R"({"bundleId":"com.apple.finder","category":null,"name":"Finder","pid":0})"},
      {"frontmost null", [](MacOs& os) { return show(os.frontmost()); }, R"({"ok":true,"app":null})", "", "null"},
      {"frontmost without name", [](MacOs& os) { return show(os.frontmost()); }, R"({"ok":true,"app":{"pid":88}})",
       "", "null"},
      {"frontmost, fractional pid", [](MacOs& os) { return show(os.frontmost()); },
       R"({"app":{"pid":12.0,"name":"A"}})", "", "null"},
      {"owner at", [](MacOs& os) { return show(os.owner_at(1.5, -2)); },
       R"({"app":{"pid":-1,"name":"a system process","category":"public.app-category.utilities"}})",
       R"({"op":"owner-at","x":1.5,"y":-2.0})",
       R"({"bundleId":null,"category":"public.app-category.utilities","name":"a system process","pid":-1})"},
      {"resolve", [](MacOs& os) { return show(os.resolve("TextEdit")); }, R"({"ok":false,"error":"x"})",
       R"({"name":"TextEdit","op":"resolve-app"})", "null"},
      {"app of pid", [](MacOs& os) { return show(os.app_of(77)); }, R"({"app":{"name":"A","bundleId":5}})",
       R"({"op":"app-of-pid","pid":77})", "null"},
      {"granted window at", [](MacOs& os) { return show(os.granted_window_at(3, 4, {"com.a", "com.b"})); },
       R"({"ok":true,"app":{"pid":9,"name":"B","bundleId":"com.b"},"window":"Doc"})",
       R"({"granted":["com.a","com.b"],"op":"granted-window-at","x":3.0,"y":4.0})",
       R"({"bundleId":"com.b","category":null,"name":"B","pid":9})"},
      {"hide others, mixed entries", [](MacOs& os) { return show(os.hide_others({"com.a"})); },
       R"({"hidden":[{"pid":12,"bundleId":"com.apple.TextEdit"},{"pid":"12"},{"pid":13},{"pid":14.0},7,{"pid":15,"bundleId":null}]})",
       R"({"keep":["com.a"],"op":"hide-others"})", R"([[12,"com.apple.TextEdit"],[13,""],[15,""]])"},
      {"hide others, hidden an object", [](MacOs& os) { return show(os.hide_others({})); },
       R"({"hidden":{"pid":1}})", R"({"keep":[],"op":"hide-others"})", "[]"},
      {"unhide", [](MacOs& os) { os.unhide({3, -4}); return json::Value(0); }, "{",
       R"({"op":"unhide","pids":[3,-4]})", "0"},
      {"open apps without front", [](MacOs& os) { os.open_apps({}, std::nullopt); return json::Value(0); }, "{}",
       R"({"front":null,"ids":[],"op":"open-apps"})", "0"},
      {"open apps with front", [](MacOs& os) { os.open_apps({"com.a"}, "com.a"); return json::Value(0); }, "{}",
       R"({"front":"com.a","ids":["com.a"],"op":"open-apps"})", "0"},
      {"display awake", [](MacOs& os) { os.display_awake(true); return json::Value(0); }, "{}",
       R"({"on":true,"op":"display-awake"})", "0"},
      {"clipboard text without text", [](MacOs& os) { return show(os.clipboard_read()); },
       R"({"ok":true,"state":"text"})", R"({"max":100000,"op":"clipboard-read"})", R"({"text":""})"},
      {"clipboard text", [](MacOs& os) { return show(os.clipboard_read()); },
       R"({"ok":true,"state":"text","text":"hi"})", "", R"({"text":"hi"})"},
      {"clipboard secret", [](MacOs& os) { return show(os.clipboard_read()); },
       R"({"ok":true,"state":"secret","text":"hunter2"})", "", R"("secret")"},
      {"clipboard empty", [](MacOs& os) { return show(os.clipboard_read()); }, R"({"ok":true,"state":"empty"})", "",
       R"("other")"},
      {"clipboard without state", [](MacOs& os) { return show(os.clipboard_read()); },
       R"({"ok":true,"text":"hi"})", "", R"("other")"},
      {"clipboard read fails", [](MacOs& os) { return show(os.clipboard_read()); }, R"({"ok":false})", "",
       R"({"error":"couldn't read the clipboard"})"},
      {"clipboard write", [](MacOs& os) { return show(os.clipboard_write("x")); }, R"({"ok":true})",
       R"({"op":"clipboard-write","text":"x"})", R"("done")"},
      {"clipboard write, empty error", [](MacOs& os) { return show(os.clipboard_write("x")); },
       R"({"ok":false,"error":""})", "", R"({"error":""})"},
      {"clipboard write fails", [](MacOs& os) { return show(os.clipboard_write("x")); }, "null", "",
       R"({"error":"couldn't copy"})"},
      {"element at despite ok false", [](MacOs& os) { return show(os.element_at(5, 1, 2)); },
       R"({"ok":false,"element":{"role":"AXButton","frame":[1,2,3,4],"title":"OK"}})",
       R"({"op":"element-at","pid":5,"x":1.0,"y":2.0})",
       R"({"frame":[1.0,2.0,3.0,4.0],"index":0,"path":[],"role":"AXButton","secret":false,"title":"OK","window":""})"},
      {"element at without role", [](MacOs& os) { return show(os.element_at(5, 1, 2)); },
       R"({"element":{"frame":[1,2,3,4]}})", "", "null"},
      {"element at null", [](MacOs& os) { return show(os.element_at(5, 1, 2)); }, R"({"element":null})", "", "null"},
      {"focused at without ok", [](MacOs& os) { return show(os.focused_at(5, 1, 2)); }, R"({"focused":true})",
       R"({"op":"focused-at","pid":5,"x":1.0,"y":2.0})", "false"},
      {"focused at", [](MacOs& os) { return show(os.focused_at(5, 1, 2)); }, R"({"ok":true,"focused":true})", "",
       "true"},
      {"value at without value", [](MacOs& os) { return show(os.value_at(5, 1, 2)); },
       R"({"ok":true,"value":{"role":"AXTextField"}})", R"({"limit":10000,"op":"value-at","pid":5,"x":1.0,"y":2.0})",
       "null"},
      {"value at", [](MacOs& os) { return show(os.value_at(5, 1, 2)); },
       R"({"ok":true,"value":{"role":"AXTextField","value":"abc"}})", "", R"(["AXTextField","abc"])"},
      {"elements skip unreadable entries", [](MacOs& os) { return show(os.elements(5, 200)); },
       R"({"elements":[{"role":"AXButton","frame":[0,0,1,1]},{"frame":[0,0,1,1]},{"role":"AXLink","frame":[0,0,2,2],"secret":true}]})",
       R"({"max":200,"op":"elements","pid":5})",
       R"([{"frame":[0.0,0.0,1.0,1.0],"index":0,"path":[],"role":"AXButton","secret":false,"title":"","window":""},{"frame":[0.0,0.0,2.0,2.0],"index":0,"path":[],"role":"AXLink","secret":true,"title":"","window":""}])"},
      {"elements not an array", [](MacOs& os) { return show(os.elements(5, 200)); }, R"({"elements":null})", "",
       "[]"},
      {"ui tree secret defaults", [](MacOs& os) { return show(os.ui_tree(5, 500)); },
       R"({"nodes":[{"depth":2,"role":"AXTextField","label":"Name"},{"depth":1,"role":"AXStaticText","value":"v","secret":false,"x":1,"y":2.5,"width":3,"height":4},{"depth":-1,"secret":null},{"depth":2.0,"secret":"false"},"junk"]})",
       R"({"max":500,"op":"ui-tree","pid":5})",
       R"([{"depth":2,"frame":[0.0,0.0,0.0,0.0],"label":"Name","role":"AXTextField","secret":true,"value":null},)"
       R"({"depth":1,"frame":[1.0,2.5,3.0,4.0],"label":"","role":"AXStaticText","secret":false,"value":"v"},)"
       R"({"depth":0,"frame":[0.0,0.0,0.0,0.0],"label":"","role":"","secret":true,"value":null},)"
       R"({"depth":0,"frame":[0.0,0.0,0.0,0.0],"label":"","role":"","secret":true,"value":null},)"
       R"({"depth":0,"frame":[0.0,0.0,0.0,0.0],"label":"","role":"","secret":true,"value":null}])"},
      {"ui tree failed", [](MacOs& os) { return show(os.ui_tree(5, 500)); }, R"({"ok":false,"error":"x"})", "",
       "[]"},
      {"ax click none", [](MacOs& os) { return show(os.ax_click(5, AxClickKind::Double, 1, 2)); },
       R"({"ok":true,"result":"none"})", R"({"kind":"double","op":"ax-click","pid":5,"x":1.0,"y":2.0})",
       R"("unsupported")"},
      {"ax click pressed despite ok false", [](MacOs& os) { return show(os.ax_click(5, AxClickKind::Click, 1, 2)); },
       R"({"ok":false,"result":"pressed"})", "", R"("pressed")"},
      {"ax click secure", [](MacOs& os) { return show(os.ax_click(5, AxClickKind::Right, 1, 2)); },
       R"({"result":"secure"})", "", R"("secure")"},
      {"ax click error", [](MacOs& os) { return show(os.ax_click(5, AxClickKind::Click, 1, 2)); },
       R"({"ok":false,"error":"missing pid"})", "", R"("unsupported")"},
      {"focused secure without secure", [](MacOs& os) { return show(os.ax_focused_secure(5)); }, R"({"ok":true})",
       R"({"op":"ax-focused-secure","pid":5})", "true"},
      {"focused not secure", [](MacOs& os) { return show(os.ax_focused_secure(5)); },
       R"({"ok":true,"secure":false})", "", "false"},
      {"focused not secure but not ok", [](MacOs& os) { return show(os.ax_focused_secure(5)); },
       R"({"secure":false})", "", "true"},
  });
}

TEST_F(Ops, WindowsPermissionsAndStores) {
  const json::Value payload{{"token", "t1"}, {"title", "Allow"}, {"op", "ignored"}};
  const std::string phone_text = R"({"keyId":"k","publicKey":"cGs=","label":"Phone","accountId":"acc"})";
  check({
      {"panel", [&](MacOs& os) { os.panel(payload); return json::Value(0); }, "{}",
       R"({"op":"panel","title":"Allow","token":"t1"})", "0"},
      {"panel close", [](MacOs& os) { os.panel_close("t1"); return json::Value(0); }, "{}",
       R"({"op":"panel-close","token":"t1"})", "0"},
      {"screen panel", [&](MacOs& os) { os.screen_panel(payload); return json::Value(0); }, "{}",
       R"({"op":"screen-panel","title":"Allow","token":"t1"})", "0"},
      {"screen panel close", [](MacOs& os) { os.screen_panel_close("t2"); return json::Value(0); }, "{}",
       R"({"op":"screen-panel-close","token":"t2"})", "0"},
      {"pair panel", [&](MacOs& os) { os.pair_panel(payload); return json::Value(0); }, "{}",
       R"({"op":"pair-panel","title":"Allow","token":"t1"})", "0"},
      {"pair panel close", [](MacOs& os) { os.pair_panel_close("p1"); return json::Value(0); }, "{}",
       R"({"op":"pair-panel-close","pairingId":"p1"})", "0"},
      {"indicator off still sends its texts", [](MacOs& os) { os.indicator(false, "", "Stop"); return json::Value(0); },
       "{}", R"({"on":false,"op":"indicator","stop":"Stop","text":""})", "0"},
      {"thumbnail", [](MacOs& os) { os.thumbnail(true); return json::Value(0); }, "{}",
       R"({"on":true,"op":"thumbnail"})", "0"},
      {"permissions", [](MacOs& os) { return show(os.permissions()); },
       R"({"ok":false,"permissions":{"accessibility":true,"screenRecording":true,"inputMonitoring":false}})",
       R"({"op":"permissions"})", "[true,true,false]"},
      {"permissions mistyped", [](MacOs& os) { return show(os.permissions()); },
       R"({"ok":true,"permissions":{"accessibility":1,"screenRecording":true}})", "", "[false,true,false]"},
      {"permissions missing", [](MacOs& os) { return show(os.permissions()); }, R"({"ok":true})", "",
       "[false,false,false]"},
      {"ask for screen recording in settings",
       [](MacOs& os) { os.ask_permission(Permission::ScreenRecording, PermissionAsk::OpenSettings); return json::Value(0); },
       "{}", R"({"op":"open-settings","which":"screenRecording"})", "0"},
      {"prompt for accessibility",
       [](MacOs& os) { os.ask_permission(Permission::Accessibility, PermissionAsk::Ask); return json::Value(0); },
       "{}", R"({"op":"request-permission","which":"accessibility"})", "0"},
      {"pinned phone", [](MacOs& os) { return show(os.pinned_phone()); },
       json::write(json::Value{{"ok", true}, {"pin", phone_text}}), R"({"op":"phone-pin-read"})",
       R"(["k","cGs=","Phone","acc"])"},
      {"pinned phone lacking members", [](MacOs& os) { return show(os.pinned_phone()); },
       R"({"ok":true,"pin":"{}"})", "", "null"},
      {"no pinned phone", [](MacOs& os) { return show(os.pinned_phone()); }, R"({"ok":true})", "", "null"},
      {"pinned phone nested too deep", [](MacOs& os) { return show(os.pinned_phone()); },
       json::write(json::Value{{"ok", true}, {"pin", std::string(200, '[') + std::string(200, ']')}}), "", "null"},
      {"pin phone", [](MacOs& os) { return show(os.pin_phone({"k", "cGs=", "Phone", "acc"})); }, R"({"ok":true})",
       json::write(json::Value{{"op", "phone-pin-write"}, {"pin", phone_text}}), "true"},
      {"pin phone fails", [](MacOs& os) { return show(os.pin_phone({"k", "cGs=", "Phone", "acc"})); },
       R"({"ok":false})", "", "false"},
      {"forget phone", [](MacOs& os) { return show(os.forget_phone()); }, R"({"ok":true})",
       R"({"op":"phone-pin-delete"})", "true"},
      {"forget phone fails", [](MacOs& os) { return show(os.forget_phone()); }, R"({"ok":false,"error":"x"})", "",
       "false"},
      {"standing, an empty text", [](MacOs& os) { return show(os.standing_read()); }, R"({"ok":true,"grants":""})",
       R"({"op":"standing-read"})", R"({"text":""})"},
      {"standing, nothing stored", [](MacOs& os) { return show(os.standing_read()); },
       R"({"ok":true,"grants":null})", "", R"("nothing")"},
      {"standing, the read failed", [](MacOs& os) { return show(os.standing_read()); },
       R"({"ok":false,"error":"keychain locked"})", "", R"("failed")"},
      {"standing, no answer", [](MacOs& os) { return show(os.standing_read()); }, "{", "", R"("failed")"},
      {"standing write", [](MacOs& os) { return show(os.standing_write(R"({"grants":[]})")); }, R"({"ok":true})",
       R"({"grants":"{\"grants\":[]}","op":"standing-write"})", "true"},
      {"standing write fails", [](MacOs& os) { return show(os.standing_write("")); }, R"({"ok":1})", "", "false"},
  });
}

TEST_F(Ops, AJournalWrittenThroughATemporaryFile) {
  std::string pattern = (fs::temp_directory_path() / "velk-journal-XXXXXX").string();
  fs::path folder = ::mkdtemp(pattern.data());
  MacOs os((folder / "held.json").string(), interrupt);
  Held held;
  held.press_key(56);
  held.press_button(Button::Left);
  os.save_journal(held);
  std::ifstream in(folder / "held.json", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), R"({"keys":[56],"buttons":["left"]})");
  EXPECT_FALSE(fs::exists(folder / "held.tmp"));
  EXPECT_TRUE(bridge_double::requests().empty());
  fs::remove_all(folder);
}

TEST_F(Ops, SleepEndsAtOnceWhileTheStopIsRaised) {
  using namespace std::chrono_literals;
  MacOs os(journal, interrupt);
  auto start = std::chrono::steady_clock::now();
  os.sleep(std::chrono::duration<double>(kNaN));
  os.sleep(std::chrono::duration<double>(-1));
  interrupt->raise();
  EXPECT_TRUE(os.interrupted());
  os.sleep(300s);
  os.sleep(std::chrono::duration<double>(std::numeric_limits<double>::infinity()));
  // Far below the 300 s slept on, far above any delay of a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  os.clear_interrupt();
  EXPECT_FALSE(os.interrupted());
}

}  // namespace
