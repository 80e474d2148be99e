// The shell's settings: reading "computer.hello", applying it, and the availability line.
#include <array>
#include <string>
#include <exception>
#include <utility>

#include "core/base/read.h"
#include "core/base/text.h"
#include "core/engine/engine.h"

namespace {

// The member of `Strings` that holds each text of `engine::kStringKeys`, in the same order.
std::array<std::string Strings::*, 31> string_slots() {
  return {&Strings::indicator,       &Strings::stop,           &Strings::clipboard,
          &Strings::done,            &Strings::panel_title,    &Strings::heading,
          &Strings::reason_label,    &Strings::allow,          &Strings::deny,
          &Strings::not_allowed,     &Strings::residual,       &Strings::tier_view,
          &Strings::tier_click,      &Strings::tier_full,      &Strings::warning_shell,
          &Strings::warning_files,   &Strings::pair_heading,   &Strings::pair_scan,
          &Strings::pair_compare,    &Strings::pair_pair,      &Strings::pair_cancel,
          &Strings::screen_heading,  &Strings::background_app, &Strings::background_click,
          &Strings::background_type, &Strings::background_key, &Strings::screen_body,
          &Strings::screen_allow,    &Strings::screen_deny,    &Strings::standing,
          &Strings::standing_allow};
}

}  // namespace

namespace engine {

json::Read<Strings> read_strings(const json::Node& n) {
  static const std::array<json::Field, 31> fields = [] {
    std::array<json::Field, 31> f{};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = {engine::kStringKeys[i], true};
    return f;
  }();
  const auto slots = string_slots();
  Strings s;
  auto r = json::read_record(n, "struct Strings", fields,
                             [&](std::size_t f, const json::Node& v) -> json::Read<void> {
                               auto text = json::read_string(v);
                               if (!text.ok()) return err(std::move(text).error());
                               s.*slots[f] = std::move(*text);
                               return {};
                             });
  if (!r.ok()) return err(std::move(r).error());
  return s;
}

json::Read<Hello> read_hello(const json::Node& n) {
  static constexpr std::array<json::Field, 7> fields = {{{"product", true},
                                                         {"enabled", true},
                                                         {"hideOthers", true},
                                                         {"background", false},
                                                         {"denied", false},
                                                         {"strings", true},
                                                         {"language", true}}};
  if (n.kind != json::Kind::Object) return err(json::invalid_type(n, "struct Hello"));
  Hello h;
  auto r = json::read_record(
      n, "struct Hello", fields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
        switch (f) {
          case 0: {
            auto s = json::read_string(v);
            if (!s.ok()) return err(std::move(s).error());
            h.product = std::move(*s);
            return {};
          }
          case 1:
          case 2:
          case 3: {
            auto b = json::read_bool(v);
            if (!b.ok()) return err(std::move(b).error());
            (f == 1 ? h.enabled : f == 2 ? h.hide_others : h.background) = *b;
            return {};
          }
          case 4: {
            auto list = json::read_seq(v, json::read_string);
            if (!list.ok()) return err(std::move(list).error());
            h.denied = std::move(*list);
            return {};
          }
          case 5: {
            auto s = read_strings(v);
            if (!s.ok()) return err(std::move(s).error());
            h.strings = std::move(*s);
            return {};
          }
          default: {
            auto s = json::read_string(v);
            if (!s.ok()) return err(std::move(s).error());
            h.language = std::move(*s);
            return {};
          }
        }
      });
  if (!r.ok()) return err(std::move(r).error());
  return h;
}

Result<Hello, std::string> read_hello(const json::Value& message) {
  return json::read_value(message, [](const json::Node& n) { return read_hello(n); });
}

json::Value unreadable_hello(std::string_view error) {
  json::Value line = json::Value::object();
  line["kind"] = "computer.status";
  line["available"] = false;
  line["reason"] = "The computer-use helper couldn't read the app's settings (" +
                   std::string(text::first_code_points(text::lossy_utf8(error), 300)) +
                   "). Update the app so it and its helper are the same version.";
  return line;
}

}  // namespace engine

Result<Lines, HelloFailure> Engine::hello(Hello hello) try {
  auto compiled = Policy::compiled(own_apps, hello.denied);
  if (!compiled.ok()) {
    HelloFailure failure{std::move(compiled).error(), {}};
    // The settings do not apply, but the person's "off" does: computer use goes off all the same.
    if (!hello.enabled) {
      if (settings) settings->enabled = false;
      failure.lines = turn_off();
    }
    failure.lines.push_back(engine::unreadable_hello(failure.error.text()));
    return err(std::move(failure));
  }
  policy = std::move(*compiled);
  const bool enabled = hello.enabled;
  settings = std::move(hello);

  Lines lines;
  if (!enabled) lines = turn_off();
  lines.push_back(status_line());
  return lines;
} catch (const std::exception&) {
  return Lines{};
}

Lines Engine::turn_off() {
  Lines lines;
  if (auto stopped = stop(StopReason::TurnedOff)) lines.push_back(std::move(*stopped));
  grants = Grants{};
  frames.clear();
  auto waiting = std::exchange(pending, {});
  for (const auto& [token, record] : waiting) {
    os->panel_close(token);
    lines.push_back(engine::refusal("computer.access.response", record.id, "unavailable",
                                    "Computer use was turned off."));
  }
  return lines;
}

json::Value Engine::status_line() const {
  json::Value line = json::Value::object();
  line["kind"] = "computer.status";
  const bool on = enabled();
  line["available"] = on;
  if (!on)
    line["reason"] = "Computer use is turned off in " + (settings ? settings->product : std::string()) +
                     "'s Settings (Computer use).";
  return line;
}
