// The end of a session's control, and the periodic upkeep that expires what waited too long.
#include <exception>
#include <utility>

#include "core/engine/engine.h"

namespace {

// Whole seconds from `start` to `now`; 0 when now is earlier.
std::int64_t whole_seconds(Instant start, Instant now) {
  if (now <= start) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
}

}  // namespace

std::optional<json::Value> Engine::stop(StopReason reason) try {
  if (!lease.holder) return std::nullopt;
  const std::string session = std::move(lease.holder->session);
  lease.holder.reset();

  screen_allowed.clear();
  for (const auto& [token, ask] : std::exchange(screen_asks, {})) os->screen_panel_close(token);

  auto [buttons, keys] = held.drain();
  os->release(buttons, keys);
  os->save_journal(held);

  std::vector<std::int64_t> pids;
  for (const auto& app : std::exchange(hidden, {})) pids.push_back(app.pid);
  os->unhide(pids);

  os->indicator(false, settings ? settings->strings.done : std::string(), "");
  os->cue(Cue::off());
  os->thumbnail(false);
  os->hotkeys(false);
  os->display_awake(false);

  json::Value line = json::Value::object();
  line["kind"] = "computer.stopped";
  line["session"] = session;
  line["by"] = std::string(stop_reason_name(reason));
  return line;
} catch (const std::exception&) {
  return std::nullopt;  // an unforeseen fault must not take the host down
}

void Engine::expire(Instant now) {
  std::erase_if(nonces, [&](const auto& entry) { return whole_seconds(entry.second, now) >= 600; });
}

Lines Engine::expire_requests(Instant now) {
  Lines lines;
  for (auto it = pending.begin(); it != pending.end();) {
    if (whole_seconds(it->second.asked, now) < 300) {
      ++it;
      continue;
    }
    os->panel_close(it->first);
    lines.push_back(engine::refusal("computer.access.response", it->second.id, "stopped",
                                    "The person didn't answer the access request."));
    it = pending.erase(it);
  }
  return lines;
}

Lines Engine::tick(Instant now) try {
  Lines lines;
  expire(now);
  if (pairing && whole_seconds(pairing->started, now) >= 300) {
    const std::string id = std::move(pairing->id);
    pairing.reset();
    os->pair_panel_close(id);
    lines.push_back(json::Value{{"kind", "computer.pair.cancelled"}});
  }
  for (auto& line : expire_requests(now)) lines.push_back(std::move(line));
  if (lease.idle(now))
    if (auto stopped = stop(StopReason::Idle)) lines.push_back(std::move(*stopped));
  return lines;
} catch (const std::exception&) {
  return {};
}
