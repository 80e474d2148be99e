// Screen capture of the simulated desktop: the shareable content (displays, applications,
// windows), a content filter of one display and some applications, the stream configuration,
// and the screenshot manager. Completion handlers run on a thread of the framework's own, never
// on the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/frameworks/coregraphics.h"
#include "platform/sim/world/world.h"

namespace platform::sim::sck {

// An error the framework reports, with its description.
struct SCError {
  std::string localizedDescription;
};

struct SCDisplay {
  std::uint32_t displayID = 0;
  Rect frame;
  std::uint32_t width = 0;   // points
  std::uint32_t height = 0;  // points
};

struct SCRunningApplication {
  std::string bundleIdentifier;  // empty for an app without one
  std::string applicationName;
  std::int32_t processID = 0;
};

struct SCWindow {
  std::uint32_t windowID = 0;
  Rect frame;
  std::int32_t owningProcessID = 0;
  std::int32_t windowLayer = 0;
  bool onScreen = true;
};

struct SCShareableContent {
  std::vector<SCDisplay> displays;
  std::vector<SCRunningApplication> applications;
  std::vector<SCWindow> windows;
};

// Lists what may be captured: shareable displays, running applications and their windows
// (desktop windows, of a negative layer, left out when asked). The scene's fault
// "shareableContent" (true or an error text) makes it report an error.
void getShareableContent(
    bool excludingDesktopWindows, bool onScreenWindowsOnly,
    std::function<void(std::optional<SCShareableContent>, std::optional<SCError>)> completion);

// What a capture shows: one display, only the windows of the included applications, less the
// excepted windows.
struct SCContentFilter {
  SCDisplay display;
  std::vector<SCRunningApplication> includedApplications;
  std::vector<SCWindow> exceptingWindows;

  static SCContentFilter initWithDisplay(const SCDisplay& display,
                                         std::vector<SCRunningApplication> includingApplications,
                                         std::vector<SCWindow> exceptingWindows);
};

struct SCStreamConfiguration {
  std::uint32_t width = 0;   // output pixels; 0: the source's own pixel size
  std::uint32_t height = 0;
  std::optional<Rect> sourceRect;  // in the display's own points; none: the whole display
  bool showsCursor = true;
  bool capturesAudio = false;
};

// A captured image: straight RGBA, opaque.
using CGImageRef = cg::ImageRef;

inline std::uint32_t imageGetWidth(const Image& image) { return image.width; }
inline std::uint32_t imageGetHeight(const Image& image) { return image.height; }

// Takes one screenshot: the display's area (or the source rectangle of it) scaled to the output
// size, drawn by the desktop's renderer: black where no included window is and outside the
// display, the pointer's sprite when asked. The scene's faults
// "screenshot" (an error), "screenshotEmpty" (neither image nor error) and "captureSize" ([w, h]:
// the image comes out at that size whatever was asked) change the answer.
void captureImage(const SCContentFilter& filter, const SCStreamConfiguration& configuration,
                  std::function<void(CGImageRef, std::optional<SCError>)> completion);

}  // namespace platform::sim::sck
