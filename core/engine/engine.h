// The session engine: every shell message, person's answer and periodic upkeep goes through one
// `Engine`, which decides what a session may do, carries it out through the platform interface
// `Os` and returns the lines to send. The host keeps the one engine behind a mutex and calls it
// with a monotonic `now` read after taking the mutex; no engine call lets an exception escape.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/access/grants.h"
#include "core/access/lease.h"
#include "core/access/phone.h"
#include "core/access/policy.h"
#include "core/access/standing.h"
#include "core/access/tier.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/result.h"
#include "core/engine/os.h"
#include "core/model/action.h"
#include "core/model/element.h"
#include "core/model/frame.h"
#include "core/model/keys.h"

using Instant = std::chrono::steady_clock::time_point;

// ---- The shell's settings ("computer.hello") ----

namespace engine {
// The members of a hello's "strings", in their declared order.
inline constexpr std::array<std::string_view, 31> kStringKeys = {
    "indicator",     "stop",          "clipboard",       "done",           "panelTitle",
    "heading",       "reasonLabel",   "allow",           "deny",           "notAllowed",
    "residual",      "tierView",      "tierClick",       "tierFull",       "warningShell",
    "warningFiles",  "pairHeading",   "pairScan",        "pairCompare",    "pairPair",
    "pairCancel",    "screenHeading", "backgroundApp",   "backgroundClick", "backgroundType",
    "backgroundKey", "screenBody",    "screenAllow",     "screenDeny",     "standing",
    "standingAllow"};
}  // namespace engine

// The texts of the helper's windows, in the order the shell sends them.
struct Strings {
  std::string indicator;         // "{app}": the app acted on, or the completed background text
  std::string stop;              // the indicator's Stop button
  std::string clipboard;         // access panel: the clipboard check box
  std::string done;              // indicator text when control ends
  std::string panel_title;       // access and pairing panels
  std::string heading;           // access panel; "{session}"
  std::string reason_label;
  std::string allow;
  std::string deny;
  std::string not_allowed;
  std::string residual;
  std::string tier_view;
  std::string tier_click;
  std::string tier_full;
  std::string warning_shell;
  std::string warning_files;
  std::string pair_heading;
  std::string pair_scan;
  std::string pair_compare;
  std::string pair_pair;
  std::string pair_cancel;
  std::string screen_heading;    // "{session}"
  std::string background_app;    // "{app}" and "{action}"
  std::string background_click;
  std::string background_type;
  std::string background_key;
  std::string screen_body;
  std::string screen_allow;
  std::string screen_deny;
  std::string standing;          // "{span}", filled in by the panel
  std::string standing_allow;

  bool operator==(const Strings&) const = default;
};

// The shell's settings, as the last applied "computer.hello" gave them.
struct Hello {
  std::string product;
  bool enabled = false;
  bool hide_others = false;
  bool background = false;
  std::vector<std::string> denied;  // the person's Denied apps list
  Strings strings;
  std::string language;

  bool operator==(const Hello&) const = default;
};

// A hello whose Denied list does not compile. `lines` are the complete lines to send: when the
// hello turned computer use off, what turning it off produced, then the unreadable-settings status.
struct HelloFailure {
  PolicyError error;
  std::vector<json::Value> lines;
};

// ---- Access requests, screen consent and pairing ----

// A scheduled run's request for standing access, carried in "computer.access".
struct StandingAsk {
  std::optional<std::uint64_t> expires;  // unix ms; none: no end of its own
  std::string schedule;
  std::string skill;
  std::string path;
  std::string account;
  std::uint64_t days = 1;  // the grant's life in whole days, rounded up, 1 to 30

  // The message's "standing" member read with `now_ms` as now; none when it does not read.
  static std::optional<StandingAsk> parse(const json::Value& message, std::uint64_t now_ms);

  bool operator==(const StandingAsk&) const = default;
};

namespace engine {

// The engine's record of a waiting access request, under its panel token.
struct Pending {
  std::optional<StandingAsk> standing;
  std::vector<json::Value> denied;  // {"bundleId", "name", "code", "reason"}, decided on arrival
  Instant asked{};
  std::int64_t id = 0;
  std::uint64_t issued = 0;  // unix ms
};

}  // namespace engine

