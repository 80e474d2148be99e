// Admission of an action: the checks, in their fixed order, that decide whether an action may run,
// and the one reply line built from its result.
#include <cmath>
#include <utility>

#include "core/engine/engine.h"

namespace {

constexpr std::string_view kAct = "computer.act.response";

bool is_clipboard(const Action& action) {
  return action.is<Action::ReadClipboard>() || action.is<Action::WriteClipboard>();
}

}  // namespace

std::optional<json::Value> Engine::permission_refusal(std::int64_t id, bool input) {
  const PermissionState state = os->permissions();
  if (!state.screen_recording)
    return engine::refusal(kAct, id, "permission",
                           "Velk Computer Use needs the Screen Recording permission: Velk's Settings → "
                           "Computer use, or System Settings → Privacy & Security → Screen & System Audio "
                           "Recording.");
  if (input && !state.accessibility)
    return engine::refusal(kAct, id, "permission",
                           "Velk Computer Use needs the Accessibility permission: Velk's Settings → Computer "
                           "use, or System Settings → Privacy & Security → Accessibility.");
  return std::nullopt;
}

Lines Engine::act(const json::Value& message, std::int64_t id, Instant now) {
  // A reply carries only what its own action recorded.
  extras.clear();
  if (!enabled()) return {engine::refusal(kAct, id, "unavailable", "Computer use is turned off.")};

  const std::string* session_member = json::string_member(message, "session");
  const json::Value* action_member = json::member(message, "action");
  if (!session_member || !action_member)
    return {engine::refusal(kAct, id, "invalid", "no session or action")};
  const std::string session = *session_member;

  auto read = Action::deserialize(*action_member);
  if (!read.ok()) return {engine::refusal(kAct, id, "invalid", "not an action: " + read.error())};
  Action action = std::move(*read);

  if (const json::Value* grid = json::member(message, "grid"); grid && grid->is_number()) {
    const double g = *json::as_number(*grid);
    if (!std::isfinite(g) || !(g >= 1)) return {engine::refusal(kAct, id, "invalid", "not a grid")};
    if (auto frame = frames.find(session); frame != frames.end()) {
      action = action.from_grid(frame->second.width, frame->second.height, g);
    } else if (!action.touches().points.empty()) {
      return {engine::refusal(kAct, id, "invalid", "Take a screenshot first.")};
    }
  }

  if (auto valid = action.validate(); !valid.ok())
    return {engine::refusal(kAct, id, "invalid", valid.error())};

  if (is_clipboard(action)) return {clipboard(id, session, action, now)};

  Target target = Target::fallback();
  if (const json::Value* image = json::member(message, "image")) {
    if (auto read_target = Target::deserialize(*image); read_target.ok()) target = *read_target;
  }

  const bool input = engine::is_input(action);
  if (auto refused = permission_refusal(id, input)) return {std::move(*refused)};

  Lines lines;
  // A holder that has not acted for 120 s loses the lease to whoever comes next. Before that
  // happens it is stopped exactly as the tick would have stopped it, so its held input is let go,
  // its hidden apps come back and the shell hears that it stopped.
  if (lease.idle(now))
    if (auto stopped = stop(StopReason::Idle)) lines.push_back(std::move(*stopped));

  const std::string* title = json::string_member(message, "title");
  const std::string* turn = json::string_member(message, "turn");
  auto acquired = lease.acquire(session, title ? *title : "another session", turn ? *turn : "none", now);
  if (!acquired.ok()) {
    lines.push_back(engine::refusal(kAct, id, "busy", acquired.error().text()));
    return lines;
  }
  if (acquired->newly_taken) take_control(session, now);
  if (acquired->turn_changed) announce(std::nullopt);

  if (input && !in_background(session) && os->person_idle() < 1.5) {
    lines.push_back(engine::refusal(kAct, id, "person-active", "The person is using the mouse or keyboard."));
    return lines;
  }

  ActResult result = run(session, action, target, now);
  if (auto* failure = std::get_if<ActFailure>(&result)) {
    extras.clear();
    json::Value refused = engine::refusal(kAct, id, failure->code, failure->message);
    if (failure->app) refused["app"] = engine::app_json(*failure->app);
    lines.push_back(std::move(refused));
    return lines;
  }

  auto& done = std::get<ActDone>(result);
  json::Value reply = json::Value::object();
  reply["kind"] = kAct;
  reply["id"] = id;
  reply["ok"] = true;
  reply["text"] = done.text;
  for (auto& [key, value] : std::exchange(extras, {})) reply[key] = std::move(value);
  if (done.app) {
    reply["app"] = engine::app_json(*done.app);
    announce(done.app->name);
  }
  if (done.shot) {
    json::Value shot = json::Value::object();
    shot["data"] = done.shot->data;
    shot["mediaType"] = done.shot->media_type;
    shot["width"] = done.shot->width;
    shot["height"] = done.shot->height;
    reply["screenshot"] = std::move(shot);
  }
  lines.push_back(std::move(reply));
  return lines;
}
