// AppKit of the simulated desktop: the application object, the workspace and its running
// applications, the general pasteboard and the file manager.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "platform/sim/frameworks/views.h"
#include "platform/sim/world/world.h"

namespace platform::sim {

// A URL made from text; the text must have a scheme and only characters a URL may hold.
class Url {
 public:
  static std::optional<Url> fromString(std::string_view text);
  const std::string& absoluteString() const { return text_; }

 private:
  std::string text_;
};

class Application {
 public:
  static Application& shared();
  void setActivationPolicy(ActivationPolicy policy);
  ActivationPolicy activationPolicy() const;

  // The application loop, on the main thread: serves the main queue until it stops. When
  // VELK_SIM_CONTROL names a path, the desktop's control channel listens there first, so that a
  // script may act as the person; each line is carried out on the main thread before the channel
  // reads the next, and its "emit" lines go to `emit` there.
  using EmitHandler = std::function<void(const json::Value& event)>;
  void run(EmitHandler emit);
};

// A running application as the workspace reports it. The handle reads the app's current state;
// an app that quit reports terminated and refuses everything.
class RunningApplication {
 public:
  // The running (not terminated) application with that process id.
  static std::optional<RunningApplication> withProcessIdentifier(std::int32_t pid);
  // The running applications with exactly that bundle identifier, in the workspace's order.
  static std::vector<RunningApplication> withBundleIdentifier(std::string_view identifier);

  std::int32_t processIdentifier() const { return pid_; }
  std::optional<std::string> bundleIdentifier() const;
  std::optional<std::string> localizedName() const;
  // The bundle's folder (its file URL's path), when the app has one.
  std::optional<std::string> bundleURL() const;
  ActivationPolicy activationPolicy() const;
  bool isHidden() const;
  bool isTerminated() const;
  bool isActive() const;

  // Hides the app's windows; false when the app refuses or has quit.
  bool hide();
  bool unhide();
  // Makes it the active app (unhiding it) and brings its windows to the front.
  bool activateWithOptions(std::uint32_t options);
  // Asks the app to quit: it terminates, its windows leave the screen and the workspace posts
  // its termination. False when it had quit already.
  bool terminate();

 private:
  friend class Workspace;
  explicit RunningApplication(std::int32_t pid) : pid_(pid) {}
  std::int32_t pid_ = 0;
};

// How an application is opened.
struct OpenConfiguration {
  bool activates = true;
  bool addsToRecentItems = true;
};

class Workspace {
 public:
  static Workspace& shared();
  // Opens a URL; the simulated desktop records it. Returns whether it opened.
  bool openURL(const Url& url);
  // Every URL opened so far, in order.
  std::vector<std::string> openedURLs() const;

  // The running applications in the workspace's order: the scene's apps, then this process
  // (unless the scene lists its pid).
  std::vector<RunningApplication> runningApplications() const;
  std::optional<RunningApplication> frontmostApplication() const;
  // The bundle launch services knows for an identifier (compared ignoring ASCII case).
  std::optional<std::string> urlForApplicationWithBundleIdentifier(std::string_view identifier) const;
  // Opens the application bundle at a path: an app already running from there is activated
  // when asked, otherwise it is started. The completion is not waited for; returns whether a
  // bundle was there.
  bool openApplicationAtURL(const std::string& path, const OpenConfiguration& configuration);
  // The icon of the file at a path, 32 by 32 points: an application bundle's own (a rounded
  // square in a colour of its own), a plain document for anything else, the empty path included.
  appkit::NSImage iconForFile(std::string_view path) const;
  std::vector<Launch> launches() const;
  // The person's Reduce Motion setting.
  bool accessibilityDisplayShouldReduceMotion() const;

  // Workspace notifications ("NSWorkspaceDidLaunchApplicationNotification", ...Activate...,
  // ...Terminate..., ...Hide..., ...Unhide...) with the app's pid, delivered on the main queue,
  // never with the desktop's lock held. Observers stay for the life of the process.
  using Observer = std::function<void(const std::string& name, std::int32_t pid)>;
  void addObserver(Observer observer);
};

// The general pasteboard.
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";

class Pasteboard {
 public:
  static Pasteboard& general();
  // The raw type names of every item, first appearance first.
  std::vector<std::string> types() const;
  // The text of the first item that has the type.
  std::optional<std::string> stringForType(std::string_view type) const;
  // Empties the pasteboard; returns the new change count.
  std::int64_t clearContents();
  // Sets the type's text on the first item (making one when empty); false when refused.
  bool setString(std::string_view text, std::string_view type);
  std::int64_t changeCount() const;
  std::vector<PasteboardItem> items() const;
};

class FileManager {
 public:
  static FileManager& defaultManager();
  // A bundle, a listed file, a folder holding one of them, or the home folder.
  bool fileExistsAtPath(std::string_view path) const;
  // The bundle's display name when the scene gives one, else the last path component.
  std::string displayNameAtPath(std::string_view path) const;
};

}  // namespace platform::sim
