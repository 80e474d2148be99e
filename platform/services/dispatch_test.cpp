// The operation table: which thread serves each operation, and that members are read on the
// caller's thread before any hop.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/base/read.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/keychain.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

struct Row {
  const char* op;
  const char* request;  // every member the operation needs
  bool main;            // served on the main thread
  // Members dispatch reads, in order; the request without the last one must fail with
  // "missing <last>" before any hop.
  std::vector<const char*> members;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"permissions", "{}", false, {}},
      {"request-permission", R"({"which":"accessibility"})", true, {"which"}},
      {"open-settings", R"({"which":"accessibility"})", false, {"which"}},
      {"displays", "{}", false, {}},
      {"capture", R"({"display":1,"width":8,"height":8,"include":[]})", false, {}},
      {"frontmost", "{}", true, {}},
      {"owner-at", R"({"x":10,"y":20})", true, {"x", "y"}},
      {"resolve-app", R"({"name":"Mail"})", true, {"name"}},
      {"cursor", "{}", true, {}},
      {"post", R"({"kind":"move","x":1,"y":2})", false, {}},
      {"resolve-key", R"({"char":"a"})", true, {}},
      {"release", R"({"keys":[],"buttons":[]})", false, {}},
      {"secure-input", "{}", true, {}},
      {"person-idle", "{}", false, {}},
      {"hide-others", R"({"keep":["a"]})", true, {"keep"}},
      {"unhide", R"({"pids":[3]})", true, {"pids"}},
      {"granted-window-at", R"({"x":1,"y":2,"granted":["A"]})", true, {"x", "y", "granted"}},
      {"ax-click", R"({"pid":3,"x":1,"y":2,"kind":"click"})", true, {"pid", "x", "y", "kind"}},
      {"ui-tree", R"({"pid":3,"max":10})", true, {"pid", "max"}},
      {"element-at", R"({"pid":3,"x":1,"y":2})", true, {"pid", "x", "y"}},
      {"value-at", R"({"pid":3,"x":1,"y":2,"limit":5})", true, {"pid", "x", "y", "limit"}},
      {"focused-at", R"({"pid":3,"x":1,"y":2})", true, {"pid", "x", "y"}},
      {"elements", R"({"pid":3,"max":10})", true, {"pid", "max"}},
      {"crop-hash", R"({"include":[],"region":{"x":0,"y":0,"width":4,"height":4}})", false, {}},
      {"app-of-pid", R"({"pid":3})", true, {"pid"}},
      {"ax-focused-secure", R"({"pid":3})", true, {"pid"}},
      {"display-awake", R"({"on":true})", true, {"on"}},
      {"clipboard-read", R"({"max":100})", true, {"max"}},
      {"clipboard-write", R"({"text":"hi"})", true, {"text"}},
      {"open-apps", R"({"ids":["a"],"front":"a"})", true, {"ids"}},
      {"indicator", R"({"on":false})", true, {}},
      {"thumbnail", R"({"on":true})", true, {"on"}},
      {"cue", R"({"kind":"hide","x":1,"y":2})", true, {}},
      {"hotkeys", R"({"on":false})", true, {}},
      {"panel", R"({"token":"t"})", true, {}},
      {"panel-close", R"({"token":"t"})", true, {"token"}},
      {"screen-panel", R"({"token":"t"})", true, {}},
      {"screen-panel-close", R"({"token":"t"})", true, {"token"}},
      {"pair-panel", R"({"pairingId":"p"})", true, {}},
      {"pair-panel-close", R"({"pairingId":"p"})", true, {"pairingId"}},
      {"phone-pin-read", "{}", false, {}},
      {"phone-pin-write", R"({"pin":"{}"})", false, {"pin"}},
      {"phone-pin-delete", "{}", false, {}},
      {"standing-read", "{}", false, {}},
      {"standing-write", R"({"grants":"{}"})", false, {"grants"}},
      {"shell-id", "{}", false, {}},
      {"peer-valid", R"({"fd":-1,"requirement":"notarized"})", false, {"fd", "requirement"}},
  };
  return table;
}

