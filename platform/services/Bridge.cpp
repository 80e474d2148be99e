#include "platform/services/Bridge.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "bridge/bridge.h"
#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/services/Apps.h"
#include "platform/services/Background.h"
#include "platform/services/Elements.h"
#include "platform/services/Focus.h"
#include "platform/services/Input.h"
#include "platform/services/Keys.h"
#include "platform/services/Peer.h"
#include "platform/services/Permissions.h"
#include "platform/services/Screen.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/ui/Hotkeys.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Pairing.h"
#include "platform/ui/Panels.h"

namespace platform {

namespace {

// The reply when a reply cannot be written as JSON; sent exactly as it stands.
constexpr std::string_view kEncodingFailure = R"({"ok":false,"error":"encoding"})";

std::atomic<void (*)(const char*)> eventCallback{nullptr};

BridgeError missing(std::string_view key) { return BridgeError::invalid("missing " + std::string(key)); }

// A whole number within the signed 64-bit range.
std::optional<std::int64_t> wholeNumber(const json::Value& v) {
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A number that a double holds exactly.
std::optional<double> exactNumber(const json::Value& v) {
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    double d = static_cast<double>(u);
    if (d >= 18446744073709551616.0 || static_cast<std::uint64_t>(d) != u) return std::nullopt;
    return d;
  }
  if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    double d = static_cast<double>(i);
    if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != i) return std::nullopt;
    return d;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

// The member, unless it is absent or null.
const json::Value* present(const json::Value& request, std::string_view key) {
  const json::Value* v = json::member(request, key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

bool finite(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::number_float: return std::isfinite(v.get<double>());
    case json::Value::value_t::array:
    case json::Value::value_t::object:
      for (const json::Value& item : v)
        if (!finite(item)) return false;
      return true;
    default: return true;
  }
}

// A whole number within the signed 32-bit range.
std::optional<std::int32_t> int32Of(const json::Value& v) {
  std::optional<std::int64_t> n = wholeNumber(v);
  if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

json::Value ok() { return json::Value{{"ok", true}}; }

json::Value okWith(const char* key, json::Value value) {
  return json::Value{{"ok", true}, {key, std::move(value)}};
}

json::Value orNull(std::optional<json::Value> v) { return v ? std::move(*v) : json::Value(); }

}  // namespace

namespace detail {
BridgeError fromException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return BridgeError::failed(e.what());
  } catch (...) {
    return BridgeError::failed("an unknown error");
  }
}
}  // namespace detail

// ---- field ----

Bridged<std::string> field(const json::Value& request, std::string_view key, as::Text) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_string()) return err(missing(key));
  return v->get<std::string>();
}

Bridged<std::int64_t> field(const json::Value& request, std::string_view key, as::Integer) {
  const json::Value* v = present(request, key);
  std::optional<std::int64_t> n = v != nullptr ? wholeNumber(*v) : std::nullopt;
  if (!n) return err(missing(key));
  return *n;
}

Bridged<double> field(const json::Value& request, std::string_view key, as::Number) {
  const json::Value* v = present(request, key);
  std::optional<double> n = v != nullptr ? exactNumber(*v) : std::nullopt;
  if (!n) return err(missing(key));
  return *n;
}

Bridged<bool> field(const json::Value& request, std::string_view key, as::Boolean) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_boolean()) return err(missing(key));
  return v->get<bool>();
}

Bridged<std::vector<std::string>> field(const json::Value& request, std::string_view key, as::Texts) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_array()) return err(missing(key));
  std::vector<std::string> out;
  for (const json::Value& item : *v) {
    if (!item.is_string()) return err(missing(key));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Bridged<std::vector<std::int64_t>> field(const json::Value& request, std::string_view key,
                                         as::Integers) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_array()) return err(missing(key));
  std::vector<std::int64_t> out;
  for (const json::Value& item : *v) {
    std::optional<std::int64_t> n = wholeNumber(item);
    if (!n) return err(missing(key));
    out.push_back(*n);
  }
  return out;
}

