// The screenshot pipeline (capture of a 2940x1912 display at 1361x885, JPEG at quality 85,
// Base64) beside libjpeg-turbo's encoder alone on the same pixels at the same quality: once on
// pixels it has just encoded (in its own cache), once on a frame as the capture delivers it (just
// drawn by the compositor's threads), which is what the pipeline's encoder gets. The pipeline and
// the compositor alone are also measured on the built-in desktop (its apps' windows, every app
// included), argument 1.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/quantile.h"
#include "core/base/text.h"
#include "platform/services/Bridge.h"
#include "platform/services/Screen.h"
#include "platform/sim/frameworks/dispatch.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/screencapturekit.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/render.h"
#include "platform/sim/world/scene.h"

namespace {

using namespace platform;
namespace sck = sim::sck;

constexpr std::uint32_t kWidth = 1361;
constexpr std::uint32_t kHeight = 885;

// A photo-like picture: smooth gradients with fine texture, so the encoder has real work.
sim::Image picture(std::uint32_t width, std::uint32_t height) {
  sim::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      auto* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const int grain = static_cast<int>(noise >> 28) - 8;
      p[0] = static_cast<std::uint8_t>(std::clamp(128 + static_cast<int>(100 * std::sin(x * 0.01)) + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / height) + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(128 + static_cast<int>(100 * std::cos((x + y) * 0.02)) + grain, 0, 255));
      p[3] = 255;
    }
  return image;
}

// Which desktop a benchmark runs on: the photo below, or the built-in one.
enum class Desktop { photo = 0, builtIn = 1 };

// The built-in desktop, every app of it included in the capture.
void loadBuiltIn() {
  (void)sim::loadSceneText(sim::defaultScene());
  Screen::receiveShown([](std::shared_ptr<const sim::Image>) {});
}

// A display of 1470x956 points at 2 pixels per point, a window showing the picture over most of it.
void loadPhoto() {
  static bool written = false;
  const std::string path = (std::filesystem::temp_directory_path() / "velk-screen-bench.png").string();
  if (!written) (void)sim::png::write(picture(2800, 1800), path);
  written = true;
  const std::string scene = R"({
    "displays": [{"id": 1, "bounds": [0, 0, 1470, 956], "scale": 2}],
    "apps": [{"pid": 300, "bundleId": "com.example.photos", "name": "Photos"}],
    "windows": [{"pid": 300, "bounds": [20, 30, 1400, 900], "image": ")" + path + R"("}]
  })";
  (void)sim::loadSceneText(scene);
  Screen::receiveShown([](std::shared_ptr<const sim::Image>) {});
}

void loadDesktop(Desktop which) {
  static std::optional<Desktop> loaded;
  if (loaded == which) return;
  if (which == Desktop::photo) loadPhoto();
  else loadBuiltIn();
  loaded = which;
}

const json::Value& request(Desktop which = Desktop::photo) {
  static const json::Value photo = json::Value::parse(
      R"({"display":1,"width":1361,"height":885,"include":["com.example.photos"]})");
  static const json::Value builtIn = json::Value::parse(
      R"({"display":1,"width":1361,"height":885,"include":["com.apple.finder","com.apple.TextEdit",)"
      R"("com.apple.Safari","com.apple.Terminal","com.apple.Passwords"]})");
  return which == Desktop::photo ? photo : builtIn;
}

// The pixels the capture produces (the desktop's renderer at the output size), drawn once.
const sim::Image& captured() {
  static const sim::Image image = [] {
    loadDesktop(Desktop::photo);
    return sim::renderDisplay(1, kWidth, kHeight, std::nullopt, true).value_or(sim::Image{});
  }();
  return image;
}

