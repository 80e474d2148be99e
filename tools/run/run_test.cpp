// The main job as `make run` runs it: the real helper on the built-in desktop, velk-shell playing
// the shell and, through the control channel, the person. The run must succeed, and what it leaves
// must show what happened: the screenshot is the JPEG its reply describes, the person saw the
// access panel before clicking Allow, then the indicator, and at the end no panel.
#include <sys/wait.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/access/crypto.h"
#include "core/base/json.h"
#include "core/host/testing/helper_process.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/scene.h"

namespace fs = std::filesystem;

namespace {

using platform::sim::Image;

struct JobRun {
  int status = -1;
  std::string out, err;
  fs::path folder;
  std::vector<std::string> transcript;
};

// Runs tools/run/run.sh with its temporary folders inside `root`.
JobRun run_main_job(const fs::path& root) {
  JobRun r;
  pid_t pid = helper_process::spawn({"/bin/sh", VELK_SOURCE_DIR "/tools/run/run.sh", VELK_BINARY_DIR},
                                    {"TMPDIR=" + root.string()},
                                    {"/dev/null", (root / "out").string(), (root / "err").string()});
  if (pid <= 0) return r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = helper_process::slurp(root / "out");
  r.err = helper_process::slurp(root / "err");
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory() && entry.path().filename().string().starts_with("velk-run.")) r.folder = entry.path();
  std::istringstream lines(helper_process::slurp(r.folder / "transcript.txt"));
  for (std::string line; std::getline(lines, line);) r.transcript.push_back(line);
  return r;
}

// The value of a transcript line after its two-character prefix, when it is JSON.
std::optional<json::Value> value_of(const std::string& line) {
  if (line.size() < 2) return std::nullopt;
  auto v = json::parse(std::string_view(line).substr(2));
  if (!v.ok()) return std::nullopt;
  return *v;
}

// The desktop's answer to the first windows query after the person's look named `look`.
std::optional<json::Value> windows_after_look(const JobRun& r, const std::string& look) {
  const std::string asked = R"(@ {"person":{"look":")" + look + R"("}})";
  bool looked = false;
  for (const std::string& line : r.transcript) {
    looked = looked || line == asked;
    if (looked && line.starts_with(R"(= {"windows")"))
      if (auto v = value_of(line)) return (*v)["windows"];
  }
  return std::nullopt;
}

bool mentions_title(const json::Value& view, const std::string& title) {
  if (view.is_object()) {
    if (auto t = view.find("title"); t != view.end() && *t == title) return true;
    for (const auto& [key, member] : view.items())
      if (mentions_title(member, title)) return true;
  } else if (view.is_array()) {
    for (const json::Value& item : view)
      if (mentions_title(item, title)) return true;
  }
  return false;
}

// Where in a picture of the main display a window lies, in pixels: the frame of the outline of
// the helper's window that holds a view titled `title` (bottom-left origin, in points).
struct Box {
  long x0, y0, x1, y1;
};
std::optional<Box> box_of(const json::Value& windows, const std::string& title, const Image& picture) {
  auto scene = json::parse(platform::sim::defaultScene());
  const json::Value& bounds = (*scene)["displays"][0]["bounds"];
  const double width = bounds[2].get<double>(), height = bounds[3].get<double>();
  const double scale = picture.width / width;
  for (const json::Value& window : windows) {
    if (!mentions_title(window["content"], title)) continue;
    const json::Value& f = window["frame"];
    const double x = f[0].get<double>(), y = f[1].get<double>(), w = f[2].get<double>(), h = f[3].get<double>();
    const double top = height - (y + h);
    // A few points inside, clear of the border and the shadow.
    return Box{std::lround((x + 4) * scale), std::lround((top + 4) * scale), std::lround((x + w - 4) * scale),
               std::lround((top + h - 4) * scale)};
  }
  return std::nullopt;
}

