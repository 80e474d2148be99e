// Display listing, screen capture and the crop hash, checked on decoded images.
#include "platform/services/Screen.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <turbojpeg.h>

#include <atomic>
#include <functional>

#include "platform/sim/frameworks/events.h"
#include "platform/sim/frameworks/imageio.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/testing/world.h"

namespace platform {
namespace {

namespace cg = sim::cg;

// Two displays side by side: the main one at 2 pixels per point, a second one at (1440, 0).
// Mail has a red window on the main display and a blue one on the second; Notes a green one.
constexpr const char* kDisplays = R"(
  "displays": [
    {"id": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
    {"id": 2, "bounds": [1440, 0, 1920, 1080], "mode": {"pixelWidth": 1920, "pixelHeight": 1080}},
    {"id": 3, "bounds": [3360, 0, 1366.75, 768.5], "shareable": false}
  ])";

std::string scene(const std::string& windows, const std::string& faults = "{}") {
  return std::string("{") + kDisplays + R"(,
    "apps": [
      {"pid": 101, "bundleId": "com.example.Mail", "name": "Mail"},
      {"pid": 102, "bundleId": "com.example.notes", "name": "Notes"}
    ],
    "windows": )" + windows + R"(,
    "faults": )" + faults + "}";
}

const std::string kWindows = R"([
  {"pid": 101, "bounds": [100, 100, 400, 300], "color": "#ff0000"},
  {"pid": 102, "bounds": [600, 100, 400, 300], "color": "#00ff00"},
  {"pid": 101, "bounds": [1500, 100, 200, 200], "color": "#0000ff"}
])";

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return rgb.data() + (y * width + x) * 3; }
};

std::vector<std::uint8_t> unbase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
  Decoded d;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &d.width, &d.height, &subsampling,
                          &colorspace) == 0) {
    d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB,
                      0) != 0)
      d = {};
  }
  tjDestroy(handle);
  return d;
}

// A colour within JPEG's error of the wanted one.
bool near(const std::uint8_t* px, int r, int g, int b) {
  return std::abs(px[0] - r) < 24 && std::abs(px[1] - g) < 24 && std::abs(px[2] - b) < 24;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cg::events::reset();
    cg::events::hardware(cg::kEventMouseMoved, {-5000, -5000});  // the pointer off every display
    Screen::receiveShown([this](std::shared_ptr<const sim::Image> image) { shown.push_back(image); });
  }
  void TearDown() override {
    Screen::receiveShown({});
    cg::events::reset();
  }
  // Runs the main queue's due jobs (the indicator's hand-over).
  void settle() { sim::MainQueue::shared().drain(); }

  Bridged<json::Value> capture(const std::string& request) {
    auto reply = Screen::capture(json::Value::parse(request));
    settle();
    return reply;
  }
  static Decoded image(const json::Value& reply) {
    return decode(unbase64(reply["data"].get<std::string>()));
  }

  std::vector<std::shared_ptr<const sim::Image>> shown;
};

std::string errorOf(const Bridged<json::Value>& r) { return r.ok() ? "" : r.error().text(); }

TEST_F(ScreenTest, DisplaysListTheActiveDisplaysWithTheirPixelSizes) {
  sim::testing::load(scene(kWindows));
  auto list = Screen::displays();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(json::Value::parse(R"([
    {"id":1,"main":true,"x":0.0,"y":0.0,"width":1440.0,"height":900.0,"pixelWidth":2880,"pixelHeight":1800},
    {"id":2,"main":false,"x":1440.0,"y":0.0,"width":1920.0,"height":1080.0,"pixelWidth":1920,"pixelHeight":1080},
    {"id":3,"main":false,"x":3360.0,"y":0.0,"width":1366.75,"height":768.5,"pixelWidth":1366,"pixelHeight":768}
  ])"), *list);

  sim::testing::load(scene(kWindows, R"({"displayList": true})"));
  list = Screen::displays();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, json::Value::array());
}

