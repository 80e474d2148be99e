// Which session holds the computer, the journal of keys and buttons the helper holds down, and
// why control ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/model/button.h"

struct Holder {
  std::string session;
  std::string title;  // shown to other sessions
  std::string turn;   // the turn of the holder's latest action
  std::chrono::steady_clock::time_point last;  // when the holder last took or refreshed the lease
};

// Another session holds the computer.
struct Busy {
  std::string title;

  std::string text() const;
};

// What a successful acquisition did.
struct Acquired {
  bool newly_taken = false;   // the session did not hold a live lease before
  bool turn_changed = false;  // newly taken, or the turn differs from the previous one

  bool operator==(const Acquired&) const = default;
};

class Lease {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kIdle{120};

  // Takes or refreshes the lease. A holder that acted within 120 s keeps it against others (Busy);
  // an older holder is dropped. Refreshing keeps the title and takes the new turn.
  Result<Acquired, Busy> acquire(std::string_view session, std::string_view title, std::string_view turn,
                                 Instant now);

  // A holder that has not acted for 120 s or more.
  bool idle(Instant now) const;

  std::optional<Holder> holder;  // none: nobody holds the computer
};

// Everything that was held, each list ascending.
struct Drained {
  std::vector<Button> buttons;
  std::vector<std::uint16_t> keys;

  bool operator==(const Drained&) const = default;
};

// The journal of keys and mouse buttons the helper holds down, stored as "held.json".
struct Held {
  std::set<std::uint16_t> keys;
  std::set<Button> buttons;

  void press_key(std::uint16_t code) { keys.insert(code); }
  void release_key(std::uint16_t code) { keys.erase(code); }
  void press_button(Button b) { buttons.insert(b); }
  void release_button(Button b) { buttons.erase(b); }
  bool empty() const { return keys.empty() && buttons.empty(); }

  // Takes everything out: buttons left, right, middle, then keys ascending.
  Drained drain();

  // Compact JSON, "keys" then "buttons", each ascending: {"keys":[56],"buttons":["left"]}.
  // None when the text could not be made; the journal stored before then stays.
  std::optional<std::string> serialize() const;
  // Reads the bytes of "held.json"; any fault fails the whole journal with the reader's message.
  static Result<Held, std::string> parse(std::string_view bytes);

  bool operator==(const Held&) const = default;
};

// Why control ended: the "by" of "computer.stopped".
enum class StopReason : std::uint8_t { Escape, Shortcut, Button, SessionEnded, Idle, TurnedOff, ShellGone };

inline constexpr std::string_view kStopReasonNames[] = {"escape", "shortcut",   "button",    "session-ended",
                                                        "idle",   "turned-off", "shell-gone"};

constexpr std::string_view stop_reason_name(StopReason r) { return kStopReasonNames[static_cast<std::size_t>(r)]; }
