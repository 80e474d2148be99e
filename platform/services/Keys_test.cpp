// "resolve-key": named keys, modifier keys and the key that types a character on the current
// layout, through the bridge.
#include "platform/services/Keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/services/Bridge.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

// That many combining acute accents.
std::string accents(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\xCC\x81";
  return out;
}

TEST(Keys, ResolvesNamedKeysModifiersAndCharacters) {
  struct Case {
    const char* layout;
    std::string request;  // members of the "resolve-key" request
    std::string reply;
  };
  const Case cases[] = {
      {"us", R"("named":"page-down")", R"({"code":121,"ok":true,"shift":false})"},
      {"us", R"("named":"backspace")", R"({"code":51,"ok":true,"shift":false})"},
      {"us", R"("named":"delete")", R"({"code":117,"ok":true,"shift":false})"},
      {"us", R"("named":"f20")", R"({"code":90,"ok":true,"shift":false})"},
      {"us", R"("named":"Page-Down")", R"({"error":"unknown key Page-Down","ok":false})"},
      {"us", R"("named":"pagedown")", R"({"error":"unknown key pagedown","ok":false})"},
      {"us", R"("modifier":"command")", R"({"code":55,"ok":true,"shift":false})"},
      {"us", R"("modifier":"function")", R"({"code":63,"ok":true,"shift":false})"},
      {"us", R"("modifier":"cmd")", R"({"error":"unknown modifier cmd","ok":false})"},
      {"us", R"("modifier":"Shift")", R"({"error":"unknown modifier Shift","ok":false})"},
      // "named" is tried first, then "modifier", then "char"; a member that is not text is
      // passed over
      {"us", R"("named":"return","modifier":"shift","char":"a")",
       R"({"code":36,"ok":true,"shift":false})"},
      {"us", R"("modifier":"shift","char":"a")", R"({"code":56,"ok":true,"shift":false})"},
      {"us", R"("named":5,"modifier":null,"char":"A")", R"({"code":0,"ok":true,"shift":true})"},
      // characters: unshifted before shifted, the lowest code within each pass
      {"us", R"("char":"a")", R"({"code":0,"ok":true,"shift":false})"},
      {"us", R"("char":"A")", R"({"code":0,"ok":true,"shift":true})"},
      {"us", R"("char":"1")", R"({"code":18,"ok":true,"shift":false})"},
      {"us", R"("char":"!")", R"({"code":18,"ok":true,"shift":true})"},
      {"us", R"("char":"*")", R"({"code":67,"ok":true,"shift":false})"},  // the keypad's
      {"us", R"("char":" ")", R"({"code":49,"ok":true,"shift":false})"},
      {"us", R"("char":"\t")", R"({"code":48,"ok":true,"shift":false})"},
      // only a dead-key sequence types these, in either form
      {"us", R"("char":"é")", R"({"error":"no key types é on this keyboard layout","ok":false})"},
      {"us", R"("char":"e\u0301")",
       "{\"error\":\"no key types e\xCC\x81 on this keyboard layout\",\"ok\":false}"},
      {"us", R"("char":"\ud83d\ude00")",
       "{\"error\":\"no key types \xF0\x9F\x98\x80 on this keyboard layout\",\"ok\":false}"},
      // an accent more than a key's text could ever decompose into: not looked for
      {"us", "\"char\":\"e" + accents(16) + "\"",
       "{\"error\":\"no key types e" + accents(16) + " on this keyboard layout\",\"ok\":false}"},
      {"us", R"("char":"ab")", R"({"error":"one character","ok":false})"},
      {"us", R"("char":"")", R"({"error":"one character","ok":false})"},
      {"us", R"("char":"\r\n")", R"({"error":"no key types \r\n on this keyboard layout","ok":false})"},
      {"us", "", R"({"error":"missing char","ok":false})"},
      {"us", R"("char":97)", R"({"error":"missing char","ok":false})"},
      // a layout with umlauts on keys of their own: precomposed and decomposed both find them
      {"german", R"("char":"ö")", R"({"code":41,"ok":true,"shift":false})"},
      {"german", R"("char":"o\u0308")", R"({"code":41,"ok":true,"shift":false})"},
      {"german", R"("char":"O\u0308")", R"({"code":41,"ok":true,"shift":true})"},
      {"german", R"("char":"y")", R"({"code":6,"ok":true,"shift":false})"},
      {"german", R"("char":"^")", R"({"error":"no key types ^ on this keyboard layout","ok":false})"},
      // the highest key code is looked at too, in both passes
      {"custom", R"("char":"→")", R"({"code":127,"ok":true,"shift":false})"},
      {"custom", R"("char":"⇒")", R"({"code":127,"ok":true,"shift":true})"},
      {"us", R"("char":"→")", R"({"error":"no key types → on this keyboard layout","ok":false})"},
      // a source without layout data types nothing; named keys do not need it
      {"none", R"("char":"a")", R"({"error":"no key types a on this keyboard layout","ok":false})"},
      {"none", R"("named":"tab")", R"({"code":48,"ok":true,"shift":false})"},
  };
  for (const Case& c : cases) {
    sim::testing::load(std::string(R"({"keyboard":{"layout":")") + c.layout + "\"}}");
    std::string members = c.request;
    EXPECT_EQ(call(R"({"op":"resolve-key")" + (members.empty() ? "" : "," + members) + "}"),
              c.reply)
        << c.layout << " " << c.request;
  }
}

}  // namespace
}  // namespace platform
