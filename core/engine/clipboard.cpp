// The clipboard actions: they need the person's consent to the clipboard and nothing else.
#include "core/engine/engine.h"

namespace {

constexpr std::string_view kAct = "computer.act.response";

json::Value done(std::int64_t id, std::string text) {
  json::Value reply = json::Value::object();
  reply["kind"] = kAct;
  reply["id"] = id;
  reply["ok"] = true;
  reply["text"] = std::move(text);
  return reply;
}

}  // namespace

json::Value Engine::clipboard(std::int64_t id, std::string_view session, const Action& action, Instant now) {
  if (!grants.clipboard(session, now))
    return engine::refusal(kAct, id, "not-approved",
                           "The person hasn't allowed the clipboard in this session. Ask with request_access "
                           "and clipboard: true.");
  if (action.is<Action::ReadClipboard>()) {
    auto read = os->clipboard_read();
    if (!read.ok()) return engine::refusal(kAct, id, "unavailable", read.error());
    switch (read->kind) {
      case ClipboardContent::Kind::Text:
        return done(id, std::move(read->text));
      case ClipboardContent::Kind::Secret:
        return engine::refusal(kAct, id, "secret",
                               "What's copied is marked as a secret (a password manager's copy): it isn't read.");
      case ClipboardContent::Kind::Other:
        break;
    }
    return done(id, "The clipboard holds no text.");
  }
  if (const auto* write = action.as<Action::WriteClipboard>()) {
    auto written = os->clipboard_write(write->text);
    if (!written.ok()) return engine::refusal(kAct, id, "unavailable", written.error());
    return done(id, "Copied.");
  }
  return engine::refusal(kAct, id, "invalid", "not a clipboard action");
}