void BM_CapturePipeline(benchmark::State& state) {
  const auto which = static_cast<Desktop>(state.range(0));
  loadDesktop(which);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = Screen::capture(request(which));
    if (!reply.ok()) state.SkipWithError(reply.error().text().c_str());
    bytes = (*reply)["data"].get_ref<const std::string&>().size();
    sim::MainQueue::shared().drain();
  }
  state.counters["base64_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CapturePipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulated compositor alone: what stands in for the capture framework's own scaling.
void BM_RenderOnly(benchmark::State& state) {
  loadDesktop(static_cast<Desktop>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sim::renderDisplay(1, kWidth, kHeight, std::nullopt, true));
}
BENCHMARK(BM_RenderOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeAndBase64(benchmark::State& state) {
  auto image = std::make_shared<const sim::Image>(captured());
  for (auto _ : state) {
    auto jpeg = Screen::encodeJPEG(image);
    benchmark::DoNotOptimize(text::base64(std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size())));
  }
}
BENCHMARK(BM_EncodeAndBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg-turbo's own encoder at the pipeline's quality and subsampling; the JPEG's size.
std::size_t turboJpeg(tjhandle handle, const sim::Image& image) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, image.rgba.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
              TJPF_RGBA, &jpeg, &size, TJSAMP_420, 85, 0);
  tjFree(jpeg);
  return size;
}

void BM_TurboJpegAlone(benchmark::State& state) {
  const sim::Image& image = captured();
  tjhandle handle = tjInitCompress();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = turboJpeg(handle, image);
  tjDestroy(handle);
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TurboJpegAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame as the pipeline's capture takes it: drawn on the framework's threads, from a task
// the caller waits for.
sck::CGImageRef capturedFrame() {
  auto frame = blocking([]() -> Bridged<sck::CGImageRef> {
    sck::CGImageRef image;
    // Shared with the completion, which may still be signalling when this task, woken, returns.
    auto done = std::make_shared<sim::dispatch::Semaphore>();
    const sck::SCContentFilter filter = sck::SCContentFilter::initWithDisplay(
        sck::SCDisplay{1, sim::Rect{0, 0, 1470, 956}, 1470, 956}, {{"com.example.photos", "Photos", 300}}, {});
    sck::SCStreamConfiguration config;
    config.width = kWidth;
    config.height = kHeight;
    sck::captureImage(filter, config, [&image, done](sck::CGImageRef shot, std::optional<sck::SCError>) {
      image = std::move(shot);
      done->signal();
    });
    done->wait();
    return image;
  });
  return frame.ok() ? *frame : nullptr;
}

// The encoder alone on each new frame, the capture itself not timed.
void BM_TurboJpegOnACapturedFrame(benchmark::State& state) {
  loadDesktop(Desktop::photo);
  tjhandle handle = tjInitCompress();
  std::size_t bytes = 0;
  sck::CGImageRef frame;
  for (auto _ : state) {
    state.PauseTiming();
    frame = nullptr;  // its pixels go back to the framework for the next frame, as in the pipeline
    frame = capturedFrame();
    if (!frame) state.SkipWithError("no frame");
    state.ResumeTiming();
    if (frame) bytes = turboJpeg(handle, *frame);
  }
  tjDestroy(handle);
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TurboJpegOnACapturedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipeline and the encoder alone on a new frame, taken in turns so that drift in the
// machine's speed shifts both alike: their medians and the ratio of the two; also the capture
// framework's own time for a frame (the simulated compositor's drawing, which a Mac's graphics
// hardware does) and the ratio of what remains of the pipeline without it.
void BM_PipelineOverEncoder(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  loadDesktop(Desktop::photo);
  tjhandle handle = tjInitCompress();
  std::vector<double> pipeline, capture, encoder;
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply = Screen::capture(request());
    pipeline.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!reply.ok()) state.SkipWithError(reply.error().text().c_str());
    reply = json::Value();
    sim::MainQueue::shared().drain();

    start = Clock::now();
    sck::CGImageRef frame = capturedFrame();
    capture.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!frame) state.SkipWithError("no frame");
    start = Clock::now();
    if (frame) benchmark::DoNotOptimize(turboJpeg(handle, *frame));
    encoder.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  tjDestroy(handle);
  const double p = bench::quantile(pipeline, 0.5), c = bench::quantile(capture, 0.5),
               e = bench::quantile(encoder, 0.5);
  state.counters["pipeline_ms"] = p;
  state.counters["capture_ms"] = c;
  state.counters["encoder_ms"] = e;
  state.counters["ratio"] = e > 0 ? p / e : 0;
  state.counters["ratio_less_capture"] = e > 0 ? (p - c) / e : 0;
}
BENCHMARK(BM_PipelineOverEncoder)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