// The phone pairing in progress.
struct Pairing {
  std::string id;
  std::string secret;
  std::optional<PinnedPhone> offer;
  Instant started{};
};

// An open screen-consent request, under its panel token.
struct ScreenAsk {
  std::string session;
  std::int64_t id = 0;
  Instant asked{};
};

// ---- Replies ----

using Lines = std::vector<json::Value>;

// An access panel was opened: only `line` ("computer.access.shown") is sent now.
struct Waiting {
  std::string token;
  json::Value line;
  std::int64_t id = 0;
};

using Reply = std::variant<Lines, Waiting>;

// ---- Results of one action ----

struct ActDone {
  std::string text;
  std::optional<AppInfo> app;  // the app acted on
  std::optional<Shot> shot;    // a screenshot to attach
};

struct ActFailure {
  std::string message;
  std::string code;            // a refusal code: "invalid", "denied", "stopped", ...
  std::optional<AppInfo> app;  // the app not approved for the session ("not-approved")

  bool operator==(const ActFailure&) const = default;
};

using ActResult = std::variant<ActDone, ActFailure>;
// One step of an action: nothing, or the failure that ends the action.
using Step = Result<void, ActFailure>;

// What a background action announces on the indicator.
enum class BackgroundAction : std::uint8_t { Click, Type, Key };

// A pixel of a screenshot.
struct Pixel {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const Pixel&) const = default;
};

class Engine {
 public:
  // Builds the engine with a policy of the own app ids. A journal left by an earlier run is let go
  // of; the stored journal is rewritten empty in every case.
  static Result<Engine, PolicyError> create(std::unique_ptr<Os> os, std::vector<std::string> own_apps,
                                            std::optional<Held> journal);

  // ---- Entries the host calls, each under the engine mutex ----

  // One shell line other than "computer.hello".
  Reply line(const json::Value& message, Instant now);
  // Applies the shell's settings.
  Result<Lines, HelloFailure> hello(Hello hello);
  // The person's (or the phone's) answer to a waiting access request; nothing for an unknown token.
  std::optional<json::Value> answer(const std::string& token, GrantSource source, std::vector<AppAnswer> answers,
                                    bool clipboard, Instant now);
  // The screen-consent panel's answer.
  Lines screen_answer(const std::string& token, bool allow, Instant now);
  // The pairing panel's answer.
  Lines pair_answer(const std::string& pairing_id, bool match, Instant now);
  // Ends the lease holder's control; nothing at all without a holder.
  std::optional<json::Value> stop(StopReason reason);
  // Every 5 s: old nonces, an old pairing, unanswered requests, an idle lease.
  Lines tick(Instant now);
  // The person clicked the indicator: brings the holder's last background target to the front.
  void indicator_front();

  // ---- State questions ----

  // Computer use is on: settings applied and enabled.
  bool enabled() const;
  // The session works beside the person: settings say background and it was not given the screen.
  bool in_background(std::string_view session) const;

  // ---- Fields, in declaration order ----

  std::unique_ptr<Os> os;
  Policy policy;
  std::vector<std::string> own_apps;  // always denied; always kept visible
  Grants grants;
  Lease lease;
  Held held;
  std::map<std::string, Frame, std::less<>> frames;      // session -> last screenshot
  std::map<std::string, AppInfo, std::less<>> targets;   // session -> last background click's app
  std::set<std::string, std::less<>> screen_allowed;     // sessions given the screen
  std::map<std::string, ScreenAsk, std::less<>> screen_asks;  // panel token -> open request
  std::vector<HiddenApp> hidden;                         // apps the helper hid, in order
  std::optional<Hello> settings;
  std::map<std::string, engine::Pending, std::less<>> pending;  // panel token -> waiting request
  std::map<std::string, Instant, std::less<>> nonces;    // phone approvals seen
  std::optional<Pairing> pairing;
  std::map<std::string, json::Value, std::less<>> extras;  // members the next action reply carries

  // ---- Message handlers of `line` ----