TEST_F(ScreenTest, ACaptureShowsOnlyTheIncludedAppsWindowsMatchedIgnoringCase) {
  sim::testing::load(scene(kWindows));
  auto reply = capture(R"({"display":1,"width":720,"height":450,"include":["COM.EXAMPLE.MAIL"]})");
  ASSERT_TRUE(reply.ok()) << errorOf(reply);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["mediaType"], "image/jpeg");
  EXPECT_EQ((*reply)["width"], 720);
  EXPECT_EQ((*reply)["height"], 450);
  Decoded d = image(*reply);
  ASSERT_EQ(d.width, 720);
  ASSERT_EQ(d.height, 450);
  EXPECT_TRUE(near(d.at(150, 125), 255, 0, 0));  // Mail's window, at half scale
  EXPECT_TRUE(near(d.at(400, 125), 0, 0, 0));    // Notes' window is left out
  EXPECT_TRUE(near(d.at(10, 10), 0, 0, 0));
  ASSERT_EQ(shown.size(), 1u);  // a full-display capture goes to the indicator
  EXPECT_EQ(shown[0]->width, 720u);

  // No app included: nothing but black.
  reply = capture(R"({"display":1,"width":144,"height":90,"include":[]})");
  ASSERT_TRUE(reply.ok());
  d = image(*reply);
  ASSERT_EQ(d.width, 144);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) ASSERT_TRUE(near(d.at(x, y), 0, 0, 0)) << x << "," << y;
}

TEST_F(ScreenTest, ARegionIsTakenInItsDisplaysOwnCoordinatesAndNeverReachesTheIndicator) {
  sim::testing::load(scene(kWindows));
  // On the display at (1440, 0), x 1500 is 60 of its own points.
  auto reply = capture(
      R"({"display":2,"width":100,"height":100,"include":["com.example.mail"],)"
      R"("region":{"x":1500,"y":100,"width":200,"height":200}})");
  ASSERT_TRUE(reply.ok()) << errorOf(reply);
  Decoded d = image(*reply);
  ASSERT_EQ(d.width, 100);
  EXPECT_TRUE(near(d.at(2, 2), 0, 0, 255));
  EXPECT_TRUE(near(d.at(97, 97), 0, 0, 255));
  EXPECT_TRUE(shown.empty());

  // Missing members of a region: y 0, width and height the display's.
  reply = capture(R"({"display":2,"width":96,"height":54,"include":["com.example.mail"],"region":{"x":1440}})");
  ASSERT_TRUE(reply.ok());
  d = image(*reply);
  EXPECT_TRUE(near(d.at(8, 10), 0, 0, 255));  // (170, 210) of the display, at a twentieth
  EXPECT_TRUE(near(d.at(90, 50), 0, 0, 0));
  // Without x, the region starts at the global origin, left of this display: black.
  reply = capture(R"({"display":2,"width":96,"height":54,"include":["com.example.mail"],"region":{}})");
  ASSERT_TRUE(reply.ok());
  d = image(*reply);
  EXPECT_TRUE(near(d.at(8, 10), 0, 0, 0));
  EXPECT_TRUE(shown.empty());
}

TEST_F(ScreenTest, AMalformedRegionCapturesTheWholeDisplayForTheIndicator) {
  sim::testing::load(scene(kWindows));
  for (const char* region : {R"("region":"top")", R"("region":{"x":"1500","y":0})",
                             R"("region":[1500,0,10,10])", R"("region":null)"}) {
    shown.clear();
    auto reply = capture(std::string(R"({"display":2,"width":192,"height":108,"include":["com.example.mail"],)") +
                         region + "}");
    ASSERT_TRUE(reply.ok()) << region;
    Decoded d = image(*reply);
    EXPECT_TRUE(near(d.at(13, 20), 0, 0, 255)) << region;  // (1570, 200): the blue window
    EXPECT_TRUE(near(d.at(150, 80), 0, 0, 0)) << region;
    EXPECT_EQ(shown.size(), 1u) << region;
  }
}

TEST_F(ScreenTest, TheReplysSizeIsThatOfTheImageProduced) {
  sim::testing::load(scene(kWindows, R"({"captureSize": "1360x884"})"));
  auto reply = capture(R"({"display":1,"width":1361,"height":885,"include":[]})");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ((*reply)["width"], 1360);
  EXPECT_EQ((*reply)["height"], 884);
  Decoded d = image(*reply);
  EXPECT_EQ(d.width, 1360);
  EXPECT_EQ(d.height, 884);
}

TEST_F(ScreenTest, ACaptureShowsThePointerOverAGrantedWindow) {
  sim::testing::load(scene(kWindows));
  // At two pixels a point; the arrow's tip at (150, 150) over Mail's red window, its black body
  // a few points below and right of the tip.
  const std::string request = R"({"display":1,"width":2880,"height":1800,"include":["com.example.mail"]})";
  cg::events::hardware(cg::kEventMouseMoved, {150, 150});
  auto reply = capture(request);
  ASSERT_TRUE(reply.ok()) << errorOf(reply);
  Decoded d = image(*reply);
  ASSERT_EQ(d.width, 2880);
  EXPECT_TRUE(near(d.at(2 * 154, 2 * 162), 0, 0, 0));
  EXPECT_TRUE(near(d.at(2 * 170, 2 * 162), 255, 0, 0)) << "beside the arrow";

  cg::events::hardware(cg::kEventMouseMoved, {-5000, -5000});
  reply = capture(request);
  ASSERT_TRUE(reply.ok()) << errorOf(reply);
  EXPECT_TRUE(near(image(*reply).at(2 * 154, 2 * 162), 255, 0, 0)) << "the pointer gone";
}

