// The thirteen input actions. In background mode they go to the background path; otherwise they
// run in the foreground: coordinates become screen points, the app under every point is found and
// the action judged, the pointer cue and the element acted on are shown and remembered, the events
// are posted one at a time (each after the stop check), and a settle pause and a fresh screenshot
// end the action.
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/engine/settle.h"

std::vector<std::string_view> engine::pieces(std::string_view text, std::size_t size) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::string_view piece = text::first_code_points(text, size == 0 ? 1 : size);
    // A line break "\r\n" is one character to the platform, which would type its halves in two
    // pieces as two line breaks: the piece ends before the "\r" instead.
    if (piece.size() > 1 && piece.size() < text.size() && piece.back() == '\r' && text[piece.size()] == '\n')
      piece.remove_suffix(1);
    out.push_back(piece);
    text.remove_prefix(piece.size());
  }
  return out;
}

std::optional<Shot> engine::settle(Engine& e, const std::string& session, const Target& target, Instant now) {
  e.os->sleep(kSettle);
  auto taken = e.screenshot(session, std::nullopt, target, now);
  if (!taken.ok()) return std::nullopt;
  return std::move(*taken);
}

namespace {

using engine::failure;
using engine::is_click;
using engine::kCropSide;
using engine::kTypePiece;
using engine::pieces;

// The modifier names of a pointer action's "text" (already validated); none when absent.
std::vector<std::string> modifiers_of(const std::optional<std::string>& text) {
  if (!text) return {};
  auto parsed = keys::parse_modifiers(*text);
  return parsed.ok() ? engine::modifier_names(*parsed) : std::vector<std::string>{};
}

// The cue shown before acting at the points.
Cue cue_of(const Action& action, const std::vector<Point>& points) {
  const Point& first = points.front();
  if (is_click(action) || action.is<Action::LeftMouseDown>()) return Cue::press(first.x, first.y);
  if (action.is<Action::LeftClickDrag>() && points.size() > 1)
    return Cue::path(first.x, first.y, points[1].x, points[1].y);
  return Cue::point(first.x, first.y);
}

// Clicks with a coordinate and without modifiers can be done through accessibility.
bool background_clickable(const Action& action) {
  auto plain = [](const auto* a) { return a && a->coordinate && !a->text; };
  return plain(action.as<Action::LeftClick>()) || plain(action.as<Action::RightClick>()) ||
         plain(action.as<Action::DoubleClick>());
}

bool is_typing(const Action& action) {
  return action.is<Action::Type>() || action.is<Action::Key>() || action.is<Action::HoldKey>();
}

}  // namespace

void Engine::note_target(const std::string& session, std::int64_t pid, Point point, Instant now) {
  std::optional<Element> element = os->element_at(pid, point.x, point.y);
  if (!element) return;
  const Point at = element->fraction(point);
  const std::optional<std::string> hash = os->crop_hash(engine::crop_square(point), include(session, now));

  json::Value record = json::Value::object();
  record["element"] = element->serialize();
  record["at"] = json::Value::array({at.x, at.y});
  if (hash) {
    json::Value crop = json::Value::object();
    crop["hash"] = *hash;
    crop["size"] = kCropSide;
    record["crop"] = std::move(crop);
  } else {
    record["crop"] = nullptr;
  }
  extras["target"] = std::move(record);
}

namespace {

// The events of one foreground action, posted after the checks; the reply text, or the failure
// that ended the events where they stood.
class Foreground {
 public:
  Foreground(Engine& engine, const std::string& session, const Action& action, const std::vector<Point>& points,
             const AppInfo& acted)
      : e_(engine), session_(session), action_(action), points_(points), acted_(acted) {}

  Result<std::string, ActFailure> run() {
    if (is_click(action_)) return click();
    if (const auto* a = action_.as<Action::LeftClickDrag>()) return drag(modifiers_of(a->text));
    if (action_.is<Action::MouseMove>()) {
      VELK_TRY(e_.post(engine::Input::move(at().x, at().y, false)));
      return std::string("Moved the pointer.");
    }
    if (action_.is<Action::LeftMouseDown>()) {
      hold_left();
      VELK_TRY(e_.post(engine::Input::press(at().x, at().y, Button::Left, true, 1, {})));
      return std::string("Pressed the left button.");
    }
    if (action_.is<Action::LeftMouseUp>()) {
      VELK_TRY(e_.post(engine::Input::press(at().x, at().y, Button::Left, false, 1, {})));
      let_go_left();
      return std::string("Released the left button.");
    }
    if (const auto* a = action_.as<Action::Scroll>()) return scroll(*a);
    if (const auto* a = action_.as<Action::Type>()) return type(*a);
    if (const auto* a = action_.as<Action::Key>()) return key(*a);
    if (const auto* a = action_.as<Action::HoldKey>()) return hold_key(*a);
    return err(failure("not an input action", "invalid"));
  }

 private:
  const Point& at() const { return points_.front(); }

  void hold_left() {
    e_.held.press_button(Button::Left);
    e_.os->save_journal(e_.held);
  }
  void let_go_left() {
    e_.held.release_button(Button::Left);
    e_.os->save_journal(e_.held);
  }

  // A move, then each press of the click: the left button counts its clicks (1, 2, 3), the
  // others press once.
  Result<std::string, ActFailure> click() {
    auto read = action_.click();
    if (!read.ok()) return err(failure(read.error().text(), "invalid"));
    if (!*read) return err(failure("not a click", "invalid"));
    const Click& c = **read;
    const std::vector<std::string> modifiers = engine::modifier_names(c.modifiers);
    VELK_TRY(e_.post(engine::Input::move(at().x, at().y, false)));
    const std::uint32_t presses = c.button == Button::Left ? c.count : 1;
    for (std::uint32_t i = 1; i <= presses; ++i)
      VELK_TRY(e_.press_button(c.button, static_cast<std::uint8_t>(i), modifiers, at()));
    return "Clicked in " + acted_.name + ".";
  }

