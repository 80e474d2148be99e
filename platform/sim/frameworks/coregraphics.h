// Core Graphics of the simulated desktop: images, the display list, display bounds and modes, and
// the window list with the framework's info dictionaries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/base/json.h"
#include "platform/sim/world/world.h"

namespace platform::sim::cg {

// A bitmap image (CGImage): straight RGBA pixels, rows top to bottom, as a capture hands it out
// and an image view shows it.
using Image = sim::Image;
using ImageRef = std::shared_ptr<const Image>;

using DirectDisplayID = std::uint32_t;
using CGError = std::int32_t;
inline constexpr CGError kErrorSuccess = 0;
inline constexpr CGError kErrorFailure = 1000;
inline constexpr CGError kErrorIllegalArgument = 1001;

// With a null `displays` only the count is written; otherwise at most `maxDisplays` identifiers
// and the number written. Fails (kErrorFailure) when the scene's faults name "displayList".
CGError getActiveDisplayList(std::uint32_t maxDisplays, DirectDisplayID* displays,
                             std::uint32_t* count);
DirectDisplayID mainDisplayID();
// The display's bounds in global points; an unknown display gives the zero rectangle.
Rect displayBounds(DirectDisplayID display);
bool displayIsMain(DirectDisplayID display);
// The display's current mode; none for an unknown display or one without a mode.
std::optional<DisplayMode> displayCopyDisplayMode(DirectDisplayID display);
inline std::uint32_t displayModeGetPixelWidth(const DisplayMode& mode) { return mode.pixelWidth; }
inline std::uint32_t displayModeGetPixelHeight(const DisplayMode& mode) { return mode.pixelHeight; }

// Window list options, with the framework's values.
inline constexpr std::uint32_t kWindowListOptionAll = 0;
inline constexpr std::uint32_t kWindowListOptionOnScreenOnly = 1;
inline constexpr std::uint32_t kWindowListOptionOnScreenAboveWindow = 2;
inline constexpr std::uint32_t kWindowListOptionOnScreenBelowWindow = 4;
inline constexpr std::uint32_t kWindowListOptionIncludingWindow = 8;
inline constexpr std::uint32_t kWindowListExcludeDesktopElements = 16;
inline constexpr std::uint32_t kNullWindowID = 0;

// The window list, front to back, as a JSON array of info dictionaries with the framework's
// keys: "kCGWindowNumber", "kCGWindowLayer", "kCGWindowOwnerPID", "kCGWindowBounds" ({"X", "Y",
// "Width", "Height"}), "kCGWindowAlpha", "kCGWindowIsOnscreen" (only when on screen),
// "kCGWindowOwnerName" (when the owner's name can be read), "kCGWindowName" (when it has a
// title), "kCGWindowSharingState". Desktop elements are windows of a negative layer. None when
// the scene's faults name "windowList".
std::optional<json::Value> windowListCopyWindowInfo(std::uint32_t options,
                                                    std::uint32_t relativeToWindow);

}  // namespace platform::sim::cg
