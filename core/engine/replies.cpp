// The common shapes of the engine's replies and its small text helpers.
#include "core/engine/engine.h"

#include <array>
#include <string>
#include <utility>

#include "core/base/read.h"

namespace engine {

json::Value refusal(std::string_view kind, std::int64_t id, std::string_view code,
                    std::string_view message) {
  json::Value line = json::Value::object();
  line["kind"] = std::string(kind);
  line["id"] = id;
  line["ok"] = false;
  line["code"] = std::string(code);
  line["message"] = std::string(message);
  return line;
}

json::Value no_randomness(std::string_view kind, std::int64_t id) {
  return refusal(kind, id, "unavailable", "The system's randomness isn't available.");
}

json::Value no_hashing(std::string_view kind, std::int64_t id) {
  return refusal(kind, id, "unavailable", "The system's hashing isn't available.");
}

ActFailure failure(std::string message, std::string code) {
  return ActFailure{std::move(message), std::move(code), std::nullopt};
}

ActFailure secret_focused() { return failure("A password or other secret field has focus.", "secure-input"); }

std::string text_member(const json::Value& message, std::string_view key) {
  const std::string* s = json::string_member(message, key);
  return s ? *s : std::string();
}

ActFailure needs_screen() {
  return {"This action needs the screen: in background mode only clicks on controls, focusing text "
          "and keys work. Ask for the screen (request_screen) or do it another way.",
          "needs-screen", std::nullopt};
}

std::vector<std::string> modifier_names(const Modifiers& m) {
  std::vector<std::string> names;
  if (m.shift) names.emplace_back("shift");
  if (m.control) names.emplace_back("control");
  if (m.option) names.emplace_back("option");
  if (m.command) names.emplace_back("command");
  if (m.function) names.emplace_back("function");
  return names;
}

namespace {

void append_padded(std::string& out, std::uint64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

// Civil date from days since 1970 (proleptic Gregorian, eras of 400 years from 0000-03-01), all in
// unsigned 64-bit arithmetic so that every input has a text.
std::string iso_time(std::uint64_t ms) {
  const std::uint64_t days = ms / 86'400'000;
  const std::uint64_t rest = ms % 86'400'000;
  const std::uint64_t z = days + 719'468;
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;
  const std::uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
  const std::uint64_t minutes = rest / 60'000;

  std::string out;
  out.reserve(24);
  append_padded(out, year, 4);
  out += '-';
  append_padded(out, month, 2);
  out += '-';
  append_padded(out, day, 2);
  out += 'T';
  append_padded(out, minutes / 60, 2);
  out += ':';
  append_padded(out, minutes % 60, 2);
  out += ':';
  append_padded(out, (rest / 1'000) % 60, 2);
  out += '.';
  append_padded(out, rest % 1'000, 3);
  out += 'Z';
  return out;
}

}  // namespace engine
