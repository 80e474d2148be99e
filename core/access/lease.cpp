#include "core/access/lease.h"

#include "core/access/clock.h"
#include "core/base/json.h"
#include "core/base/read.h"

namespace {

using access_clock::Instant;
using access_clock::age;

json::Read<Button> read_button(const json::Node& n) {
  auto index = json::read_enum(n, kButtonNames);
  if (!index.ok()) return err(std::move(index).error());
  return static_cast<Button>(*index);
}

json::Read<Held> read_held(const json::Node& n) {
  static const json::Field fields[] = {{"keys"}, {"buttons"}};
  Held out;
  auto r = json::read_record(n, "struct Held", fields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    if (f == 0) {
      auto keys = json::read_seq(v, json::read_u16);
      if (!keys.ok()) return err(std::move(keys).error());
      out.keys.insert(keys->begin(), keys->end());
    } else {
      auto buttons = json::read_seq(v, read_button);
      if (!buttons.ok()) return err(std::move(buttons).error());
      out.buttons.insert(buttons->begin(), buttons->end());
    }
    return {};
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

}  // namespace

std::string Busy::text() const {
  return "another session (\u201c" + title + "\u201d) is using the computer; try again when it's done";
}

Result<Acquired, Busy> Lease::acquire(std::string_view session, std::string_view title, std::string_view turn,
                                      Instant now) {
  if (holder) {
    if (age(holder->last, now) < kIdle) {
      if (holder->session != session) return err(Busy{holder->title});
      bool changed = holder->turn != turn;
      holder->turn = std::string(turn);
      holder->last = now;
      return Acquired{false, changed};
    }
    holder.reset();
  }
  holder = Holder{std::string(session), std::string(title), std::string(turn), now};
  return Acquired{true, true};
}

bool Lease::idle(Instant now) const { return holder && age(holder->last, now) >= kIdle; }

Drained Held::drain() {
  Drained out{{buttons.begin(), buttons.end()}, {keys.begin(), keys.end()}};
  buttons.clear();
  keys.clear();
  return out;
}

std::optional<std::string> Held::serialize() const {
  json::Ordered out = json::Ordered::object();
  out["keys"] = json::Ordered::array();
  for (std::uint16_t k : keys) out["keys"].push_back(k);
  out["buttons"] = json::Ordered::array();
  for (Button b : buttons) out["buttons"].push_back(button_name(b));
  return json::write(out);
}

Result<Held, std::string> Held::parse(std::string_view bytes) { return json::read_text(bytes, read_held); }