Bridged<std::int32_t> field(const json::Value& request, std::string_view key, as::Int32) {
  const json::Value* v = present(request, key);
  std::optional<std::int32_t> n = v != nullptr ? int32Of(*v) : std::nullopt;
  if (!n) return err(missing(key));
  return *n;
}

Bridged<std::vector<std::int32_t>> field(const json::Value& request, std::string_view key, as::Int32s) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_array()) return err(missing(key));
  std::vector<std::int32_t> out;
  for (const json::Value& item : *v) {
    std::optional<std::int32_t> n = int32Of(item);
    if (!n) return err(missing(key));
    out.push_back(*n);
  }
  return out;
}

Bridged<json::Value> field(const json::Value& request, std::string_view key, as::Object) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_object()) return err(missing(key));
  return *v;
}

Bridged<std::vector<json::Value>> field(const json::Value& request, std::string_view key,
                                        as::Objects) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_array()) return err(missing(key));
  std::vector<json::Value> out;
  for (const json::Value& item : *v) {
    if (!item.is_object()) return err(missing(key));
    out.push_back(item);
  }
  return out;
}

Bridged<std::map<std::string, std::string>> field(const json::Value& request, std::string_view key,
                                                  as::TextMap) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_object()) return err(missing(key));
  std::map<std::string, std::string> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it->is_string()) return err(missing(key));
    out.emplace(it.key(), it->get<std::string>());
  }
  return out;
}

Bridged<std::map<std::string, double>> field(const json::Value& request, std::string_view key,
                                             as::NumberMap) {
  const json::Value* v = present(request, key);
  if (v == nullptr || !v->is_object()) return err(missing(key));
  std::map<std::string, double> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    std::optional<double> n = exactNumber(*it);
    if (!n) return err(missing(key));
    out.emplace(it.key(), *n);
  }
  return out;
}

// ---- events ----

void emit(const json::Value& event) {
  void (*callback)(const char*) = eventCallback.load();
  if (callback == nullptr || !finite(event)) return;
  try {
    std::string text = json::write(event);
    callback(text.c_str());
  } catch (...) {
    // An event that cannot be written is dropped.
  }
}

void emitOnMain(json::Value event) {
  sim::MainQueue::shared().async([event = std::move(event)] { emit(event); });
}

// ---- dispatch ----

