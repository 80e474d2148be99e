// The typed world of the simulated desktop: displays, processes and running apps, bundles on a
// small virtual file system, the window list, accessibility trees, the pasteboard and power
// assertions, and the code signatures' type. The scene describes it (scene_world.cpp reads it);
// the framework-shaped calls of frameworks/ (coregraphics.h, accessibility.h, appkit.h,
// foundation.h, iokit.h, ...) read and change it under the desktop's lock. Internal to the
// simulator.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace platform::sim {

// A rectangle in global points: origin at the top-left of the main display, y downwards.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // The framework's rule: the minimum edges are inside, the maximum edges are not.
  bool contains(double px, double py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A number cut to the integer toward zero, when the integer type holds that; none otherwise
// (not finite, or out of the type's range), where a cast would be undefined.
template <class Int>
std::optional<Int> truncated(double value) {
  const double whole = std::trunc(value);
  if (!(whole >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        whole < static_cast<double>(std::numeric_limits<Int>::max()) + 1.0))
    return std::nullopt;
  return static_cast<Int>(whole);
}

struct DisplayMode {
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
};

struct Display {
  std::uint32_t id = 0;
  Rect bounds;
  std::optional<DisplayMode> mode;  // none: the display reports no current mode
  bool main = false;
  bool shareable = true;  // listed in the screen-capture framework's shareable content
};

enum class ActivationPolicy { regular, accessory, prohibited };

// What the workspace knows of a running application.
struct RunningApp {
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundlePath;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool hidden = false;
  bool terminated = false;
  bool active = false;
  bool refusesHide = false;  // asking it to hide answers false
};

// ---- accessibility ----

// The accessibility interface's error codes, with the framework's values.
enum class AxError : std::int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notImplemented = -25208,
  apiDisabled = -25211,
  noValue = -25212,
};

struct AxPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const AxPoint&, const AxPoint&) = default;
};
struct AxSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const AxSize&, const AxSize&) = default;
};
// A reference to a node of the same app's tree by index; kAppElement is the app element.
struct AxRef {
  int node = -1;
  friend bool operator==(const AxRef&, const AxRef&) = default;
};
inline constexpr int kAppElement = -1;

// What an attribute holds when it has a value. Numbers are the framework's numbers.
using AxData = std::variant<std::string, bool, double, AxPoint, AxSize, AxRef, std::vector<AxRef>>;

// One attribute of an element, in one of four states.
struct AxSlot {
  enum class State { unsupported, noValue, failure, value };
  State state = State::unsupported;
  AxError error = AxError::attributeUnsupported;  // the code a read gives unless state is value
  AxData data;

  static AxSlot of(AxData d) { return AxSlot{State::value, AxError::success, std::move(d)}; }
  static AxSlot none() { return AxSlot{State::noValue, AxError::noValue, {}}; }
  static AxSlot failing(AxError e) { return AxSlot{State::failure, e, {}}; }
};

struct AxAction {
  std::string name;
  AxError result = AxError::success;
};

struct AxNode {
  std::string id;  // the scene's name for it; may be empty
  int parent = kAppElement;
  std::vector<int> children;
  std::map<std::string, AxSlot, std::less<>> attributes;
  std::vector<AxAction> actions;
  std::optional<AxError> actionNamesError;  // reading the action names fails with it
  std::vector<std::string> settable;        // attributes that may be set
  std::optional<std::uint32_t> windowNumber;  // the window-list window this AXWindow stands for

  // The frame its AXPosition and AXSize hold, when both have a value.
  std::optional<Rect> frame() const;
  // The text an attribute holds, when it holds one.
  const std::string* text(std::string_view attribute) const;
};

struct AxTree {
  std::vector<AxNode> nodes;
  std::vector<int> windows;  // top-level nodes, in order
  std::map<std::string, AxSlot, std::less<>> appAttributes;  // the application element's

  // The deepest node containing a point of the window with that number: under the AXWindow tied
  // to the window, else the first top-level node without a window number that contains the
  // point. kAppElement when no top-level node is found.
  int nodeAt(std::uint32_t windowNumber, double x, double y) const;
  // Gives a node the app's focus (true) or takes it away (false): its AXFocused and the app's
  // focused element follow, the node focused before loses it. The caller has checked that the
  // node's AXFocused may be set.
  void setFocus(int node, bool on);
};

// An action performed through the accessibility interface, in order.
struct AxPerformed {
  std::int32_t pid = 0;
  std::string node;  // the node's id
  std::string action;
};

// ---- input ----

// Who an event came from: the person's own hardware, this process's synthetic input (the
// helper's), or another program that posted it.
enum class InputOrigin { person, helper, program };

// An event a process received, as the desktop delivered it.
struct ReceivedInput {
  std::uint32_t type = 0;   // the Core Graphics event type
  double x = 0, y = 0;      // the event's location in global points
  std::uint32_t window = 0;  // the window it was delivered to; 0 for keyboard events
  std::int64_t keyCode = 0;
  std::int64_t clickCount = 0;
  std::uint64_t flags = 0;
  std::string text;  // what a key press typed into the focused field
  InputOrigin origin = InputOrigin::person;
  std::int32_t sourcePid = 0;  // the posting process; 0 for the hardware
  double at = 0;               // the system uptime it arrived at
};

