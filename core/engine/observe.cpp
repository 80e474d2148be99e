// Running an admitted action, and the actions that look at the screen without moving anything:
// screenshot, zoom, cursor_position, wait, read_ui and match.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/access/check.h"
#include "core/base/text.h"
#include "core/engine/engine.h"

namespace {

constexpr std::uint32_t kTreeNodes = 400;
constexpr std::uint32_t kMatchElements = 3000;
constexpr double kMatchTolerance = 40;
constexpr unsigned kChangedBits = 9;

// A floating-point count as an unsigned 32-bit value, saturating (NaN counts as 0).
std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

const Display* main_display(const std::vector<Display>& displays) {
  for (const Display& d : displays)
    if (d.main) return &d;
  return displays.empty() ? nullptr : &displays.front();
}

// Whether the policy in force still lets the app be used (the person may have denied it since the
// session was granted it).
bool denied_now(const Policy& policy, std::string_view bundle_id, const std::optional<std::string>& category) {
  return std::holds_alternative<Judgement::Denied>(
      policy.judge(bundle_id, category ? std::optional<std::string_view>(*category) : std::nullopt).value);
}

ActFailure unavailable(std::string text) { return engine::failure(std::move(text), "unavailable"); }

// Why the session may not look into the app: the policy in force denies it (refused as an action
// on it would be, since asking cannot help), or the session has no live grant of it.
std::optional<ActFailure> unreadable(const Engine& e, std::string_view session, const AppInfo& app, Instant now) {
  if (app.bundle_id) {
    const Judgement judgement = e.policy.judge(
        *app.bundle_id, app.category ? std::optional<std::string_view>(*app.category) : std::nullopt);
    if (const Judgement::Denied* denied = judgement.denied())
      return engine::failure(Refusal{Refusal::Denied{app.name, denied->reason}}.text(), "denied");
    if (e.grants.tier(session, *app.bundle_id, now)) return std::nullopt;
  }
  return ActFailure{app.name + " isn't allowed in this session yet.", "not-approved", app};
}

}  // namespace

ActResult Engine::run(const std::string& session, const Action& action, const Target& target, Instant now) {
  if (const auto* shot = action.as<Action::Screenshot>()) {
    auto taken = screenshot(session, shot->display, target, now);
    if (!taken.ok()) return unavailable(taken.error());
    return ActDone{"Screenshot taken.", std::nullopt, std::move(*taken)};
  }
  if (const auto* a = action.as<Action::Zoom>()) return zoom(session, *a, target, now);
  if (action.is<Action::CursorPosition>()) return cursor_position(session);
  if (const auto* a = action.as<Action::Wait>()) return wait(session, *a, target, now);
  if (const auto* a = action.as<Action::ReadUi>()) return read_ui(session, *a, now);
  if (const auto* a = action.as<Action::Match>()) return match(session, *a, now);
  if (engine::is_input(action)) return input(session, action, target, now);
  // The clipboard actions are answered before an action runs.
  return ActFailure{"not an action that runs here", "invalid", std::nullopt};
}

Result<Shot, std::string> Engine::screenshot(const std::string& session, std::optional<std::uint32_t> display,
                                             const Target& target, Instant now) {
  const std::vector<Display> displays = os->displays();
  const Display* chosen = nullptr;
  if (display && *display != 0) {
    if (*display < displays.size()) chosen = &displays[*display];
  } else {
    chosen = main_display(displays);
  }
  if (!chosen) return err(std::string("no display"));
  const PixelSize size = frame::shot_size(chosen->pixel_width, chosen->pixel_height, target);
  auto shot = os->capture(chosen->id, size.width, size.height, include(session, now), std::nullopt);
  if (!shot.ok()) return err(std::move(shot).error());
  frames.insert_or_assign(session, Frame{chosen->x, chosen->y, chosen->width, chosen->height, shot->width,
                                         shot->height});
  return std::move(*shot);
}

