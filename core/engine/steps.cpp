// The single steps of an action: points, owners, authorization, the typing recheck and posting.
#include <utility>

#include "core/access/check.h"
#include "core/engine/engine.h"

Result<Point, ActFailure> Engine::point(std::string_view session, const Touch& touch) {
  if (touch.at_cursor()) {
    const Point p = os->cursor();
    return Point{p.x, p.y};
  }
  const auto frame = frames.find(session);
  if (frame == frames.end())
    return err(ActFailure{"Take a screenshot first: coordinates are its pixels.", "invalid", std::nullopt});
  const Point pixel = *touch.pixel();
  auto mapped = frame->second.to_point(pixel.x, pixel.y);
  if (!mapped.ok()) return err(ActFailure{mapped.error().text(), "out-of-bounds", std::nullopt});
  return *mapped;
}

std::optional<std::vector<AppInfo>> Engine::owners(const std::vector<Point>& points) {
  std::vector<AppInfo> apps;
  apps.reserve(points.size());
  for (const Point& p : points) {
    auto owner = os->owner_at(p.x, p.y);
    if (!owner) return std::nullopt;
    apps.push_back(std::move(*owner));
  }
  return apps;
}

Step Engine::judge(std::string_view session, const Action& action, const std::vector<AppInfo>& owners,
                   const std::optional<AppInfo>& frontmost, Instant now) const {
  auto view = [](const AppInfo& app) {
    return Owner{app.name, app.bundle_id ? std::optional<std::string_view>(*app.bundle_id) : std::nullopt,
                 app.category ? std::optional<std::string_view>(*app.category) : std::nullopt};
  };
  std::vector<Owner> views;
  views.reserve(owners.size());
  for (const AppInfo& app : owners) views.push_back(view(app));
  std::optional<Owner> front;
  if (frontmost) front = view(*frontmost);

  auto authorized = check::authorize(policy, grants, session, now, action, views, front);
  if (authorized.ok()) return {};
  const Refusal& refusal = authorized.error();
  ActFailure failure{refusal.text(), std::string(refusal.code()), std::nullopt};
  if (const auto* not_granted = std::get_if<Refusal::NotGranted>(&refusal.value))
    failure.app = AppInfo{0, not_granted->bundle_id, not_granted->name, std::nullopt};
  return err(std::move(failure));
}

Step Engine::recheck(std::string_view session, const Action& action, const AppInfo& target, Instant now) {
  const std::optional<AppInfo> front = os->frontmost();
  if (!front || front->pid != target.pid || !engine::same_bundle(front->bundle_id, target.bundle_id))
    return err(ActFailure{target.name + " is no longer the frontmost app; stopped typing.", "focus-changed",
                          std::nullopt});
  VELK_TRY(judge(session, action, {}, front, now));
  if (os->secure_input()) return err(engine::secret_focused());
  return {};
}

Step Engine::post(const engine::Input& input) {
  if (os->interrupted()) return err(ActFailure{"The person took back control.", "stopped", std::nullopt});
  auto posted = os->post(input);
  if (!posted.ok()) return err(ActFailure{posted.error(), "unavailable", std::nullopt});
  return {};
}
