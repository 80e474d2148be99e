// The engine's construction, the dispatch of shell messages, taking control, and the small
// messages about sessions and permissions.
#include "core/engine/engine.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/text.h"

Result<Engine, PolicyError> Engine::create(std::unique_ptr<Os> os, std::vector<std::string> own_apps,
                                           std::optional<Held> journal) {
  auto compiled = Policy::compiled(own_apps, {});
  if (!compiled.ok()) return err(std::move(compiled).error());
  if (journal) {
    auto [buttons, keys] = journal->drain();
    os->release(buttons, keys);
  }
  os->save_journal(Held{});
  Engine engine;
  engine.os = std::move(os);
  engine.policy = std::move(*compiled);
  engine.own_apps = std::move(own_apps);
  return engine;
}

bool Engine::enabled() const { return settings && settings->enabled; }

bool Engine::in_background(std::string_view session) const {
  return settings && settings->background && !screen_allowed.contains(session);
}

Reply Engine::line(const json::Value& message, Instant now) {
  // A handler that fails in an unforeseen way answers nothing rather than taking the host down.
  try {
    const std::string* kind_member = json::string_member(message, "kind");
    const std::string_view kind = kind_member ? std::string_view(*kind_member) : std::string_view();
    const std::int64_t id = engine::request_id(message);

    auto one = [](json::Value line) { return Reply{Lines{std::move(line)}}; };
    auto maybe = [](std::optional<json::Value> line) {
      Lines lines;
      if (line) lines.push_back(std::move(*line));
      return Reply{std::move(lines)};
    };

    if (kind == "computer.act") return Reply{act(message, id, now)};
    if (kind == "computer.access") return access(message, id, now);
    if (kind == "computer.access.phone") return one(phone_answer(message, now));
    if (kind == "computer.cancel") {
      cancel(id);
      return Reply{Lines{}};
    }
    if (kind == "computer.screen") return maybe(screen(message, id, now));
    if (kind == "computer.session-ended") return maybe(session_ended(message));
    if (kind == "computer.permissions") return one(permissions(id));
    if (kind == "computer.permissions.request") return one(permissions_request(message, id));
    if (kind == "computer.pair.start") return one(pair_start(message, id, now));
    if (kind == "computer.pair.offer") {
      pair_offer(message, now);
      return Reply{Lines{}};
    }
    if (kind == "computer.pair.state") return one(pair_state(id));
    if (kind == "computer.pair.forget") return one(pair_forget(id));
    if (kind == "computer.standing.use") return one(standing_use(message, id, now));
    if (kind == "computer.standing.list") return one(standing_list(id));
    if (kind == "computer.standing.revoke") return one(standing_revoke(message, id));
    return Reply{Lines{}};
  } catch (const std::exception&) {
    extras.clear();  // what an action recorded before it failed belongs to no reply
    return Reply{Lines{}};
  }
}

std::optional<json::Value> Engine::session_ended(const json::Value& message) {
  const std::string* session = json::string_member(message, "session");
  if (!session) return std::nullopt;
  grants.end_session(*session);
  if (auto it = frames.find(*session); it != frames.end()) frames.erase(it);
  if (auto it = targets.find(*session); it != targets.end()) targets.erase(it);
  if (auto it = screen_allowed.find(*session); it != screen_allowed.end()) screen_allowed.erase(it);
  if (lease.holder && lease.holder->session == *session) return stop(StopReason::SessionEnded);
  return std::nullopt;
}

json::Value Engine::permissions(std::int64_t id) {
  const PermissionState state = os->permissions();
  json::Value line = json::Value::object();
  line["kind"] = "computer.permissions.response";
  line["id"] = id;
  line["accessibility"] = state.accessibility;
  line["screenRecording"] = state.screen_recording;
  line["inputMonitoring"] = state.input_monitoring;
  return line;
}

