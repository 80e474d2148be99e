#include "core/engine/requests.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/testing/fake_os.h"

namespace {

TEST(BridgeRequests, TextOfEachForm) {
  const std::pair<Request, const char*> cases[] = {
      {requests::capture(1, 1448, 815, {}, std::nullopt),
       R"({"display":1,"height":815,"include":[],"op":"capture","width":1448})"},
      {requests::capture(2, 10, 20, {"com.a"}, Rect{1, 2.5, 3, 4}),
       R"({"display":2,"height":20,"include":["com.a"],"op":"capture","region":{"height":4.0,"width":3.0,"x":1.0,"y":2.5},"width":10})"},
      {requests::crop_hash(Rect{0, 0, 96, 96}, {"com.a", "com.b"}),
       R"({"include":["com.a","com.b"],"op":"crop-hash","region":{"height":96.0,"width":96.0,"x":0.0,"y":0.0}})"},
      {requests::post(engine::Input::scroll(5, 6, 0, -3, {})),
       R"({"dx":0,"dy":-3,"kind":"scroll","modifiers":[],"op":"post","x":5.0,"y":6.0})"},
      {requests::post(engine::Input::press(1, 2, Button::Left, true, 2, {"shift", "command"})),
       R"({"button":"left","count":2,"down":true,"kind":"button","modifiers":["shift","command"],"op":"post","x":1.0,"y":2.0})"},
      {requests::post(engine::Input::move(NAN, 2, true)), R"({"dragging":true,"kind":"move","op":"post","x":null,"y":2.0})"},
      {requests::post(engine::Input::key(-4, 36, false, {})),
       R"({"code":36,"down":false,"kind":"key","modifiers":[],"op":"post","pid":-4})"},
      {requests::post(engine::Input::typed(7, "hi")), R"({"kind":"text","op":"post","pid":7,"text":"hi"})"},
      {requests::key_code(KeyName::character(U'\u00e9')), "{\"char\":\"\xC3\xA9\",\"op\":\"resolve-key\"}"},
      {requests::key_code(KeyName::named("page-down")), R"({"named":"page-down","op":"resolve-key"})"},
      {requests::key_code(KeyName::modifier("shift")), R"({"modifier":"shift","op":"resolve-key"})"},
      {requests::open_apps({}, std::nullopt), R"({"front":null,"ids":[],"op":"open-apps"})"},
      {requests::hotkeys(false),
       R"({"on":false,"op":"hotkeys","stop":{"code":47,"modifiers":["control","option","command"]}})"},
      {requests::indicator(false, "", "Stop"), R"({"on":false,"op":"indicator","stop":"Stop","text":""})"},
      {requests::cue(Cue::path(1, 2, 3, 4)), R"({"fromX":1.0,"fromY":2.0,"kind":"path","op":"cue","x":3.0,"y":4.0})"},
      {requests::cue(Cue::off()), R"({"kind":"off","op":"cue"})"},
      {requests::release({Button::Left, Button::Middle}, {56, 0}),
       R"({"buttons":["left","middle"],"keys":[56,0],"op":"release"})"},
      {requests::ask_permission(Permission::ScreenRecording, PermissionAsk::OpenSettings),
       R"({"op":"open-settings","which":"screenRecording"})"},
      {requests::ask_permission(Permission::Accessibility, PermissionAsk::Ask),
       R"({"op":"request-permission","which":"accessibility"})"},
      {requests::value_at(3, 1, 2), R"({"limit":10000,"op":"value-at","pid":3,"x":1.0,"y":2.0})"},
      {requests::clipboard_read(), R"({"max":100000,"op":"clipboard-read"})"},
      {requests::ax_click(3, AxClickKind::Double, 1, 2), R"({"kind":"double","op":"ax-click","pid":3,"x":1.0,"y":2.0})"},
      {requests::panel(json::Value{{"token", "t"}, {"op", "spoofed"}}), R"({"op":"panel","token":"t"})"},
      {requests::unhide({12, 13}), R"({"op":"unhide","pids":[12,13]})"},
      {requests::standing_write(""), R"({"grants":"","op":"standing-write"})"},
      {requests::forget_phone(), R"({"op":"phone-pin-delete"})"},
  };
  for (const auto& [request, text] : cases) EXPECT_EQ(request.text(), text);
}

TEST(FakeOs, RecordsCallsAndRaisesTheStopOnCue) {
  FakeOs os;
  os.interrupt_after("post", 2);
  EXPECT_TRUE(os.post(engine::Input::move(1, 1, false)).ok());
  EXPECT_FALSE(os.interrupted());
  EXPECT_TRUE(os.post(engine::Input::move(2, 2, false)).ok());
  EXPECT_TRUE(os.interrupted());
  os.clear_interrupt();
  EXPECT_FALSE(os.interrupted());
  os.sleep(std::chrono::milliseconds(350));
  EXPECT_EQ(os.ops(), (std::vector<std::string>{"post", "post", "clear-interrupt", "sleep"}));
  EXPECT_EQ(os.calls.back(), R"({"op":"sleep","seconds":0.35})");

  auto a = os.key_code(KeyName::character(U'A'));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (KeyCode{0, true}));
  EXPECT_EQ(os.key_code(KeyName::named("Return")).error(), "unknown key Return");
  EXPECT_EQ(os.token().size(), 64u);
}

}  // namespace