namespace {

// Reads a required member into `var`, or returns its error from the enclosing row.
#define VELK_FIELD(var, key, kind)                              \
  auto var##_field = field(request, key, as::kind);             \
  if (!var##_field.ok()) return err(std::move(var##_field).error()); \
  auto var = std::move(*var##_field)

using Reply = Bridged<json::Value>;

struct Row {
  std::string_view op;
  Reply (*run)(const json::Value& request);
};

// Turns a service's result into the reply, or passes its error on.
template <class T, class F>
Reply reply(Bridged<T> result, F&& build) {
  if (!result.ok()) return err(std::move(result).error());
  return build(std::move(*result));
}

Reply replyOk(Bridged<void> result) {
  if (!result.ok()) return err(std::move(result).error());
  return ok();
}

Reply shellId() {
  constexpr std::string_view kSuffix = ".computer";
  std::optional<std::string> id = sim::Bundle::mainBundle().bundleIdentifier();
  if (!id || id->size() <= kSuffix.size() || !std::string_view(*id).ends_with(kSuffix))
    return err(BridgeError::failed("the helper's identifier doesn't end in .computer"));
  return okWith("id", id->substr(0, id->size() - kSuffix.size()));
}

const Row kRows[] = {
    {"permissions",
     [](const json::Value&) -> Reply { return okWith("permissions", Permissions::state().toJson()); }},
    {"request-permission",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(which, "which", text);
       return replyOk(onMain([&] { return Permissions::request(which); }));
     }},
    {"open-settings",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(which, "which", text);
       Permissions::openSettings(which);
       return ok();
     }},
    {"displays",
     [](const json::Value&) -> Reply {
       return reply(Screen::displays(), [](json::Value list) { return okWith("displays", std::move(list)); });
     }},
    {"capture", [](const json::Value& request) -> Reply { return Screen::capture(request); }},
    {"frontmost",
     [](const json::Value&) -> Reply {
       return reply(onMain([] { return Apps::shared().frontmost(); }),
                    [](auto app) { return okWith("app", orNull(std::move(app))); });
     }},
    {"owner-at",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(x, "x", number);
       VELK_FIELD(y, "y", number);
       return reply(onMain([&] { return Apps::shared().owner(x, y); }),
                    [](auto app) { return okWith("app", orNull(std::move(app))); });
     }},
    {"resolve-app",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(name, "name", text);
       return reply(onMain([&] { return Apps::shared().resolve(name); }),
                    [](auto app) { return okWith("app", orNull(std::move(app))); });
     }},
    {"cursor",
     [](const json::Value&) -> Reply {
       return reply(onMain([] { return Input::cursor(); }), [](Point p) {
         return json::Value{{"ok", true}, {"x", p.x}, {"y", p.y}};
       });
     }},
    {"post", [](const json::Value& request) -> Reply { return replyOk(Input::post(request)); }},
    {"resolve-key",
     [](const json::Value& request) -> Reply { return onMain([&] { return Keys::resolve(request); }); }},
    {"release", [](const json::Value& request) -> Reply { return replyOk(Input::release(request)); }},
    {"secure-input",
     [](const json::Value&) -> Reply {
       return reply(onMain([] { return Focus::secureInput(); }),
                    [](bool secure) { return okWith("secure", secure); });
     }},
    {"person-idle",
     [](const json::Value&) -> Reply {
       return reply(Focus::personIdleSeconds(), [](double s) { return okWith("seconds", s); });
     }},
    {"hide-others",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(keep, "keep", texts);
       return reply(onMain([&] { return Apps::shared().hideOthers(keep); }),
                    [](json::Value hidden) { return okWith("hidden", std::move(hidden)); });
     }},
    {"unhide",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pids, "pids", int32s);
       return replyOk(onMain([&] { return Apps::shared().unhide(pids); }));
     }},
    {"granted-window-at",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(x, "x", number);
       VELK_FIELD(y, "y", number);
       VELK_FIELD(granted, "granted", texts);
       std::set<std::string> lowered;
       for (const std::string& id : granted) lowered.insert(text::unicode_lower(id));
       return reply(onMain([&] { return Background::grantedWindow(x, y, lowered); }),
                    [](auto app) { return okWith("app", orNull(std::move(app))); });
     }},
    {"ax-click",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       VELK_FIELD(x, "x", number);
       VELK_FIELD(y, "y", number);
       VELK_FIELD(kind, "kind", text);
       return reply(onMain([&] { return Background::click(pid, x, y, kind); }),
                    [](json::Value result) {
                      if (!result.is_object()) result = json::Value::object();
                      result["ok"] = true;
                      return result;
                    });
     }},
    {"ui-tree",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       VELK_FIELD(max, "max", integer);
       return reply(onMain([&] { return Background::tree(pid, max); }),
                    [](json::Value nodes) { return okWith("nodes", std::move(nodes)); });
     }},
    {"element-at",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       VELK_FIELD(x, "x", number);
       VELK_FIELD(y, "y", number);
       return reply(onMain([&] { return Elements::at(pid, x, y); }),
                    [](auto element) { return okWith("element", orNull(std::move(element))); });
     }},
    {"value-at",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       VELK_FIELD(x, "x", number);
       VELK_FIELD(y, "y", number);
       VELK_FIELD(limit, "limit", integer);
       return reply(onMain([&] { return Elements::value(pid, x, y, limit); }),
                    [](auto value) { return okWith("value", orNull(std::move(value))); });
     }},
    {"focused-at",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       VELK_FIELD(x, "x", number);
       VELK_FIELD(y, "y", number);
       return reply(onMain([&] { return Elements::focused(pid, x, y); }),
                    [](bool focused) { return okWith("focused", focused); });
     }},
    {"elements",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       VELK_FIELD(max, "max", integer);
       return reply(onMain([&] { return Elements::all(pid, max); }),
                    [](json::Value list) { return okWith("elements", std::move(list)); });
     }},
    {"crop-hash", [](const json::Value& request) -> Reply { return Screen::cropHash(request); }},
    {"app-of-pid",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       return reply(onMain([&] { return Apps::shared().ofPid(pid); }),
                    [](auto app) { return okWith("app", orNull(std::move(app))); });
     }},
    {"ax-focused-secure",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pid, "pid", int32);
       return reply(onMain([&] { return Background::focusedSecure(pid); }),
                    [](bool secure) { return okWith("secure", secure); });
     }},
    {"display-awake",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(on, "on", boolean);
       return replyOk(onMain([&] { return Apps::shared().displayAwake(on); }));
     }},
    {"clipboard-read",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(max, "max", integer);
       return onMain([&] { return Apps::shared().clipboardRead(max); });
     }},
    {"clipboard-write",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(text, "text", text);
       return onMain([&] { return Apps::shared().clipboardWrite(text); });
     }},
    {"open-apps",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(ids, "ids", texts);
       std::optional<std::string> front;
       if (const std::string* s = json::string_member(request, "front")) front = *s;
       return replyOk(onMain([&] { return Apps::shared().open(ids, front); }));
     }},
    {"indicator",
     [](const json::Value& request) -> Reply {
       return replyOk(onMain([&] { return Indicator::shared().update(request); }));
     }},
    {"thumbnail",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(on, "on", boolean);
       return replyOk(onMain([&] { return Indicator::shared().thumbnails(on); }));
     }},
    {"cue",
     [](const json::Value& request) -> Reply {
       return replyOk(onMain([&] { return Overlay::shared().cue(request); }));
     }},
    {"hotkeys",
     [](const json::Value& request) -> Reply {
       return replyOk(onMain([&] { return Hotkeys::shared().update(request); }));
     }},
    {"panel",
     [](const json::Value& request) -> Reply {
       return replyOk(onMain([&] { return Panel::shared().show(request); }));
     }},
    {"panel-close",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(token, "token", text);
       return replyOk(onMain([&] { return Panel::shared().close(token); }));
     }},
    {"screen-panel",
     [](const json::Value& request) -> Reply {
       return replyOk(onMain([&] { return ScreenPanel::shared().show(request); }));
     }},
    {"screen-panel-close",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(token, "token", text);
       return replyOk(onMain([&] { return ScreenPanel::shared().close(token); }));
     }},
    {"pair-panel",
     [](const json::Value& request) -> Reply {
       return replyOk(onMain([&] { return PairPanel::shared().show(request); }));
     }},
    {"pair-panel-close",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pairingId, "pairingId", text);
       return replyOk(onMain([&] { return PairPanel::shared().close(pairingId); }));
     }},
    {"phone-pin-read",
     [](const json::Value&) -> Reply {
       return reply(PhonePin::read(), [](std::optional<std::string> pin) {
         return okWith("pin", pin ? json::Value(std::move(*pin)) : json::Value());
       });
     }},
    {"phone-pin-write",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(pin, "pin", text);
       return reply(PhonePin::write(pin), [](bool stored) { return json::Value{{"ok", stored}}; });
     }},
    {"phone-pin-delete",
     [](const json::Value&) -> Reply {
       return reply(PhonePin::remove(), [](bool removed) { return json::Value{{"ok", removed}}; });
     }},
    {"standing-read",
     [](const json::Value&) -> Reply {
       return reply(StandingStore::read(), [](std::optional<std::string> grants) {
         return okWith("grants", grants ? json::Value(std::move(*grants)) : json::Value());
       });
     }},
    {"standing-write",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(grants, "grants", text);
       return reply(StandingStore::write(grants), [](bool stored) { return json::Value{{"ok", stored}}; });
     }},
    {"shell-id", [](const json::Value&) -> Reply { return shellId(); }},
    {"peer-valid",
     [](const json::Value& request) -> Reply {
       VELK_FIELD(fd, "fd", int32);
       VELK_FIELD(requirement, "requirement", text);
       return okWith("valid", Peer::valid(fd, requirement));
     }},
};