// The colour (0xRRGGBB) most pixels of the box have.
std::uint32_t main_colour(const Image& picture, const Box& box) {
  std::map<std::uint32_t, std::size_t> counts;
  for (long y = std::max(0L, box.y0); y < std::min<long>(picture.height, box.y1); ++y)
    for (long x = std::max(0L, box.x0); x < std::min<long>(picture.width, box.x1); ++x) {
      const std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
      ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
    }
  std::uint32_t best = 0;
  std::size_t most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) best = colour, most = n;
  return best;
}

std::uint32_t panel_background() {
  const auto c = platform::sim::appkit::windowBackgroundColor();
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
}

TEST(MainJob, RunsToItsEndAndLeavesPicturesOfWhatThePersonSaw) {
  std::string pattern = (fs::temp_directory_path() / "velk-main-job-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  JobRun r = run_main_job(root);
  ASSERT_EQ(r.status, 0) << "make run failed:\n" << r.err << "\n" << r.out;
  ASSERT_FALSE(r.folder.empty()) << r.out;

  // Every act of the session succeeded; the wait was cut short by the person's Escape.
  std::map<std::int64_t, json::Value> replies;
  json::Value last_screenshot;
  for (const std::string& line : r.transcript) {
    if (!line.starts_with("< ")) continue;
    auto v = value_of(line);
    ASSERT_TRUE(v.has_value()) << line;
    if (v->value("kind", "") != "computer.act.response") continue;
    replies[(*v)["id"].get<std::int64_t>()] = *v;
    if (v->contains("screenshot")) last_screenshot = (*v)["screenshot"];
  }
  for (std::int64_t id : {3, 4, 5, 6}) EXPECT_EQ(replies[id].value("ok", false), true) << replies[id];
  EXPECT_EQ(replies[7].value("code", ""), "stopped") << replies[7];

  // The screenshot kept is the last one sent, at the size its reply gives.
  ASSERT_TRUE(last_screenshot.is_object());
  const std::string jpeg = helper_process::slurp(r.folder / "screenshot.jpg");
  auto sent = crypto::base64_decode(last_screenshot["data"].get<std::string>());
  ASSERT_TRUE(sent.has_value());
  EXPECT_TRUE(*sent == jpeg) << "screenshot.jpg is not the last screenshot sent";
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colours = 0;
  ASSERT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling, &colours),
            0)
      << tjGetErrorStr2(decoder);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  EXPECT_EQ(tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()),
                          static_cast<unsigned long>(jpeg.size()), pixels.data(), width, 0, height, TJPF_RGB, 0),
            0)
      << tjGetErrorStr2(decoder);
  tjDestroy(decoder);
  EXPECT_EQ(width, last_screenshot["width"].get<int>());
  EXPECT_EQ(height, last_screenshot["height"].get<int>());

  // The person saw the access panel (its background fills its rectangle), then the indicator,
  // and at the end no panel where it was.
  auto picture = [&](const std::string& name) {
    auto read = platform::sim::png::read((r.folder / "pictures" / (name + ".png")).string());
    EXPECT_TRUE(read.ok()) << name << ": " << (read.ok() ? "" : read.error());
    return read.ok() ? *read : Image{};
  };
  const Image panel_seen = picture("access-panel"), indicator_seen = picture("indicator"), end = picture("desktop");
  auto panel_windows = windows_after_look(r, "access-panel");
  auto indicator_windows = windows_after_look(r, "indicator");
  ASSERT_TRUE(panel_windows && indicator_windows) << "no windows query after the looks";
  auto panel = box_of(*panel_windows, "Allow", panel_seen);
  auto strip = box_of(*indicator_windows, "Stop", indicator_seen);
  ASSERT_TRUE(panel && strip) << *panel_windows << "\n" << *indicator_windows;
  EXPECT_EQ(main_colour(panel_seen, *panel), panel_background()) << "the access panel is not in access-panel.png";
  EXPECT_EQ(main_colour(indicator_seen, *strip), panel_background()) << "the indicator is not in indicator.png";
  EXPECT_NE(main_colour(end, *panel), panel_background()) << "the access panel is still in desktop.png";

  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