json::Value request(const Row& row, bool withoutLast) {
  json::Value r = json::Value::parse(row.request);
  if (withoutLast) r.erase(row.members.back());
  r["op"] = row.op;
  return r;
}

struct Outcome {
  std::string reply;
  bool hopped = false;
};

TEST(Dispatch, EachOperationRunsOnItsThreadAndReadsItsMembersBeforeAnyHop) {
  sim::testing::load(R"({"bundle":{"identifier":"a.b.computer"}})");
  sim::testing::TempDir home;
  sim::keychain::control::useFile(home.file("keychain.json"));
  ASSERT_EQ(rows().size(), 47u);

  std::vector<Outcome> full(rows().size()), partial(rows().size());
  std::thread worker([&] {
    for (std::size_t i = 0; i < rows().size(); ++i) {
      const Row& row = rows()[i];
      auto measure = [&row](bool withoutLast) {
        std::uint64_t before = sim::MainQueue::shared().hops();
        std::string reply = call(json::write(request(row, withoutLast)));
        return Outcome{reply, sim::MainQueue::shared().hops() != before};
      };
      full[i] = measure(false);
      if (!row.members.empty()) partial[i] = measure(true);
    }
    sim::MainQueue::shared().stop();
  });
  sim::MainQueue::shared().run();
  worker.join();

  std::set<std::string> onMain;
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    EXPECT_EQ(full[i].hopped, row.main) << row.op;
    if (full[i].hopped) onMain.insert(row.op);
    if (!row.members.empty()) {
      EXPECT_EQ(partial[i].reply,
                std::string(R"({"error":"missing )") + row.members.back() + R"(","ok":false})")
          << row.op;
      EXPECT_FALSE(partial[i].hopped) << row.op;
    }
  }
  EXPECT_EQ(onMain.size(), 32u);
  EXPECT_EQ(full[0].reply.rfind(R"({"ok":true,"permissions":)", 0), 0u);
  EXPECT_EQ(full[1].reply, R"({"ok":true})");  // request-permission
  EXPECT_EQ(full[2].reply, R"({"ok":true})");  // open-settings
  EXPECT_EQ(full[45].reply, R"({"id":"a.b","ok":true})");
  EXPECT_EQ(full[46].reply, R"({"ok":true,"valid":false})");
}

TEST(Dispatch, MembersAreReadInTheRowsOrder) {
  struct Case {
    const char* request;
    const char* error;
  };
  const Case cases[] = {
      {R"({"op":"owner-at","x":10})", "missing y"},
      {R"({"op":"owner-at","y":10})", "missing x"},
      {R"({"op":"ax-click","x":1,"y":2,"kind":"click"})", "missing pid"},
      {R"({"op":"ax-click","pid":1.5,"kind":"click"})", "missing pid"},
      {R"({"op":"ax-click","pid":1,"x":"1","y":2})", "missing x"},
      {R"({"op":"granted-window-at","x":1,"y":2,"granted":["a",2]})", "missing granted"},
      {R"({"op":"peer-valid","requirement":"notarized"})", "missing fd"},
      {R"({"op":"peer-valid","fd":3})", "missing requirement"},
      {R"({"op":"open-apps","front":"a"})", "missing ids"},
      {R"({"op":"unhide","pids":[1,"2"]})", "missing pids"},
      // A pid or descriptor outside the 32-bit range names nothing, rather than wrapping to -1
      // (every process) or to another value.
      {R"({"op":"ui-tree","pid":4294967296,"max":5})", "missing pid"},
      {R"({"op":"ui-tree","pid":4294967295,"max":5})", "missing pid"},
      {R"({"op":"ui-tree","pid":2147483648,"max":5})", "missing pid"},
      {R"({"op":"ui-tree","pid":-2147483649,"max":5})", "missing pid"},
      {R"({"op":"app-of-pid","pid":4294967296})", "missing pid"},
      {R"({"op":"ax-click","pid":4294967296,"x":1,"y":2,"kind":"click"})", "missing pid"},
      {R"({"op":"peer-valid","fd":4294967296,"requirement":"notarized"})", "missing fd"},
      {R"({"op":"peer-valid","fd":4294967299,"requirement":"notarized"})", "missing fd"},
      {R"({"op":"unhide","pids":[1,4294967296]})", "missing pids"},
  };
  for (const Case& c : cases) {
    std::uint64_t before = sim::MainQueue::shared().hops();
    auto reply = json::parse(call(c.request));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(json::string_member(*reply, "error") ? *json::string_member(*reply, "error") : "",
              c.error)
        << c.request;
    EXPECT_EQ(sim::MainQueue::shared().hops(), before);
  }
}