#undef VELK_FIELD

}  // namespace

Bridged<json::Value> dispatch(std::string_view op, const json::Value& request) {
  for (const Row& row : kRows)
    if (row.op == op) return row.run(request);
  return err(BridgeError::invalid("unknown op " + std::string(op)));
}

const std::vector<std::string_view>& operations() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const Row& row : kRows) v.push_back(row.op);
    return v;
  }();
  return names;
}

// ---- the envelope ----

std::string replyText(const Bridged<json::Value>& reply) {
  if (!reply.ok()) return json::write(json::Value{{"ok", false}, {"error", reply.error().text()}});
  if (!finite(*reply)) return std::string(kEncodingFailure);
  return json::write(*reply);
}

namespace {

Bridged<json::Value> answer(std::string_view request) {
  std::string repaired;
  if (!text::is_valid_utf8(request)) {
    repaired = text::lossy_utf8(request);
    request = repaired;
  }
  auto parsed = json::parse(request);
  if (!parsed.ok()) {
    json::Position at = json::position(request, parsed.error().offset);
    return err(BridgeError::invalid(parsed.error().message + " at line " + std::to_string(at.line) +
                                    " column " + std::to_string(at.column)));
  }
  if (!parsed->is_object() && !parsed->is_array()) {
    std::size_t start = request.find_first_not_of(" \t\r\n");
    json::Position at = json::position(request, start == std::string_view::npos ? 0 : start + 1);
    return err(BridgeError::invalid("expected an object or an array at line " +
                                    std::to_string(at.line) + " column " + std::to_string(at.column)));
  }
  const std::string* op = json::string_member(*parsed, "op");
  if (!parsed->is_object() || op == nullptr) return err(BridgeError::invalid("not a request"));
  return dispatch(*op, *parsed);
}

}  // namespace