  // "computer.act": admission, then the action; the reply line (after a lapsed holder's
  // "computer.stopped" when admission found one).
  Lines act(const json::Value& message, std::int64_t id, Instant now);
  // The Screen Recording refusal, or for an input action the Accessibility refusal, or nothing.
  std::optional<json::Value> permission_refusal(std::int64_t id, bool input);
  std::optional<json::Value> session_ended(const json::Value& message);
  json::Value permissions(std::int64_t id);
  json::Value permissions_request(const json::Value& message, std::int64_t id);
  Reply access(const json::Value& message, std::int64_t id, Instant now);
  void cancel(std::int64_t id);
  json::Value phone_answer(const json::Value& message, Instant now);
  std::optional<json::Value> screen(const json::Value& message, std::int64_t id, Instant now);
  json::Value pair_start(const json::Value& message, std::int64_t id, Instant now);
  void pair_offer(const json::Value& message, Instant now);
  json::Value pair_state(std::int64_t id);
  json::Value pair_forget(std::int64_t id);
  json::Value standing_use(const json::Value& message, std::int64_t id, Instant now);
  json::Value standing_list(std::int64_t id);
  json::Value standing_revoke(const json::Value& message, std::int64_t id);

  // ---- Pieces of the flows ----

  // The access panel's payload.
  json::Value panel_request(const std::string& token, const std::string& title, const std::string& reason,
                            const std::vector<Requested>& apps, bool clipboard) const;
  // {"bundleId", "name", "tier"}, the name from `Os::resolve` or the id itself.
  json::Value app_entry(const AppTier& app);
  // One entry of "computer.standing.list.response".
  json::Value standing_entry(const Standing& grant);
  // Stores the empty list of standing grants; whether the store took it.
  bool drop_standing();
  void take_screen(const std::string& session, Instant now);
  // A session newly took the lease.
  void take_control(const std::string& session, Instant now);
  // Hides the other apps, keeping the session's granted apps and the own apps; the hidden apps
  // replace `hidden`.
  void hide_others(const std::string& session, Instant now);
  // The indicator with the shell's text, "{app}" replaced by the app (by nothing without one).
  void announce(std::optional<std::string_view> app);
  void announce_background(std::string_view app, BackgroundAction which);
  // Turns computer use off: stops the holder, drops grants, frames and waiting requests.
  Lines turn_off();
  // The availability line of the settings in force.
  json::Value status_line() const;
  // Drops nonces 600 s old.
  void expire(Instant now);
  // Refuses and drops access requests 300 s old.
  Lines expire_requests(Instant now);

  // ---- Actions ----

  // Executes one admitted action.
  ActResult run(const std::string& session, const Action& action, const Target& target, Instant now);
  // Captures a display for the session and makes it the session's frame.
  Result<Shot, std::string> screenshot(const std::string& session, std::optional<std::uint32_t> display,
                                       const Target& target, Instant now);
  // The bundle ids a capture or crop hash may show: the session's live grants the policy allows.
  std::vector<std::string> include(std::string_view session, Instant now) const;
  // The bundle ids kept visible when other apps are hidden: `include`, then the own apps.
  std::vector<std::string> keep_list(std::string_view session, Instant now) const;
  // The app record of the same running app, fresh from `Os::app_of`; none when its pid now
  // belongs to another app (bundle ids compared ignoring ASCII case, both absent equal).
  std::optional<AppInfo> confirmed(const AppInfo& app);

  ActResult zoom(const std::string& session, const Action::Zoom& action, const Target& target, Instant now);
  ActResult cursor_position(const std::string& session);
  ActResult wait(const std::string& session, const Action::Wait& action, const Target& target, Instant now);
  ActResult read_ui(const std::string& session, const Action::ReadUi& action, Instant now);
  ActResult match(const std::string& session, const Action::Match& action, Instant now);

  // The thirteen input actions, in the foreground or in background mode.
  ActResult input(const std::string& session, const Action& action, const Target& target, Instant now);
  ActResult background_click(const std::string& session, const Action& action, const Target& target, Instant now);
  ActResult background_keys(const std::string& session, const Action& action, const Target& target, Instant now);
  // Records the "target" extra for the element at the point; nothing when none is there.
  void note_target(const std::string& session, std::int64_t pid, Point point, Instant now);
  Step press_chord(std::int64_t pid, const Chord& chord, std::optional<std::chrono::duration<double>> hold);
  Step press_button(Button button, std::uint8_t count, const std::vector<std::string>& modifiers, Point point);