// How many received events a process keeps; older ones are dropped first.
inline constexpr std::size_t kInputLogLimit = 1024;

struct Process {
  std::int32_t pid = 0;
  std::optional<std::string> name;  // the process name; none: it cannot be read
  std::optional<RunningApp> app;    // present for a running application
  AxTree ax;
  std::vector<ReceivedInput> input;  // the events delivered to it, oldest first
  std::uint32_t deadKeyState = 0;    // a dead key pressed and waiting for the next key
};

// ---- bundles and files ----

struct BundleEntry {
  std::string path;  // the bundle's folder
  std::optional<std::string> identifier;
  json::Value info = json::Value::object();  // the Info dictionary's other keys
  std::optional<std::string> displayName;    // the file manager's display name; none: last component
  bool registered = true;                    // known to launch services by identifier
};

// ---- windows ----

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The owner side of a window the helper itself shows (panels, indicator, overlay). The world
// calls it without its lock held, on the main thread.
class WindowContent {
 public:
  virtual ~WindowContent() = default;
  // Paints the window's pixels into `into` (already sized to the window at the rendering's
  // scale, cleared to transparent). `scale` is pixels per point.
  virtual void paint(Image& into, double scale) = 0;
};

struct Window {
  std::uint32_t number = 0;
  std::int32_t pid = 0;
  std::int32_t layer = 0;
  Rect bounds;
  bool onScreen = true;
  double alpha = 1;
  bool ignoresMouse = false;
  std::string title;
  Color color{0, 0, 0, 0};             // solid content (app windows)
  std::shared_ptr<const Image> image;  // image content scaled to the bounds (app windows)
  bool elementsOverImage = false;      // its accessibility elements are drawn over the image too
  std::shared_ptr<WindowContent> content;  // the owner's own painting (the helper's windows)
};

// ---- pasteboard and power ----

struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> types;  // type name -> text, in order
};

struct PasteboardState {
  std::vector<PasteboardItem> items;
  std::int64_t changeCount = 0;
  bool writable = true;  // false: setting a string fails
};

// One application the workspace was asked to open, in order.
struct Launch {
  std::string path;
  bool activates = true;
  bool addsToRecentItems = true;
  std::int32_t pid = 0;  // the process it started or found; 0 when nothing opened
};

struct PowerAssertion {
  std::uint32_t id = 0;
  std::string type;
  std::uint32_t level = 0;
  std::string name;
};

struct World {
  std::uint64_t generation = 0;  // changes with every scene load; older handles go stale
  std::vector<Display> displays;
  std::vector<Process> processes;  // running apps first, in the workspace's order
  std::string home;                // the person's home folder
  std::vector<BundleEntry> bundles;
  std::vector<std::string> files;  // other paths that exist
  std::vector<Window> windows;     // front to back: higher layers first, then ordered-front first
  std::uint32_t nextWindowNumber = 1;
  double cursorX = 0;  // the pointer, in global points
  double cursorY = 0;
  std::map<std::string, AxSlot, std::less<>> systemWide;  // overrides of the system-wide element
  std::vector<AxPerformed> axPerformed;
  std::vector<Launch> launches;
  PasteboardState pasteboard;
  std::vector<PowerAssertion> powerAssertions;
  std::uint32_t nextAssertion = 1;
  bool powerRefused = false;  // creating an assertion fails
  bool reduceMotion = false;  // the person's Reduce Motion setting
  std::map<std::string, json::Value, std::less<>> faults;  // named failures of framework calls

  Process* process(std::int32_t pid);
  const Process* process(std::int32_t pid) const;
  const Window* window(std::uint32_t number) const;
  // On screen: ordered in, and its owner is neither hidden nor terminated.
  bool visible(const Window& window) const;
  // The topmost on-screen window containing the point that does not ignore the mouse.
  const Window* windowAt(double x, double y) const;
  // Inserts a window in front of the others of its layer (or moves it there).
  void orderFront(Window window);
  bool fault(std::string_view name) const { return faults.count(name) != 0; }
};

// ---- code signatures ----

// One code signature of the registry: the executable it covers and what it says.
struct Signature {
  std::string path;        // canonical executable path
  std::string identifier;  // signing identifier
  std::string team;        // team of the leaf certificate; empty for none
  bool appleAnchor = true;  // chains to the platform's certificate authority
  bool notarized = false;
  bool hardenedRuntime = false;
  bool revoked = false;
  std::optional<std::string> sha256;  // lowercase hex of the executable's content
};

// Reads the world's sections of a scene into `world` (the caller keeps the old world when it
// fails). Relative image paths are taken from `baseDir`.
Result<void, std::string> readWorld(const json::Value& scene, const std::string& baseDir,
                                    World& world);

}  // namespace platform::sim
