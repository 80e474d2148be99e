// Screen consent: in background mode a session works beside the person until it is given the
// screen, at once when the shell says "auto", otherwise when the person allows it in the
// screen-consent panel. A session given the screen works in the foreground until control ends.
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "core/base/read.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/engine/guard.h"
#include "core/engine/spans.h"

namespace {

constexpr std::string_view kScreen = "computer.screen.response";
// An answer this long after the request counts as a refusal.
constexpr std::chrono::seconds kAnswerWindow{300};

json::Value allowed_line(std::int64_t id, bool allowed) {
  json::Value line = json::Value::object();
  line["kind"] = kScreen;
  line["id"] = id;
  line["ok"] = true;
  line["allowed"] = allowed;
  return line;
}


}  // namespace

std::optional<json::Value> Engine::screen(const json::Value& message, std::int64_t id, Instant now) {
  const std::string* session = json::string_member(message, "session");
  if (!session) return engine::refusal(kScreen, id, "invalid", "no session");

  if (!settings || !settings->background || screen_allowed.contains(*session)) return allowed_line(id, true);

  if (json::bool_member(message, "auto") == true) {
    take_screen(*session, now);
    return allowed_line(id, true);
  }

  // Without randomness there is no token that only this panel's answer can name.
  std::string token = os->token();
  if (token.empty()) return engine::no_randomness(kScreen, id);

  const std::string* title = json::string_member(message, "title");
  const std::string* reason = json::string_member(message, "reason");
  const Strings& s = settings->strings;
  json::Value request = json::Value::object();
  request["token"] = token;
  request["heading"] = text::fill(s.screen_heading, {{"{session}", title ? *title : "A session"}});
  request["body"] = s.screen_body;
  request["reason"] = reason ? *reason : "";
  request["allow"] = s.screen_allow;
  request["deny"] = s.screen_deny;

  // The request is on record before the panel exists, so its answer always finds it.
  screen_asks.insert_or_assign(token, ScreenAsk{*session, id, now});
  os->screen_panel(request);
  return std::nullopt;
}

void Engine::take_screen(const std::string& session, Instant now) {
  screen_allowed.insert(session);
  engine::guarded([&] { os->thumbnail(false); });
  // Only the session that holds the computer hides the person's apps: for any other, nothing
  // would show them again before some later stop. A session given the screen hides them when it
  // takes control.
  const bool holds = lease.holder && lease.holder->session == session;
  if (holds && settings && settings->hide_others && hidden.empty())
    engine::guarded([&] { hide_others(session, now); });
}

Lines Engine::screen_answer(const std::string& token, bool allow, Instant now) try {
  auto entry = screen_asks.find(token);
  if (entry == screen_asks.end()) return {};
  const ScreenAsk ask = std::move(entry->second);
  screen_asks.erase(entry);
  // From here on the request is answered whatever the platform does: screen requests never
  // expire, so an answer left unsent would keep the shell waiting for good.
  engine::guarded([&] { os->screen_panel_close(token); });

  const bool allowed = allow && !engine::lapsed(ask.asked, now, kAnswerWindow);
  if (allowed) take_screen(ask.session, now);
  return {allowed_line(ask.id, allowed)};
} catch (const std::exception&) {
  return {};  // only running out of memory gets here; it must not take the host down
}