TEST_F(ScreenTest, TheReplyIsTheCapturedImageEncodedAtQualityPoint85) {
  sim::testing::load(scene(kWindows));
  auto reply = capture(R"({"display":1,"width":720,"height":450,"include":["com.example.mail","com.example.notes"]})");
  ASSERT_TRUE(reply.ok()) << errorOf(reply);
  ASSERT_EQ(shown.size(), 1u);  // the captured pixels, as handed to the indicator
  auto encode = [&](double quality) {
    std::vector<std::uint8_t> data;
    auto destination = sim::imageio::createWithData(data, sim::imageio::kUTTypeJPEG, 1);
    EXPECT_TRUE(destination);
    if (!destination) return data;
    sim::imageio::addImage(*destination, shown[0], quality);
    EXPECT_TRUE(sim::imageio::finalize(*destination));
    return data;
  };
  const std::vector<std::uint8_t> sent = unbase64((*reply)["data"].get<std::string>());
  EXPECT_EQ(sent, encode(0.85));
  EXPECT_NE(sent, encode(0.75));
  EXPECT_NE(sent, encode(0.9));
}

TEST_F(ScreenTest, ADisplayNoIntegerItIsMeasuredInHoldsIsLeftOut) {
  struct Case {
    const char* name;
    std::uint32_t id;
    double width;
    bool listed;  // among the displays: a mode's pixel size, or the point size cut to 64 bits
    bool shared;  // in the capture framework's shareable content: the point size in 32 bits
  };
  const Case cases[] = {
      {"a mode, 5e9 points wide", 1, 5e9, true, false},
      {"no mode, 1e300 points wide", 3, 1e300, false, false},
      {"no mode, 4294967295.5 points wide", 3, 4294967295.5, true, true},
  };
  for (const Case& c : cases) {
    sim::testing::load(scene(kWindows));
    {
      // The scene reader refuses such a display: the world is changed behind it.
      sim::DesktopLock desktop;
      for (sim::Display& d : desktop->world.displays)
        if (d.id == c.id) d.bounds.width = c.width, d.shareable = true;
    }
    auto list = Screen::displays();
    ASSERT_TRUE(list.ok());
    bool listed = false;
    for (const json::Value& d : *list) listed = listed || d["id"] == c.id;
    EXPECT_EQ(listed, c.listed) << c.name;
    auto reply = capture(R"({"display":)" + std::to_string(c.id) + R"(,"width":4,"height":4,"include":[]})");
    EXPECT_EQ(errorOf(reply), c.shared ? "" : "no such display") << c.name;
  }
}

TEST_F(ScreenTest, CaptureFailures) {
  struct Case {
    const char* faults;
    const char* request;
    const char* error;
    std::size_t shown;
  };
  const Case cases[] = {
      {"{}", R"({"width":1,"height":1,"include":[]})", "missing display", 0},
      {"{}", R"({"display":1,"height":1,"include":[]})", "missing width", 0},
      {"{}", R"({"display":1,"width":-4,"height":1,"include":[]})", "missing width", 0},
      {"{}", R"({"display":1,"width":4,"height":1.5,"include":[]})", "missing height", 0},
      {"{}", R"({"display":1,"width":4,"height":1,"include":["a",1]})", "missing include", 0},
      // A display unplugged since the listing, or one not shared.
      {"{}", R"({"display":9,"width":4,"height":4,"include":[]})", "no such display", 0},
      {"{}", R"({"display":3,"width":4,"height":4,"include":[]})", "no such display", 0},
      {"{}", R"({"display":4294967297,"width":4,"height":4,"include":[]})", "no such display", 0},
      // The framework's own errors pass unchanged.
      {R"({"shareableContent":"The user declined capture"})",
       R"({"display":1,"width":4,"height":4,"include":[]})", "The user declined capture", 0},
      {R"({"screenshot":"Stream stopped"})", R"({"display":1,"width":4,"height":4,"include":[]})",
       "Stream stopped", 0},
      {R"({"screenshotEmpty":true})", R"({"display":1,"width":4,"height":4,"include":[]})",
       "the screenshot didn't arrive", 0},
      // An image that does not encode has reached the indicator already.
      {R"({"captureSize":"0x0"})", R"({"display":1,"width":4,"height":4,"include":[]})",
       "the screenshot didn't encode", 1},
  };
  for (const Case& c : cases) {
    sim::testing::load(scene(kWindows, c.faults));
    shown.clear();
    auto reply = capture(c.request);
    EXPECT_EQ(errorOf(reply), c.error) << c.request;
    EXPECT_EQ(shown.size(), c.shown) << c.request;
  }
}

