// Running apps, the workspace, the pasteboard and the display-sleep assertion, on the simulated
// desktop's AppKit, Foundation, IOKit and accessibility calls.
#include "platform/services/Apps.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/base/text.h"
#include "platform/sim/frameworks/accessibility.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/sim/frameworks/iokit.h"
#include "platform/sim/frameworks/process_info.h"

namespace platform {

namespace {

// Adds "category" from the Info dictionary of the bundle at `path`, when it has one.
void addCategory(json::Value& facts, const std::string& path) {
  std::optional<sim::Bundle> bundle = sim::Bundle::withPath(path);
  if (!bundle) return;
  const json::Value& info = bundle->infoDictionary();
  if (!info.is_object()) return;
  auto it = info.find("LSApplicationCategoryType");
  if (it != info.end()) facts["category"] = *it;
}

std::string withoutAppSuffixes(std::string name) {
  constexpr std::string_view kApp = ".app";
  for (std::size_t at = name.find(kApp); at != std::string::npos; at = name.find(kApp, at))
    name.erase(at, kApp.size());
  return name;
}

}  // namespace

Apps& Apps::shared() {
  static Apps apps;
  return apps;
}

json::Value Apps::facts(const sim::RunningApplication& app) {
  json::Value facts = json::Value::object();
  facts["pid"] = app.processIdentifier();
  std::optional<std::string> name = app.localizedName();
  std::optional<std::string> id = app.bundleIdentifier();
  facts["name"] = name ? *name : id ? *id : std::string("an app");
  if (id) facts["bundleId"] = *id;
  if (std::optional<std::string> url = app.bundleURL()) addCategory(facts, *url);
  return facts;
}

std::optional<std::string> Apps::installed(std::string_view name) {
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  const std::string folders[] = {"/Applications", "/System/Applications",
                                 "/System/Applications/Utilities", "/Applications/Utilities",
                                 sim::homeDirectory() + "/Applications"};
  for (const std::string& folder : folders) {
    std::string path = folder + "/" + std::string(name) + ".app";
    if (sim::FileManager::defaultManager().fileExistsAtPath(path)) return path;
  }
  return std::nullopt;
}

Bridged<std::optional<json::Value>> Apps::frontmost() {
  std::optional<sim::RunningApplication> app = sim::Workspace::shared().frontmostApplication();
  if (!app) return std::optional<json::Value>();
  return std::optional<json::Value>(facts(*app));
}

Bridged<std::optional<json::Value>> Apps::owner(double x, double y) {
  namespace ax = sim::ax;
  auto element = ax::copyElementAtPosition(ax::createSystemWide(), static_cast<float>(x),
                                           static_cast<float>(y));
  if (!element.ok()) return std::optional<json::Value>();
  auto pid = ax::getPid(*element);
  if (!pid.ok() || *pid < 1) return std::optional<json::Value>();
  if (auto app = sim::RunningApplication::withProcessIdentifier(*pid))
    return std::optional<json::Value>(facts(*app));
  return std::optional<json::Value>(json::Value{{"pid", *pid}, {"name", "a system process"}});
}

Bridged<std::optional<json::Value>> Apps::resolve(std::string_view name) {
  std::string wanted = text::unicode_lower(name);
  for (const sim::RunningApplication& app : sim::Workspace::shared().runningApplications()) {
    std::optional<std::string> id = app.bundleIdentifier();
    if (id && text::unicode_lower(*id) == wanted) return std::optional<json::Value>(facts(app));
    std::optional<std::string> localized = app.localizedName();
    if (localized && text::unicode_lower(*localized) == wanted)
      return std::optional<json::Value>(facts(app));
  }
  std::optional<std::string> location =
      sim::Workspace::shared().urlForApplicationWithBundleIdentifier(name);
  if (!location) location = installed(name);
  if (!location) return std::optional<json::Value>();
  std::optional<sim::Bundle> bundle = sim::Bundle::withPath(*location);
  if (!bundle || !bundle->bundleIdentifier()) return std::optional<json::Value>();
  json::Value facts = json::Value::object();
  facts["bundleId"] = *bundle->bundleIdentifier();
  facts["name"] = withoutAppSuffixes(sim::FileManager::defaultManager().displayNameAtPath(*location));
  addCategory(facts, *location);
  return std::optional<json::Value>(std::move(facts));
}

Bridged<std::optional<json::Value>> Apps::ofPid(std::int32_t pid) {
  if (auto app = sim::RunningApplication::withProcessIdentifier(pid))
    return std::optional<json::Value>(facts(*app));
  return std::optional<json::Value>();
}

Bridged<json::Value> Apps::hideOthers(const std::vector<std::string>& keep) {
  std::set<std::string> kept;
  for (const std::string& id : keep) kept.insert(text::unicode_lower(id));
  const std::int32_t self = sim::ProcessInfo::processInfo().processIdentifier();
  json::Value hidden = json::Value::array();
  for (sim::RunningApplication app : sim::Workspace::shared().runningApplications()) {
    if (app.activationPolicy() != sim::ActivationPolicy::regular || app.isHidden()) continue;
    std::string id = app.bundleIdentifier().value_or("");
    if (kept.count(text::unicode_lower(id)) != 0 || app.processIdentifier() == self) continue;
    if (app.hide()) hidden.push_back(json::Value{{"pid", app.processIdentifier()}, {"bundleId", id}});
  }
  return hidden;
}

Bridged<void> Apps::unhide(const std::vector<std::int32_t>& pids) {
  for (std::int32_t pid : pids)
    if (auto app = sim::RunningApplication::withProcessIdentifier(pid)) app->unhide();
  return {};
}

Bridged<void> Apps::open(const std::vector<std::string>& ids, const std::optional<std::string>& front) {
  sim::Workspace& workspace = sim::Workspace::shared();
  for (const std::string& id : ids) {
    const bool toFront = front && *front == id;
    std::vector<sim::RunningApplication> running = sim::RunningApplication::withBundleIdentifier(id);
    if (!running.empty()) {
      if (toFront) running.front().activateWithOptions(0);
      continue;
    }
    std::optional<std::string> location = workspace.urlForApplicationWithBundleIdentifier(id);
    if (!location) continue;
    sim::OpenConfiguration configuration;
    configuration.activates = toFront;
    configuration.addsToRecentItems = false;
    (void)workspace.openApplicationAtURL(*location, configuration);  // launch errors are ignored
  }
  return {};
}

Bridged<void> Apps::displayAwake(bool on) {
  if (on) {
    if (awake_ != 0) return {};
    std::uint32_t id = 0;
    if (sim::iopm::assertionCreateWithName("NoDisplaySleepAssertion", sim::iopm::kAssertionLevelOn,
                                           "A session is using apps on this Mac",
                                           &id) == sim::iopm::kIOReturnSuccess)
      awake_ = id;
    return {};
  }
  if (awake_ != 0) {
    (void)sim::iopm::assertionRelease(awake_);
    awake_ = 0;
  }
  return {};
}

Bridged<json::Value> Apps::clipboardRead(std::int64_t max) {
  sim::Pasteboard& pasteboard = sim::Pasteboard::general();
  for (const std::string& type : pasteboard.types())
    if (std::find(std::begin(concealedTypes), std::end(concealedTypes), type) != std::end(concealedTypes))
      return json::Value{{"ok", true}, {"state", "secret"}};
  std::optional<std::string> content = pasteboard.stringForType(sim::kPasteboardTypeString);
  if (!content || content->empty()) return json::Value{{"ok", true}, {"state", "empty"}};
  std::string_view bytes = *content;
  const std::size_t keep = max < 0 ? 0 : static_cast<std::size_t>(max);
  if (bytes.size() > keep) bytes = bytes.substr(0, keep);
  return json::Value{{"ok", true}, {"state", "text"}, {"text", text::lossy_utf8(bytes)}};
}

Bridged<json::Value> Apps::clipboardWrite(std::string_view text) {
  sim::Pasteboard& pasteboard = sim::Pasteboard::general();
  pasteboard.clearContents();
  if (pasteboard.setString(text, sim::kPasteboardTypeString)) return json::Value{{"ok", true}};
  return json::Value{{"ok", false}, {"error", "couldn't copy"}};
}

void Apps::observe() {
  static std::once_flag once;
  std::call_once(once, [] {
    static constexpr std::string_view kNotifications[] = {
        "NSWorkspaceDidLaunchApplicationNotification", "NSWorkspaceDidActivateApplicationNotification",
        "NSWorkspaceDidTerminateApplicationNotification",
        "NSWorkspaceDidUnhideApplicationNotification"};
    for (std::string_view observed : kNotifications)
      sim::Workspace::shared().addObserver([observed](const std::string& name, std::int32_t) {
        if (name == observed) emit(json::Value{{"event", "apps-changed"}});
      });
  });
}

}  // namespace platform