std::string call(std::string_view request) {
  Bridged<json::Value> reply = [&]() -> Bridged<json::Value> {
    try {
      return answer(request);
    } catch (...) {
      return err(detail::fromException(std::current_exception()));
    }
  }();
  return replyText(reply);
}

// ---- the exports ----

char* velkComputerCall(const char* request) {
  try {
    std::string reply = call(request != nullptr ? std::string_view(request) : std::string_view());
    char* copy = static_cast<char*>(std::malloc(reply.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, reply.c_str(), reply.size() + 1);
    return copy;
  } catch (...) {
    return nullptr;
  }
}

void velkComputerFree(char* reply) { std::free(reply); }

void velkComputerRun() {
  if (!sim::MainQueue::isMainThread()) std::abort();
  sim::Application::shared().setActivationPolicy(sim::ActivationPolicy::accessory);
  Apps::shared().observe();
  sim::Application::shared().run([](const json::Value& event) { emit(event); });
}

void velkComputerSetCallback(void (*callback)(const char*)) { eventCallback.store(callback); }

}  // namespace platform

extern "C" {
char* velk_cu_call(const char* request) { return platform::velkComputerCall(request); }
void velk_cu_free(char* reply) { platform::velkComputerFree(reply); }
void velk_cu_run(void) { platform::velkComputerRun(); }
void velk_cu_set_callback(void (*callback)(const char* event)) {
  platform::velkComputerSetCallback(callback);
}
}