  // ---- Action steps ----

  // The screen point of a touch.
  Result<Point, ActFailure> point(std::string_view session, const Touch& touch);
  // The app owning each point, in order; none as soon as a point has no owner.
  std::optional<std::vector<AppInfo>> owners(const std::vector<Point>& points);
  // The action against the policy and the session's grants.
  Step judge(std::string_view session, const Action& action, const std::vector<AppInfo>& owners,
             const std::optional<AppInfo>& frontmost, Instant now) const;
  // Before further typing: the app still in front, still allowed, no secret field.
  Step recheck(std::string_view session, const Action& action, const AppInfo& target, Instant now);
  // One input event, unless the person took back control.
  Step post(const engine::Input& input);
  // The reply to read_clipboard and write_clipboard.
  json::Value clipboard(std::int64_t id, std::string_view session, const Action& action, Instant now);
};

namespace engine {

// {"kind", "id", "ok": false, "code", "message"}.
json::Value refusal(std::string_view kind, std::int64_t id, std::string_view code, std::string_view message);
// The refusal of a request that needs a fresh token when the system's random source gave none.
json::Value no_randomness(std::string_view kind, std::int64_t id);
// The refusal of a request that needs a digest when the system's library could make none.
json::Value no_hashing(std::string_view kind, std::int64_t id);
// A failed step that names no app.
ActFailure failure(std::string message, std::string code);
// The refusal of an input action background mode cannot do.
ActFailure needs_screen();
// The refusal of typing while a password or other secret field has focus.
ActFailure secret_focused();
// A string member's text; empty when it is missing or not a string.
std::string text_member(const json::Value& message, std::string_view key);
// "shift", "control", "option", "command", "function", for the flags set, in that order.
std::vector<std::string> modifier_names(const Modifiers& modifiers);
// YYYY-MM-DDTHH:MM:SS.mmmZ in UTC.
std::string iso_time(std::uint64_t ms);
// The "computer.status" line of a hello that could not be read or applied.
json::Value unreadable_hello(std::string_view error);
// The "id" of a shell message: an integer that fits a signed 64-bit value, else 0.
std::int64_t request_id(const json::Value& message);
// The five clicks.
bool is_click(const Action& action);
// The 13 actions that post input.
bool is_input(const Action& action);
// The side, in screen points, of the square centred on a point whose look is remembered.
inline constexpr double kCropSide = 96;
// That square around `centre`.
Rect crop_square(Point centre);
// Bundle ids equal ignoring ASCII case; two absent ids are equal.
bool same_bundle(const std::optional<std::string>& a, const std::optional<std::string>& b);
// {"bundleId": id or null, "name"}: an app as replies show it.
json::Value app_json(const AppInfo& app);
// The pixel of a screen point in a frame, when the point lies inside it.
std::optional<Pixel> pixel(const Frame& frame, Point point);

// The readers of the shell's settings, with the reader's exact failure texts.
json::Read<Strings> read_strings(const json::Node& node);
json::Read<Hello> read_hello(const json::Node& node);
Result<Hello, std::string> read_hello(const json::Value& message);
// The readers of the platform's records and the shell's permission names.
json::Read<AppInfo> read_app_info(const json::Node& node);
json::Read<Display> read_display(const json::Node& node);
json::Read<std::vector<Display>> read_displays(const json::Node& node);
json::Read<Permission> read_permission(const json::Node& node);
json::Read<PermissionAsk> read_permission_ask(const json::Node& node);

// "computer.access.shown".
json::Value shown_line(std::int64_t id, const std::string& token, const std::vector<Requested>& apps,
                       const Pending& record, bool clipboard, const std::optional<PinnedPhone>& phone);
// One app of the access panel: warnings as the hello's texts.
json::Value panel_app(const Requested& app, const Strings& strings);
// The tokens of the waiting requests registered with an id.
std::vector<std::string> tokens_of(const std::map<std::string, Pending, std::less<>>& pending, std::int64_t id);
// The requested bundle ids, ASCII-lowercased, in order.
std::vector<std::string> lowered_ids(const std::vector<Requested>& apps);

}  // namespace engine