  // Press at the start, ten dragged moves (the k-th at start + delta × k/10, each coordinate one
  // fused multiply-add), release at the end.
  Result<std::string, ActFailure> drag(const std::vector<std::string>& modifiers) {
    const Point s = points_.at(0);
    const Point end = points_.at(1);
    const double dx = end.x - s.x;
    const double dy = end.y - s.y;
    VELK_TRY(e_.post(engine::Input::move(s.x, s.y, false)));
    hold_left();
    VELK_TRY(e_.post(engine::Input::press(s.x, s.y, Button::Left, true, 1, modifiers)));
    for (int k = 1; k <= 9; ++k) {
      const double f = k / 10.0;
      VELK_TRY(e_.post(engine::Input::move(std::fma(dx, f, s.x), std::fma(dy, f, s.y), true)));
    }
    VELK_TRY(e_.post(engine::Input::move(s.x + dx, s.y + dy, true)));
    VELK_TRY(e_.post(engine::Input::press(end.x, end.y, Button::Left, false, 1, modifiers)));
    let_go_left();
    return std::string("Dragged.");
  }

  Result<std::string, ActFailure> scroll(const Action::Scroll& a) {
    const auto n = static_cast<std::int32_t>(a.scroll_amount);
    std::int32_t dx = 0, dy = 0;
    switch (a.scroll_direction) {
      case Direction::Up: dy = n; break;
      case Direction::Down: dy = -n; break;
      case Direction::Left: dx = n; break;
      case Direction::Right: dx = -n; break;
    }
    VELK_TRY(e_.post(engine::Input::scroll(at().x, at().y, dx, dy, modifiers_of(a.text))));
    return std::string("Scrolled.");
  }

  // The text in pieces; before every piece but the first the typing app must still be in front,
  // still allowed, and no secret field focused. Each recheck is judged at its own instant, so a
  // grant that lapses while a long text is typed stops it.
  Result<std::string, ActFailure> type(const Action::Type& a) {
    const std::vector<std::string_view> parts = pieces(a.text, kTypePiece);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) VELK_TRY(e_.recheck(session_, action_, acted_, e_.os->monotonic()));
      VELK_TRY(e_.post(engine::Input::typed(acted_.pid, std::string(parts[i]))));
    }
    return "Typed " + std::to_string(text::count_code_points(a.text)) + " characters into " + acted_.name + ".";
  }

  // The chords in rounds, each chord after a recheck. The count in the text is the chords of one
  // round.
  Result<std::string, ActFailure> key(const Action::Key& a) {
    auto chords = action_.chords();
    if (!chords.ok()) return err(failure(chords.error().text(), "invalid"));
    const std::uint32_t rounds = a.repeat.value_or(1);
    for (std::uint32_t round = 0; round < rounds; ++round)
      for (const Chord& chord : *chords) {
        VELK_TRY(e_.recheck(session_, action_, acted_, e_.os->monotonic()));
        VELK_TRY(e_.press_chord(acted_.pid, chord, std::nullopt));
      }
    return "Pressed " + std::to_string(chords->size()) + " in " + acted_.name + ".";
  }

  Result<std::string, ActFailure> hold_key(const Action::HoldKey& a) {
    auto chords = action_.chords();
    if (!chords.ok()) return err(failure(chords.error().text(), "invalid"));
    if (chords->empty()) return err(failure("no key given", "invalid"));
    VELK_TRY(e_.press_chord(acted_.pid, chords->front(), std::chrono::duration<double>(a.duration)));
    return "Held the key for " + text::number(a.duration) + " s.";
  }

  Engine& e_;
  const std::string& session_;
  const Action& action_;
  const std::vector<Point>& points_;
  const AppInfo& acted_;
};

}  // namespace

ActResult Engine::input(const std::string& session, const Action& action, const Target& target, Instant now) {
  if (in_background(session)) {
    if (background_clickable(action)) return background_click(session, action, target, now);
    if (is_typing(action)) return background_keys(session, action, target, now);
    return engine::needs_screen();
  }

  // Where the action acts, which app owns each point, and whether the session may act there.
  const Touches touches = action.touches();
  std::vector<Point> points;
  points.reserve(touches.points.size());
  for (const Touch& touch : touches.points) {
    auto p = point(session, touch);
    if (!p.ok()) return std::move(p).error();
    points.push_back(*p);
  }
  std::optional<std::vector<AppInfo>> apps = owners(points);
  if (!apps) return failure("Nothing computer use can identify is at that point.", "denied");
  std::optional<AppInfo> front;
  if (touches.typing) front = os->frontmost();
  if (auto judged = judge(session, action, *apps, front, now); !judged.ok()) return std::move(judged).error();
  if (touches.typing && os->secure_input()) return engine::secret_focused();

  // The app acted on: the owner of the first point, else the app in front (which the judgement
  // required for typing).
  std::optional<AppInfo> acted = !apps->empty() ? std::optional<AppInfo>(apps->front()) : front;
  if (!acted) return failure("Nothing computer use can identify is at that point.", "denied");

  if (!points.empty()) {
    os->cue(cue_of(action, points));
    note_target(session, apps->front().pid, points.front(), now);
  }

  auto text = Foreground(*this, session, action, points, *acted).run();
  if (!text.ok()) return std::move(text).error();

  std::optional<Shot> shot = engine::settle(*this, session, target, now);
  return ActDone{std::move(*text), std::move(acted), std::move(shot)};
}