std::vector<std::string> Engine::include(std::string_view session, Instant now) const {
  // A grant made before the person added an app to the Denied list no longer shows that app.
  std::vector<std::string> ids;
  for (AppTier& app : grants.granted(session, now))
    if (!denied_now(policy, app.bundle_id, std::nullopt)) ids.push_back(std::move(app.bundle_id));
  return ids;
}

std::optional<AppInfo> Engine::confirmed(const AppInfo& app) {
  auto fresh = os->app_of(app.pid);
  if (!fresh || !engine::same_bundle(fresh->bundle_id, app.bundle_id)) return std::nullopt;
  return fresh;
}

ActResult Engine::zoom(const std::string& session, const Action::Zoom& action, const Target& target, Instant now) {
  const auto frame = frames.find(session);
  if (frame == frames.end()) return ActFailure{"Take a screenshot first.", "invalid", std::nullopt};
  auto region = frame->second.region(action.region);
  if (!region.ok()) return ActFailure{region.error().text(), "out-of-bounds", std::nullopt};

  const std::vector<Display> displays = os->displays();
  const Display* display = main_display(displays);
  if (!display) return unavailable("no display");
  // Never finer than the display's own pixels: the source is the region at the display's scale.
  const double scale = static_cast<double>(display->pixel_width) / display->width;
  const PixelSize size = frame::shot_size(saturate_u32(std::ceil(region->width * scale)),
                                          saturate_u32(std::ceil(region->height * scale)), target);
  auto shot = os->capture(display->id, size.width, size.height, include(session, now),
                          Rect{region->x, region->y, region->width, region->height});
  if (!shot.ok()) return unavailable(shot.error());
  return ActDone{"Zoomed in (coordinates stay those of the last screenshot).", std::nullopt, std::move(*shot)};
}

ActResult Engine::cursor_position(const std::string& session) {
  const Point at = os->cursor();
  if (auto frame = frames.find(session); frame != frames.end()) {
    if (auto px = engine::pixel(frame->second, Point{at.x, at.y}))
      return ActDone{"The pointer is at (" + std::to_string(px->x) + ", " + std::to_string(px->y) + ").",
                     std::nullopt, std::nullopt};
  }
  return ActDone{"The pointer is outside the last screenshot.", std::nullopt, std::nullopt};
}

ActResult Engine::wait(const std::string& session, const Action::Wait& action, const Target& target, Instant now) {
  os->sleep(std::chrono::duration<double>(action.duration));
  if (os->interrupted()) return ActFailure{"The person took back control.", "stopped", std::nullopt};
  auto shot = screenshot(session, std::nullopt, target, now);
  if (!shot.ok()) return unavailable(shot.error());
  return ActDone{"Waited " + text::number(action.duration) + " s.", std::nullopt, std::move(*shot)};
}

ActResult Engine::read_ui(const std::string& session, const Action::ReadUi& action, Instant now) {
  std::optional<AppInfo> app;
  if (action.app) {
    if (auto resolved = os->resolve(*action.app)) app = confirmed(*resolved);
  } else {
    if (auto remembered = targets.find(session); remembered != targets.end()) app = confirmed(remembered->second);
    if (!app) app = os->frontmost();
  }
  if (!app) return ActFailure{"No running app to read: name one the session may view.", "denied", std::nullopt};
  if (auto refused = unreadable(*this, session, *app, now)) return std::move(*refused);

  // The platform may answer with more nodes than asked for; only the first are shown.
  std::vector<UiNode> nodes = os->ui_tree(app->pid, kTreeNodes);
  if (nodes.size() > kTreeNodes) nodes.resize(kTreeNodes);
  const auto frame = frames.find(session);
  std::string out = app->name + "'s window:";
  for (const UiNode& node : nodes) {
    out += '\n';
    out.append(2 * std::min<std::uint32_t>(node.depth, 12), ' ');
    out += node.role;
    if (!node.label.empty()) out += " \u201c" + node.label + "\u201d";
    if (node.secret)
      out += " [a secret field: never read or typed into]";
    else if (node.value)
      out += " = \u201c" + *node.value + "\u201d";
    if (frame != frames.end()) {
      const Point centre{node.x + node.width * 0.5, node.y + node.height * 0.5};
      if (auto px = engine::pixel(frame->second, centre))
        out += " at (" + std::to_string(px->x) + ", " + std::to_string(px->y) + ")";
    }
  }
  if (nodes.size() >= kTreeNodes) out += "\n(the first 400 elements)";
  if (frame == frames.end()) out += "\nTake a screenshot to get where each one is.";
  return ActDone{std::move(out), std::move(app), std::nullopt};
}

