// Display listing, screen capture and the crop hash. Captures show only the windows of the apps
// a session was granted; they run on the calling thread, which waits for the capture framework's
// completions (they arrive on threads of the framework's own).
#include "platform/services/Screen.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <limits>
#include <mutex>
#include <set>

#include "core/base/text.h"
#include "platform/sim/frameworks/bitmap.h"
#include "platform/sim/frameworks/coregraphics.h"
#include "platform/sim/frameworks/imageio.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/screencapturekit.h"
#include "platform/ui/Panels.h"

namespace platform::Screen {

namespace cg = sim::cg;
namespace sck = sim::sck;

namespace {

constexpr double kJpegQuality = 0.85;

// A full-display capture on its way to the indicator.
struct Shown {
  cg::ImageRef image;
};

struct ShownRoute {
  std::mutex mutex;
  ShownReceiver receiver;
};

ShownRoute& shownRoute() {
  static ShownRoute route;
  return route;
}

void handOver(Shown shown) {
  ShownReceiver receiver;
  {
    ShownRoute& route = shownRoute();
    std::lock_guard lock(route.mutex);
    receiver = route.receiver;
  }
  sim::MainQueue::shared().async([receiver = std::move(receiver), shown = std::move(shown)] {
    if (receiver)
      receiver(shown.image);
    else
      Indicator::shared().latest(shown.image);
  });
}

BridgeError fromFramework(const sck::SCError& error) {
  return BridgeError::failed(error.localizedDescription);
}

// The shareable content: desktop windows kept, on-screen windows only.
// The one value a framework call hands its completion handler, waited for on the calling thread
// as an asynchronous call's continuation would be. `start` makes the call with the handler it is
// given; `missing` stands for a handler that is dropped without being called.
template <class T, class Start>
T awaitCompletion(Start start, T missing) {
  struct Arrival {
    std::optional<T> value;
    sim::dispatch::Semaphore done;
  };
  // Wakes the waiter when the last copy of the handler is gone, called or not.
  struct Signal {
    explicit Signal(std::shared_ptr<Arrival> to) : arrival(std::move(to)) {}
    Signal(const Signal&) = delete;
    ~Signal() { arrival->done.signal(); }
    std::shared_ptr<Arrival> arrival;
  };
  auto arrival = std::make_shared<Arrival>();
  auto signal = std::make_shared<Signal>(arrival);
  start([signal](T value) {
    if (!signal->arrival->value) signal->arrival->value.emplace(std::move(value));
  });
  signal.reset();
  arrival->done.wait();
  return arrival->value ? std::move(*arrival->value) : std::move(missing);
}

Bridged<sck::SCShareableContent> shareableContent() {
  using Content = Bridged<sck::SCShareableContent>;
  return awaitCompletion<Content>(
      [](auto handler) {
        sck::getShareableContent(
            false, true,
            [handler](std::optional<sck::SCShareableContent> content, std::optional<sck::SCError> error) {
              if (error) handler(Content(err(fromFramework(*error))));
              else if (content) handler(Content(std::move(*content)));
              else handler(Content(err(BridgeError::failed("the shareable content didn't arrive"))));
            });
      },
      Content(err(BridgeError::failed("the shareable content didn't arrive"))));
}

Bridged<cg::ImageRef> screenshot(const sck::SCContentFilter& filter,
                                                      const sck::SCStreamConfiguration& config) {
  using Shot = Bridged<cg::ImageRef>;
  return awaitCompletion<Shot>(
      [&](auto handler) {
        sck::captureImage(filter, config, [handler](sck::CGImageRef image, std::optional<sck::SCError> error) {
          if (error) handler(Shot(err(fromFramework(*error))));
          else if (image) handler(Shot(std::move(image)));
          else handler(Shot(err(BridgeError::failed("the screenshot didn't arrive"))));
        });
      },
      Shot(err(BridgeError::failed("the screenshot didn't arrive"))));
}

// The filter of one display showing only the included apps' windows.
sck::SCContentFilter filterFor(const sck::SCShareableContent& content, const sck::SCDisplay& display,
                               const std::set<std::string>& include) {
  std::vector<sck::SCRunningApplication> apps;
  for (const sck::SCRunningApplication& app : content.applications)
    if (include.count(text::unicode_lower(app.bundleIdentifier))) apps.push_back(app);
  return sck::SCContentFilter::initWithDisplay(display, std::move(apps), {});
}

std::set<std::string> lowered(const std::vector<std::string>& ids) {
  std::set<std::string> set;
  for (const std::string& id : ids) set.insert(text::unicode_lower(id));
  return set;
}

Bridged<std::uint32_t> pixels(const json::Value& request, std::string_view key) {
  auto value = field(request, key, as::integer);
  if (!value.ok()) return err(value.error());
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
    return err(BridgeError::invalid("missing " + std::string(key)));
  return static_cast<std::uint32_t>(*value);
}

using Region = std::map<std::string, double>;

double member(const Region& region, const char* key, double fallback) {
  auto found = region.find(key);
  return found == region.end() ? fallback : found->second;
}

}  // namespace

Bridged<json::Value> displays() {
  json::Value list = json::Value::array();
  std::uint32_t count = 0;
  if (cg::getActiveDisplayList(0, nullptr, &count) != cg::kErrorSuccess || count == 0) return list;
  std::vector<cg::DirectDisplayID> ids(count);
  std::uint32_t filled = 0;
  if (cg::getActiveDisplayList(count, ids.data(), &filled) != cg::kErrorSuccess) return list;
  for (std::uint32_t i = 0; i < std::min(filled, count); ++i) {
    const cg::DirectDisplayID id = ids[i];
    const sim::Rect bounds = cg::displayBounds(id);
    // The pixel size of a display without a mode is its point size cut to integers; one that no
    // integer holds cannot be described, and the display is left out.
    std::optional<std::int64_t> pointWidth = sim::truncated<std::int64_t>(bounds.width);
    std::optional<std::int64_t> pointHeight = sim::truncated<std::int64_t>(bounds.height);
    json::Value display = json::Value::object();
    display["id"] = id;
    display["main"] = cg::displayIsMain(id);
    display["x"] = bounds.x;
    display["y"] = bounds.y;
    display["width"] = bounds.width;
    display["height"] = bounds.height;
    if (auto mode = cg::displayCopyDisplayMode(id)) {
      display["pixelWidth"] = cg::displayModeGetPixelWidth(*mode);
      display["pixelHeight"] = cg::displayModeGetPixelHeight(*mode);
    } else if (pointWidth && pointHeight) {
      display["pixelWidth"] = *pointWidth;
      display["pixelHeight"] = *pointHeight;
    } else {
      continue;
    }
    list.push_back(std::move(display));
  }
  return list;
}

Bridged<json::Value> capture(const json::Value& request) {
  auto displayId = field(request, "display", as::integer);
  if (!displayId.ok()) return err(displayId.error());
  auto width = pixels(request, "width");
  if (!width.ok()) return err(width.error());
  auto height = pixels(request, "height");
  if (!height.ok()) return err(height.error());
  auto includeList = field(request, "include", as::texts);
  if (!includeList.ok()) return err(includeList.error());
  const std::set<std::string> include = lowered(*includeList);
  // Anything but an object of numbers counts as no region.
  auto regionRead = field(request, "region", as::numberMap);
  const std::optional<Region> region =
      regionRead.ok() ? std::optional<Region>(std::move(*regionRead)) : std::nullopt;

  auto shot = blocking([&]() -> Bridged<cg::ImageRef> {
    auto content = shareableContent();
    if (!content.ok()) return err(content.error());
    const sck::SCDisplay* display = nullptr;
    for (const sck::SCDisplay& candidate : content->displays)
      if (static_cast<std::int64_t>(candidate.displayID) == *displayId) {
        display = &candidate;
        break;
      }
    if (display == nullptr) return err(BridgeError::failed("no such display"));
    sck::SCStreamConfiguration config;
    config.width = *width;
    config.height = *height;
    config.showsCursor = true;
    config.capturesAudio = false;
    if (region) {
      const sim::Rect bounds = cg::displayBounds(display->displayID);
      config.sourceRect = sim::Rect{member(*region, "x", 0) - bounds.x,
                                    member(*region, "y", 0) - bounds.y,
                                    member(*region, "width", display->width),
                                    member(*region, "height", display->height)};
    }
    return screenshot(filterFor(*content, *display, include), config);
  });
  if (!shot.ok()) return err(shot.error());
  if (!region) handOver(Shown{*shot});

  auto jpeg = encodeJPEG(*shot);
  if (!jpeg) return err(BridgeError::failed("the screenshot didn't encode"));
  json::Value reply = json::Value::object();
  reply["ok"] = true;
  reply["data"] = text::base64(std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
  reply["mediaType"] = "image/jpeg";
  reply["width"] = sck::imageGetWidth(**shot);
  reply["height"] = sck::imageGetHeight(**shot);
  return reply;
}

Bridged<json::Value> cropHash(const json::Value& request) {
  auto includeList = field(request, "include", as::texts);
  if (!includeList.ok()) return err(includeList.error());
  auto regionRead = field(request, "region", as::numberMap);
  if (!regionRead.ok()) return err(regionRead.error());
  const std::set<std::string> include = lowered(*includeList);
  const sim::Rect region{member(*regionRead, "x", 0), member(*regionRead, "y", 0),
                         member(*regionRead, "width", 0), member(*regionRead, "height", 0)};
  const double midX = region.x + region.width / 2;
  const double midY = region.y + region.height / 2;

  auto shot = blocking([&]() -> Bridged<cg::ImageRef> {
    auto content = shareableContent();
    if (!content.ok()) return err(content.error());
    const sck::SCDisplay* display = nullptr;
    sim::Rect bounds;
    for (const sck::SCDisplay& candidate : content->displays) {
      bounds = cg::displayBounds(candidate.displayID);
      if (bounds.contains(midX, midY)) {
        display = &candidate;
        break;
      }
    }
    if (display == nullptr) return err(BridgeError::failed("no display there"));
    sck::SCStreamConfiguration config;
    config.sourceRect = sim::Rect{region.x - bounds.x, region.y - bounds.y, region.width, region.height};
    config.width = 9;
    config.height = 8;
    config.showsCursor = false;
    config.capturesAudio = false;
    return screenshot(filterFor(*content, *display, include), config);
  });
  if (!shot.ok()) return err(shot.error());

  std::array<std::uint8_t, 72> grey{};
  cg::ContextRef context =
      cg::bitmapContextCreate(grey.data(), 9, 8, 8, 9, cg::ColorSpace::deviceGray, 0);
  if (!context) return err(BridgeError::failed("the crop didn't draw"));
  cg::contextSetInterpolationQuality(*context, cg::kInterpolationMedium);
  cg::contextDrawImage(*context, sim::Rect{0, 0, 9, 8}, **shot);

  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, differenceHash(grey));
  json::Value reply = json::Value::object();
  reply["ok"] = true;
  reply["hash"] = std::string(hex);
  return reply;
}

std::optional<std::vector<std::uint8_t>> encodeJPEG(cg::ImageRef image) {
  std::vector<std::uint8_t> data;
  sim::imageio::DestinationRef destination =
      sim::imageio::createWithData(data, sim::imageio::kUTTypeJPEG, 1);
  if (!destination) return std::nullopt;
  sim::imageio::addImage(*destination, std::move(image), kJpegQuality);
  if (!sim::imageio::finalize(*destination)) return std::nullopt;
  return data;
}

std::uint64_t differenceHash(const std::array<std::uint8_t, 72>& grey) {
  std::uint64_t hash = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (grey[9 * r + c] > grey[9 * r + c + 1]) hash |= std::uint64_t{1} << (8 * r + c);
  return hash;
}

void receiveShown(ShownReceiver receiver) {
  ShownRoute& route = shownRoute();
  std::lock_guard lock(route.mutex);
  route.receiver = std::move(receiver);
}

}  // namespace platform::Screen