// ---- the crop hash ----

TEST(DifferenceHash, BitsRunFromTheTopRowsLeftmostPair) {
  struct Case {
    const char* name;
    std::function<std::uint8_t(int row, int col)> grey;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"uniform", [](int, int) { return std::uint8_t{128}; }, 0},
      {"falling", [](int, int c) { return static_cast<std::uint8_t>(200 - 10 * c); }, ~std::uint64_t{0}},
      {"rising", [](int, int c) { return static_cast<std::uint8_t>(10 * c); }, 0},
      {"top row falls", [](int r, int c) { return static_cast<std::uint8_t>(r == 0 ? 200 - 10 * c : 50); }, 0xff},
      {"bottom row falls", [](int r, int c) { return static_cast<std::uint8_t>(r == 7 ? 200 - 10 * c : 50); },
       0xff00000000000000},
      {"only the leftmost pair", [](int r, int c) { return static_cast<std::uint8_t>(r == 0 && c == 0 ? 9 : 8); }, 1},
      {"equal neighbours", [](int, int c) { return static_cast<std::uint8_t>(c < 4 ? 100 : 100); }, 0},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 72> grey{};
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 9; ++col) grey[9 * r + col] = c.grey(r, col);
    EXPECT_EQ(Screen::differenceHash(grey), c.hash) << c.name;
  }
}

class CropHashTest : public ScreenTest {
 protected:
  // A window showing a 9 by 8 grey picture, each pixel 10 points square, at (x, y).
  std::string pictureWindow(int pid, double x, double y, const std::function<int(int, int)>& grey) {
    sim::Image picture;
    picture.width = 9;
    picture.height = 8;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 9; ++c) {
        auto v = static_cast<std::uint8_t>(grey(r, c));
        picture.rgba.insert(picture.rgba.end(), {v, v, v, 255});
      }
    std::string path = dir.file("picture" + std::to_string(pictures++) + ".png");
    EXPECT_TRUE(sim::png::write(picture, path).ok());
    return R"({"pid": )" + std::to_string(pid) + R"(, "bounds": [)" + std::to_string(x) + ", " +
           std::to_string(y) + R"(, 90, 80], "image": ")" + path + R"("})";
  }
  static std::string hash(const std::string& request) {
    auto reply = Screen::cropHash(json::Value::parse(request));
    if (!reply.ok()) return reply.error().text();
    return (*reply)["hash"].get<std::string>();
  }

  sim::testing::TempDir dir;
  int pictures = 0;
};