ActResult Engine::match(const std::string& session, const Action::Match& action, Instant now) {
  std::optional<AppInfo> app;
  if (auto resolved = os->resolve(action.app)) app = confirmed(*resolved);
  if (!app) return unavailable(action.app + " isn't running.");
  // The grant is looked up under the running app's bundle id, so a display name finds it too.
  if (auto refused = unreadable(*this, session, *app, now)) return std::move(*refused);

  std::string found = "none";
  std::optional<Element> element;
  std::optional<Point> point;
  std::optional<unsigned> distance;
  json::Value value = nullptr;
  bool focused = false;

  auto look = [&](Point at) {
    if (auto fresh = os->crop_hash(engine::crop_square(at), include(session, now)))
      distance = element::hash_distance(action.crop->hash, *fresh);
    found = distance && *distance >= kChangedBits ? "changed" : "one";
  };

  if (action.target) {
    const std::vector<Element> candidates = os->elements(app->pid, kMatchElements);
    const FindOutcome outcome = element::find(*action.target, candidates, kMatchTolerance);
    if (const auto* one = std::get_if<FindOutcome::One>(&outcome.value)) {
      element = one->element;
      point = element->point(action.at.value_or(Point{0.5, 0.5}));
      if (action.crop)
        look(*point);
      else
        found = "one";
      static constexpr std::string_view kValued[] = {"AXTextField", "AXTextArea", "AXComboBox", "AXCheckBox"};
      const bool valued = std::find(std::begin(kValued), std::end(kValued), element->role) != std::end(kValued);
      if (found == "one" && !element->secret && valued) {
        if (auto current = os->value_at(app->pid, point->x, point->y); current && current->role == element->role) {
          value = current->value;
          focused = os->focused_at(app->pid, point->x, point->y);
        }
      }
    } else if (std::holds_alternative<FindOutcome::Many>(outcome.value)) {
      found = "many";
    }
  } else if (action.crop) {
    point = Point{action.crop->x, action.crop->y};
    look(*point);
  }

  json::Value record = json::Value::object();
  record["found"] = found;
  record["distance"] = distance ? json::Value(*distance) : json::Value(nullptr);
  record["focused"] = focused;
  record["value"] = std::move(value);
  record["frame"] = element ? json::Value::array({element->frame.x, element->frame.y, element->frame.width,
                                                  element->frame.height})
                            : json::Value(nullptr);
  record["point"] = point ? json::Value::array({point->x, point->y}) : json::Value(nullptr);
  record["pixel"] = nullptr;
  if (point)
    if (auto frame = frames.find(session); frame != frames.end())
      if (auto px = engine::pixel(frame->second, *point)) record["pixel"] = json::Value::array({px->x, px->y});
  extras.insert_or_assign("match", std::move(record));

  const char* text = found == "one"       ? "Found it, looking as it did."
                     : found == "changed" ? "Found it, but it looks different."
                     : found == "many"    ? "More than one element matches."
                                          : "It isn't there.";
  return ActDone{text, std::move(app), std::nullopt};
}

namespace engine {

std::optional<Pixel> pixel(const Frame& frame, Point p) {
  if (!(frame.x <= p.x && frame.y <= p.y && p.x < frame.x + frame.w && p.y < frame.y + frame.h))
    return std::nullopt;
  return Pixel{saturate_u32(std::floor((p.x - frame.x) / (frame.w / frame.width))),
               saturate_u32(std::floor((p.y - frame.y) / (frame.h / frame.height)))};
}

}  // namespace engine
