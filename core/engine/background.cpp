// Background mode: a session works beside the person without taking the pointer. It clicks
// controls of a granted app's window through accessibility, and types or presses keys into the
// app it last clicked, posting the keystrokes to that app's process whether or not it is in front.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/engine/settle.h"

namespace {

using engine::failure;
using engine::secret_focused;

// The accessibility click of a click action, and its coordinate.
struct AxClick {
  AxClickKind kind = AxClickKind::Click;
  Point at;
};

std::optional<AxClick> ax_click_of(const Action& action) {
  if (const auto* a = action.as<Action::LeftClick>(); a && a->coordinate) return AxClick{AxClickKind::Click, *a->coordinate};
  if (const auto* a = action.as<Action::RightClick>(); a && a->coordinate) return AxClick{AxClickKind::Right, *a->coordinate};
  if (const auto* a = action.as<Action::DoubleClick>(); a && a->coordinate)
    return AxClick{AxClickKind::Double, *a->coordinate};
  return std::nullopt;
}

}  // namespace

ActResult Engine::background_click(const std::string& session, const Action& action, const Target& target,
                                   Instant now) {
  const std::optional<AxClick> click = ax_click_of(action);
  if (!click) return engine::needs_screen();

  const std::vector<std::string> allowed = include(session, now);
  auto at = point(session, Touch::At{click->at.x, click->at.y});
  if (!at.ok()) return std::move(at).error();
  const Point p = *at;

  // The topmost window under the point among the allowed apps' windows, looking past others.
  std::optional<AppInfo> app = os->granted_window_at(p.x, p.y, allowed);
  if (!app) return failure("No allowed app's window is at that point.", "not-approved");
  if (auto judged = judge(session, action, {*app}, std::nullopt, now); !judged.ok())
    return std::move(judged).error();

  os->cue(Cue::press(p.x, p.y));
  note_target(session, app->pid, p, now);

  std::string text;
  switch (os->ax_click(app->pid, click->kind, p.x, p.y)) {
    case AxClickResult::Pressed: text = "Clicked in " + app->name + " (in the background)."; break;
    case AxClickResult::Focused: text = "Focused the text in " + app->name + " (in the background)."; break;
    case AxClickResult::Menu: text = "Opened the menu in " + app->name + " (in the background)."; break;
    case AxClickResult::Secure: return failure("That's a password or other secret field.", "secure-input");
    case AxClickResult::Unsupported:
    default: return engine::needs_screen();
  }

  // Typing and keys go to this app from now on.
  targets.insert_or_assign(session, *app);
  announce_background(app->name, BackgroundAction::Click);
  std::optional<Shot> shot = engine::settle(*this, session, target, now);
  return ActDone{std::move(text), std::move(app), std::move(shot)};
}

ActResult Engine::background_keys(const std::string& session, const Action& action, const Target& target,
                                  Instant now) {
  // The app last clicked, when it is still the same running app; else the app in front.
  std::optional<AppInfo> app;
  if (auto remembered = targets.find(session); remembered != targets.end()) app = confirmed(remembered->second);
  if (!app) app = os->frontmost();
  if (!app) return failure("No app to type into: click a field first.", "denied");

  // The typing app is judged in the place of the frontmost app, whether or not it is in front.
  if (auto judged = judge(session, action, {}, app, now); !judged.ok()) return std::move(judged).error();
  if (os->secure_input() || os->ax_focused_secure(app->pid)) return secret_focused();

  std::string text;
  BackgroundAction which = BackgroundAction::Key;
  if (const auto* type = action.as<Action::Type>()) {
    for (std::string_view piece : engine::pieces(type->text, engine::kTypePiece)) {
      if (os->ax_focused_secure(app->pid)) return secret_focused();
      if (auto typed = post(engine::Input::typed(app->pid, std::string(piece))); !typed.ok())
        return std::move(typed).error();
    }
    text = "Typed " + std::to_string(text::count_code_points(type->text)) + " characters into " + app->name +
           " (in the background).";
    which = BackgroundAction::Type;
  } else if (const auto* key = action.as<Action::Key>()) {
    auto chords = action.chords();
    if (!chords.ok()) return failure(chords.error().text(), "invalid");
    const std::uint32_t rounds = key->repeat.value_or(1);
    for (std::uint32_t round = 0; round < rounds; ++round)
      for (const Chord& chord : *chords)
        if (auto pressed = press_chord(app->pid, chord, std::nullopt); !pressed.ok())
          return std::move(pressed).error();
    text = "Pressed " + std::to_string(chords->size()) + " in " + app->name + " (in the background).";
  } else if (const auto* hold = action.as<Action::HoldKey>()) {
    auto chords = action.chords();
    if (!chords.ok()) return failure(chords.error().text(), "invalid");
    if (chords->empty()) return failure("no key given", "invalid");
    if (auto pressed = press_chord(app->pid, chords->front(), std::chrono::duration<double>(hold->duration));
        !pressed.ok())
      return std::move(pressed).error();
    text = "Held the key for " + text::number(hold->duration) + " s (in the background).";
  } else {
    return engine::needs_screen();
  }

  announce_background(app->name, which);
  std::optional<Shot> shot = engine::settle(*this, session, target, now);
  return ActDone{std::move(text), std::move(app), std::move(shot)};
}
