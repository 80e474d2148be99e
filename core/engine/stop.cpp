// The end of a session's control, and the periodic upkeep that expires what waited too long.
#include <exception>
#include <utility>

#include "core/access/grants.h"
#include "core/engine/engine.h"
#include "core/engine/guard.h"
#include "core/engine/spans.h"

using engine::guarded;

std::optional<json::Value> Engine::stop(StopReason reason) try {
  if (!lease.holder) return std::nullopt;
  const std::string session = std::move(lease.holder->session);
  lease.holder.reset();

  // Held input goes first, and each platform call below is on its own: a call that fails skips
  // none of the others, so the person gets back as much of the computer as the platform allows.
  // A release the platform did not take leaves the input recorded, for the next stop or start.
  Held releasing = held;
  auto [buttons, keys] = releasing.drain();
  guarded([&] {
    os->release(buttons, keys);
    held = std::move(releasing);
  });
  guarded([&] { os->save_journal(held); });

  screen_allowed.clear();
  for (const auto& [token, ask] : std::exchange(screen_asks, {})) guarded([&] { os->screen_panel_close(token); });

  std::vector<std::int64_t> pids;
  for (const auto& app : std::exchange(hidden, {})) pids.push_back(app.pid);
  guarded([&] { os->unhide(pids); });

  guarded([&] { os->indicator(false, settings ? settings->strings.done : std::string(), ""); });
  guarded([&] { os->cue(Cue::off()); });
  guarded([&] { os->thumbnail(false); });
  guarded([&] { os->hotkeys(false); });
  guarded([&] { os->display_awake(false); });

  json::Value line = json::Value::object();
  line["kind"] = "computer.stopped";
  line["session"] = session;
  line["by"] = std::string(stop_reason_name(reason));
  return line;
} catch (const std::exception&) {
  return std::nullopt;  // only running out of memory gets here; it must not take the host down
}

void Engine::expire(Instant now) {
  std::erase_if(nonces, [&](const auto& entry) { return engine::lapsed(entry.second, now, engine::kNonceLife); });
}

Lines Engine::expire_requests(Instant now) {
  Lines lines;
  for (auto it = pending.begin(); it != pending.end();) {
    if (!engine::lapsed(it->second.asked, now, grants::kRequestLife)) {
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
  if (pairing && engine::lapsed(pairing->started, now, engine::kPairingLife)) {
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