TEST(Dispatch, AMainThreadOperationFromTheMainThreadRunsAtOnceBeforeTheLoop) {
  sim::testing::load(R"({"permissions":{"accessibility":"grant-on-prompt"}})");
  ASSERT_FALSE(sim::MainQueue::shared().running());
  std::uint64_t before = sim::MainQueue::shared().hops();
  EXPECT_EQ(call(R"({"op":"request-permission","which":"accessibility"})"), R"({"ok":true})");
  EXPECT_EQ(call(R"({"op":"owner-at","x":1,"y":2})"), R"({"app":null,"ok":true})");
  EXPECT_EQ(sim::MainQueue::shared().hops(), before);
  EXPECT_EQ(sim::MainQueue::shared().pending(), 0u);

  // onMain returns the body's result, or its error, on the main thread itself.
  auto value = onMain([]() -> Bridged<int> { return sim::MainQueue::isMainThread() ? 7 : 0; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  auto thrown = onMain([]() -> Bridged<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().text(), "boom");
}

TEST(Dispatch, AMainThreadOperationFromAnotherThreadWaitsForTheLoop) {
  sim::testing::load(R"({"permissions":{"screenRecording":"grant-on-prompt"}})");
  std::atomic<bool> answered = false;
  std::string reply;
  std::thread worker([&] {
    reply = call(R"({"op":"request-permission","which":"screenRecording"})");
    answered = true;
  });
  // The request sits in the main queue until the main thread serves it.
  while (sim::MainQueue::shared().pending() == 0) std::this_thread::yield();
  EXPECT_FALSE(answered);
  EXPECT_EQ(call(R"({"op":"permissions"})"),
            R"({"ok":true,"permissions":{"accessibility":false,"inputMonitoring":false,"screenRecording":false}})");
  EXPECT_EQ(sim::MainQueue::shared().drain(), 1u);
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(reply, R"({"ok":true})");
  EXPECT_EQ(call(R"({"op":"permissions"})"),
            R"({"ok":true,"permissions":{"accessibility":false,"inputMonitoring":false,"screenRecording":true}})");
}

TEST(Dispatch, OnMainFromAWorkerCarriesTheResultOrTheErrorBack) {
  std::optional<Bridged<int>> value, thrown, failed;
  std::thread worker([&] {
    value = onMain([]() -> Bridged<int> { return sim::MainQueue::isMainThread() ? 1 : 0; });
    thrown = onMain([]() -> Bridged<int> { throw std::runtime_error("boom"); });
    failed = onMain([]() -> Bridged<int> { return err(BridgeError::invalid("missing x")); });
    sim::MainQueue::shared().stop();
  });
  sim::MainQueue::shared().run();
  worker.join();
  ASSERT_TRUE(value->ok());
  EXPECT_EQ(**value, 1);
  EXPECT_EQ(thrown->error().text(), "boom");
  EXPECT_EQ(failed->error().text(), "missing x");
  EXPECT_EQ(failed->error().kind(), BridgeError::Kind::invalid);
}

TEST(Dispatch, BlockingRunsTheBodyAsATaskOfItsOwnAndWaits) {
  auto where = blocking([]() -> Bridged<bool> { return sim::MainQueue::isMainThread(); });
  ASSERT_TRUE(where.ok());
  EXPECT_FALSE(*where);
  auto failed = blocking([]() -> Bridged<int> { return err(BridgeError::failed("no display")); });
  EXPECT_EQ(failed.error().text(), "no display");
  auto thrown = blocking([]() -> Bridged<int> { throw std::runtime_error("stream stopped"); });
  EXPECT_EQ(thrown.error().text(), "stream stopped");
}

}  // namespace
}  // namespace platform