json::Value Engine::permissions_request(const json::Value& message, std::int64_t id) {
  std::optional<Permission> which;
  std::optional<PermissionAsk> how;
  if (const json::Value* v = json::member(message, "which")) {
    auto r = engine::read_permission(json::to_node(*v));
    if (r.ok()) which = *r;
  }
  if (const json::Value* v = json::member(message, "how")) {
    auto r = engine::read_permission_ask(json::to_node(*v));
    if (r.ok()) how = *r;
  }
  if (!which || !how)
    return engine::refusal("computer.permissions.response", id, "invalid",
                           "which: accessibility or screen-recording; how: ask or open-settings");
  os->ask_permission(*which, *how);
  return permissions(id);
}

void Engine::take_control(const std::string& session, Instant now) {
  os->clear_interrupt();
  os->hotkeys(true);
  os->display_awake(true);
  if (settings && settings->background) {
    const bool has_screen = screen_allowed.contains(session);
    if (screen_allowed.empty() || !has_screen) {
      os->thumbnail(true);
      return;
    }
    os->thumbnail(false);
  } else {
    os->thumbnail(false);
  }
  if (settings && settings->hide_others) hide_others(session, now);
}

void Engine::hide_others(const std::string& session, Instant now) {
  // Apps hidden earlier stay listed until they are shown again: dropping them would leave them
  // hidden for good.
  for (auto& app : os->hide_others(keep_list(session, now))) {
    const bool known = std::any_of(hidden.begin(), hidden.end(),
                                   [&](const HiddenApp& h) { return h.pid == app.pid; });
    if (!known) hidden.push_back(std::move(app));
  }
}

std::vector<std::string> Engine::keep_list(std::string_view session, Instant now) const {
  std::vector<std::string> keep = include(session, now);
  keep.insert(keep.end(), own_apps.begin(), own_apps.end());
  return keep;
}

void Engine::announce(std::optional<std::string_view> app) {
  if (!settings) return;
  os->indicator(true, text::fill(settings->strings.indicator, {{"{app}", app.value_or("")}}),
                settings->strings.stop);
}

void Engine::announce_background(std::string_view app, BackgroundAction which) {
  if (!settings) return;
  const Strings& s = settings->strings;
  const std::string& action = which == BackgroundAction::Click  ? s.background_click
                              : which == BackgroundAction::Type ? s.background_type
                                                                : s.background_key;
  announce(text::fill(s.background_app, {{"{app}", app}, {"{action}", action}}));
}

void Engine::indicator_front() try {
  if (!lease.holder) return;
  auto it = targets.find(lease.holder->session);
  if (it == targets.end() || !it->second.bundle_id) return;
  const std::string& id = *it->second.bundle_id;
  os->open_apps({id}, id);
} catch (const std::exception&) {
  // Nothing to answer: the indicator simply does not act.
}

namespace engine {

std::int64_t request_id(const json::Value& message) {
  return json::i64_member(message, "id").value_or(0);
}

bool is_click(const Action& action) {
  return action.is<Action::LeftClick>() || action.is<Action::RightClick>() || action.is<Action::MiddleClick>() ||
         action.is<Action::DoubleClick>() || action.is<Action::TripleClick>();
}

bool is_input(const Action& action) {
  return is_click(action) || action.is<Action::LeftClickDrag>() || action.is<Action::MouseMove>() ||
         action.is<Action::LeftMouseDown>() || action.is<Action::LeftMouseUp>() || action.is<Action::Scroll>() ||
         action.is<Action::Type>() || action.is<Action::Key>() || action.is<Action::HoldKey>();
}

Rect crop_square(Point centre) {
  return Rect{centre.x - kCropSide / 2, centre.y - kCropSide / 2, kCropSide, kCropSide};
}

bool same_bundle(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return text::ascii_iequals(*a, *b);
}

json::Value app_json(const AppInfo& app) {
  json::Value v = json::Value::object();
  v["bundleId"] = app.bundle_id ? json::Value(*app.bundle_id) : json::Value(nullptr);
  v["name"] = app.name;
  return v;
}

}  // namespace engine