TEST_F(CropHashTest, HashesOfPicturesOnTheScreen) {
  const std::string windows = "[" +
      pictureWindow(101, 100, 100, [](int, int) { return 90; }) + "," +
      pictureWindow(101, 300, 100, [](int, int c) { return 240 - 25 * c; }) + "," +
      pictureWindow(101, 500, 100, [](int, int c) { return 20 + 25 * c; }) + "," +
      pictureWindow(101, 700, 100, [](int r, int c) { return r == 0 ? 240 - 25 * c : 60; }) + "," +
      pictureWindow(102, 900, 100, [](int, int c) { return 240 - 25 * c; }) + "]";
  sim::testing::load(scene(windows));
  struct Case {
    const char* name;
    const char* request;
    const char* hash;
  };
  const Case cases[] = {
      {"uniform", R"({"include":["com.example.mail"],"region":{"x":100,"y":100,"width":90,"height":80}})",
       "0000000000000000"},
      {"falling", R"({"include":["com.example.mail"],"region":{"x":300,"y":100,"width":90,"height":80}})",
       "ffffffffffffffff"},
      {"rising", R"({"include":["com.example.mail"],"region":{"x":500,"y":100,"width":90,"height":80}})",
       "0000000000000000"},
      {"top row falls", R"({"include":["COM.example.MAIL"],"region":{"x":700,"y":100,"width":90,"height":80}})",
       "00000000000000ff"},
      {"an app not included shows black",
       R"({"include":["com.example.mail"],"region":{"x":900,"y":100,"width":90,"height":80}})",
       "0000000000000000"},
      {"included", R"({"include":["com.example.notes"],"region":{"x":900,"y":100,"width":90,"height":80}})",
       "ffffffffffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(hash(c.request), c.hash) << c.name;

  // A region far larger than any screen, its midpoint on the main display: sampled at nine by
  // eight points that all lie off every window.
  EXPECT_EQ(hash(R"({"include":["com.example.mail"],"region":{"x":-1e300,"y":-1e300,"width":2e300,"height":2e300}})"),
            "0000000000000000");

  // The pointer is not drawn into a crop.
  cg::events::hardware(cg::kEventMouseMoved, {130, 130});
  EXPECT_EQ(hash(cases[0].request), "0000000000000000");
  EXPECT_TRUE(shown.empty());
}

TEST_F(CropHashTest, TheDisplayHoldingTheMidpointIsCaptured) {
  // A bright strip on the main display's right edge and one on the second display's left edge.
  sim::testing::load(scene(R"([
    {"pid": 101, "bounds": [1300, 0, 140, 200], "color": "#ffffff"},
    {"pid": 101, "bounds": [1440, 0, 20, 200], "color": "#ffffff"}
  ])"));
  // Columns are centred at 1400, 1410, ..., 1480; the midpoint 1440 is the second display's.
  // From there, the four columns left of it are off the display (black), 1440 and 1450 bright.
  EXPECT_EQ(hash(R"({"include":["com.example.mail"],"region":{"x":1395,"y":10,"width":90,"height":80}})"),
            "2020202020202020");
  // Just left of the boundary it is the main display's: bright, then nothing past its edge.
  EXPECT_EQ(hash(R"({"include":["com.example.mail"],"region":{"x":1394,"y":10,"width":90,"height":80}})"),
            "1010101010101010");
}

// On the built-in desktop, whose windows show their text: the squares of different content hash
// differently, and the person's typing changes the hash of the square where the text appears, and
// of no other.
TEST_F(CropHashTest, PlacesOfDifferentContentDifferAndTypingChangesTheHashThere) {
  ASSERT_TRUE(sim::loadSceneText(sim::defaultScene()).ok());
  auto at = [](double x, double y) {
    json::Value request = json::Value::parse(
        R"({"include":["com.apple.finder","com.apple.TextEdit","com.apple.Safari","com.apple.Terminal",)"
        R"("com.apple.Passwords"]})");
    request["region"] = {{"x", x - 48}, {"y", y - 48}, {"width", 96}, {"height", 96}};
    return hash(json::write(request));
  };
  const std::string note = at(600, 330), links = at(1130, 270), terminal = at(200, 600), end = at(400, 500);
  for (const std::string& h : {note, links, terminal, end}) EXPECT_NE(h, "0000000000000000");
  EXPECT_NE(note, links);
  EXPECT_NE(note, terminal);
  EXPECT_NE(links, terminal);

  ASSERT_TRUE(sim::person::act(json::Value{{"click", {400, 500}}}).ok());
  ASSERT_TRUE(sim::person::act(json::Value{{"text", "Hello from the helper."}}).ok());
  settle();
  EXPECT_NE(at(400, 500), end);
  EXPECT_EQ(at(600, 330), note);
  EXPECT_EQ(at(1130, 270), links);
  EXPECT_EQ(at(200, 600), terminal);
}

TEST_F(CropHashTest, Failures) {
  sim::testing::load(scene(kWindows));
  struct Case {
    const char* request;
    const char* error;
  };
  const Case cases[] = {
      {R"({"region":{"x":1,"y":1,"width":4,"height":4}})", "missing include"},
      {R"({"include":"com.example.mail","region":{"x":1}})", "missing include"},
      {R"({"include":[]})", "missing region"},
      {R"({"include":[],"region":{"x":"1","y":1}})", "missing region"},
      {R"({"include":[],"region":[1,1,4,4]})", "missing region"},
      // Part of it lies on the main display, its midpoint on none.
      {R"({"include":[],"region":{"x":-600,"y":10,"width":700,"height":10}})", "no display there"},
      {R"({"include":[],"region":{"x":1440,"y":1080}})", "no display there"},
      {R"({"include":[],"region":{"x":4000,"y":10,"width":10,"height":10}})", "no display there"},
  };
  for (const Case& c : cases) EXPECT_EQ(hash(c.request), c.error) << c.request;
  // Without width and height it is the point itself.
  EXPECT_EQ(hash(R"({"include":[],"region":{"x":1439,"y":899}})"), "0000000000000000");

  sim::testing::load(scene(kWindows, R"({"bitmapContext": true})"));
  EXPECT_EQ(hash(R"({"include":[],"region":{"x":1,"y":1,"width":4,"height":4}})"), "the crop didn't draw");
}

}  // namespace
}  // namespace platform
