#include "platform/ui/Pairing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/sim/frameworks/keychain.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

namespace kc = sim::keychain;
using kc::Authorization;

constexpr const char* kBundlePath = "/Applications/Velk.app/Contents/Helpers/Velk Computer Use.app";
constexpr const char* kExecutable = "/opt/velk/velk-computer-use";
constexpr const char* kScene = R"({"bundle": {
  "identifier": "com.velk.assistant.computer", "name": "Velk Computer Use",
  "path": "/Applications/Velk.app/Contents/Helpers/Velk Computer Use.app",
  "executable": "/opt/velk/velk-computer-use"}})";

class KeychainStores : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::testing::load(kScene);
    kc::control::useFile(dir_.file("keychain.json"));
  }
  void TearDown() override { kc::control::restart(); }

  // The stored items, which must be readable.
  static std::vector<kc::control::Item> items() {
    auto all = kc::control::items();
    EXPECT_TRUE(all.ok());
    return all.ok() ? *all : std::vector<kc::control::Item>{};
  }
  static kc::Query phoneQuery() { return itemQuery("paired-phone"); }
  static kc::Query itemQuery(const char* account) {
    return kc::itemQuery(kc::ItemClass::genericPassword, "com.velk.assistant.computer.phone", account);
  }
  static std::optional<std::string> readPhone() {
    auto read = PhonePin::read();
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : std::nullopt;
  }

  sim::testing::TempDir dir_;
};

kc::TrustedApplication app(std::string data) { return {kc::Data{std::move(data)}}; }
std::string cPath(const std::string& path) { return path + '\0'; }

TEST_F(KeychainStores, EachItemCarriesItsServiceAccountMarkerAndLabel) {
  struct Case {
    const char* scene;
    std::string service, label;
  };
  const Case cases[] = {
      {kScene, "com.velk.assistant.computer.phone", "Velk Computer Use: "},
      {R"({"bundle":{"path":"/Applications/H.app"}})", "computer-use.phone", "Computer use: "},
  };
  for (const Case& c : cases) {
    sim::testing::load(c.scene);
    kc::control::useFile(dir_.file("keychain.json"));
    ASSERT_TRUE(*PhonePin::write("first"));
    ASSERT_TRUE(*PhonePin::write(R"({"keyId":"k"})"));
    ASSERT_TRUE(*StandingStore::write("not json at all"));
    auto stored = items();
    ASSERT_EQ(stored.size(), 2u) << c.service;
    EXPECT_EQ(stored[0].itemClass, kc::ItemClass::genericPassword);
    EXPECT_EQ(stored[0].service, c.service);
    EXPECT_EQ(stored[0].account, "paired-phone");
    EXPECT_EQ(stored[0].comment, "velk-computer-use/phone-pin/1");
    EXPECT_EQ(stored[0].label, c.label + "paired phone");
    EXPECT_EQ(stored[0].data.bytes, R"({"keyId":"k"})");
    EXPECT_EQ(stored[1].service, c.service);
    EXPECT_EQ(stored[1].account, "standing-grants");
    EXPECT_EQ(stored[1].comment, "velk-computer-use/standing/1");
    EXPECT_EQ(stored[1].label, c.label + "scheduled runs' access");
    EXPECT_EQ(*StandingStore::read(), "not json at all");
    std::filesystem::remove(dir_.file("keychain.json"));
  }
}

TEST_F(KeychainStores, AnItemIsBelievedOnlyWhenNothingButTheHelperCanDecryptIt) {
  auto decrypt = [](std::optional<std::vector<kc::TrustedApplication>> apps) {
    return kc::Acl{{Authorization::decrypt}, std::move(apps), "", 0};
  };
  using Apps = std::vector<kc::TrustedApplication>;
  const kc::Acl open{{Authorization::encrypt}, std::nullopt, "", 0};
  struct Case {
    const char* name;
    kc::Access access;
    bool believed;
  };
  const Case cases[] = {
      {"the default access: the helper's bundle", kc::accessCreate("x", {app(cPath(kBundlePath))}), true},
      {"the helper's executable", {{decrypt(Apps{app(cPath(kExecutable))})}}, true},
      {"bundle and executable", {{decrypt(Apps{app(cPath(kBundlePath)), app(cPath(kExecutable))})}}, true},
      {"a path with trailing NULs", {{decrypt(Apps{app(std::string(kBundlePath) + std::string(3, '\0'))})}}, true},
      {"a path without its NUL", {{decrypt(Apps{app(kExecutable)})}}, true},
      {"two decrypt lists naming the helper", {{decrypt(Apps{app(cPath(kBundlePath))}), open,
                                                decrypt(Apps{app(cPath(kExecutable))})}}, true},
      {"no access lists at all", {}, false},
      {"no decrypt list", {{open}}, false},
      {"a decrypt list open to every application", {{decrypt(std::nullopt)}}, false},
      {"an empty application list", {{decrypt(Apps{})}}, false},
      {"a foreign application", {{decrypt(Apps{app(cPath("/Applications/Other.app"))})}}, false},
      {"the helper and a foreign application",
       {{decrypt(Apps{app(cPath(kBundlePath)), app(cPath("/Applications/Other.app"))})}}, false},
      {"a second decrypt list naming another", {{decrypt(Apps{app(cPath(kBundlePath))}),
                                                 decrypt(Apps{app(cPath("/usr/bin/other"))})}}, false},
      {"a list authorizing anything, open to all", {{decrypt(Apps{app(cPath(kBundlePath))}),
                                                     kc::Acl{{Authorization::any}, std::nullopt, "", 0}}}, false},
      {"a path inside the bundle", {{decrypt(Apps{app(cPath(std::string(kBundlePath) + "/Contents"))})}}, false},
      {"an empty path", {{decrypt(Apps{app(std::string(1, '\0'))})}}, false},
      {"a path that is not UTF-8", {{decrypt(Apps{app("/opt/velk/\xff")})}}, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(*PhonePin::write("pin"));
    ASSERT_EQ(kc::control::setAccess(phoneQuery(), c.access), kc::errSecSuccess);
    EXPECT_EQ(readPhone(), c.believed ? std::optional<std::string>("pin") : std::nullopt) << c.name;
    ASSERT_TRUE(*PhonePin::remove());
  }
  EXPECT_EQ(kc::control::prompts(), 0);  // never asks the person, whoever the item trusts
}

TEST_F(KeychainStores, AnApplicationsPathIsComparedWithoutTheNulsAtItsEnds) {
  using Apps = std::vector<kc::TrustedApplication>;
  struct Case {
    const char* name;
    std::string path;  // the trusted application's data
    bool trusted;
  };
  const std::string nuls(2, '\0');
  const Case cases[] = {
      {"leading NULs", nuls + kBundlePath, true},
      {"NULs at both ends", nuls + cPath(kExecutable) + nuls, true},
      {"a NUL inside", std::string("/opt/velk") + '\0' + "/velk-computer-use", false},
      {"NULs alone", nuls, false},
  };
  ASSERT_TRUE(*PhonePin::write("pin"));
  kc::Query query = phoneQuery();
  query.returnRef = true;
  for (const Case& c : cases) {
    ASSERT_EQ(kc::control::setAccess(phoneQuery(), {{{{Authorization::decrypt}, Apps{app(c.path)}, "", 0}}}),
              kc::errSecSuccess);
    auto found = kc::itemCopyMatching(query);
    ASSERT_TRUE(found.ok()) << c.name;
    auto trusted = HelperKeychainItem::trustsOnlyThisHelper(std::get<kc::Ref>(*found));
    ASSERT_TRUE(trusted.ok()) << c.name;
    EXPECT_EQ(*trusted, c.trusted) << c.name;
  }
}

// The keychain must never ask the person: whichever call comes first in a process turns
// interaction off, so a locked keychain fails at once instead of showing its password prompt.
TEST_F(KeychainStores, TheProcesssFirstKeychainCallTurnsInteractionOff) {
  struct Case {
    const char* name;
    std::function<bool()> call;  // whether it succeeded
  };
  const Case cases[] = {
      {"reading the paired phone", [] { return PhonePin::read().ok(); }},
      {"reading the standing grants", [] { return StandingStore::read().ok(); }},
      {"writing the paired phone", [] { return *PhonePin::write("pin"); }},
      {"writing the standing grants", [] { return *StandingStore::write("grants"); }},
      {"deleting the paired phone", [] { return *PhonePin::remove(); }},
  };
  for (const Case& c : cases) {
    kc::control::useFile(dir_.file("keychain.json"));  // a new process: interaction allowed
    kc::control::setLocked(true);
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(kc::control::prompts(), 0) << c.name;
  }
}

TEST_F(KeychainStores, AnItemWithAnotherMarkerOrUnusableContentReadsAsNone) {
  ASSERT_TRUE(*PhonePin::write("pin"));
  kc::Query otherMarker;
  otherMarker.comment = "velk-computer-use/phone-pin/2";
  ASSERT_EQ(kc::itemUpdate(phoneQuery(), otherMarker), kc::errSecSuccess);
  EXPECT_EQ(readPhone(), std::nullopt);

  ASSERT_TRUE(*PhonePin::write("pin"));
  kc::Query notUtf8;
  notUtf8.data = kc::Data{"\xc3\x28"};
  ASSERT_EQ(kc::itemUpdate(phoneQuery(), notUtf8), kc::errSecSuccess);
  EXPECT_EQ(readPhone(), std::nullopt);

  ASSERT_TRUE(*PhonePin::write("pin"));
  kc::control::wrongRefType(true);
  EXPECT_EQ(readPhone(), std::nullopt);
  kc::control::wrongRefType(false);
  EXPECT_EQ(readPhone(), "pin");
}

TEST_F(KeychainStores, NothingStoredReadsAsNoneAndDeletingNothingSucceeds) {
  EXPECT_EQ(readPhone(), std::nullopt);
  EXPECT_EQ(call(R"({"op":"standing-read"})"), R"({"grants":null,"ok":true})");
  EXPECT_EQ(call(R"({"op":"phone-pin-delete"})"), R"({"ok":true})");
  ASSERT_TRUE(*PhonePin::write("pin"));
  ASSERT_TRUE(*StandingStore::write("grants"));
  EXPECT_EQ(call(R"({"op":"phone-pin-delete"})"), R"({"ok":true})");
  EXPECT_EQ(readPhone(), std::nullopt);
  EXPECT_EQ(*StandingStore::read(), "grants");  // the grants have no delete of their own

  ASSERT_TRUE(*PhonePin::write("pin"));
  kc::control::fail(kc::control::Fault::remove, kc::errSecInteractionNotAllowed);
  EXPECT_EQ(call(R"({"op":"phone-pin-delete"})"), R"({"ok":false})");
  kc::control::clearFaults();
  EXPECT_EQ(readPhone(), "pin");
}

TEST_F(KeychainStores, ThePairedPhoneAndTheStandingGrantsOutliveTheProcess) {
  ASSERT_EQ(call(R"({"op":"phone-pin-write","pin":"{\"keyId\":\"k1\"}"})"), R"({"ok":true})");
  ASSERT_EQ(call(R"({"op":"standing-write","grants":"{\"grants\":[]}"})"), R"({"ok":true})");
  kc::control::restart();  // a new process: nothing in memory, the same state folder
  kc::control::useFile(dir_.file("keychain.json"));
  EXPECT_EQ(call(R"({"op":"phone-pin-read"})"), R"({"ok":true,"pin":"{\"keyId\":\"k1\"}"})");
  EXPECT_EQ(call(R"({"op":"standing-read"})"), R"({"grants":"{\"grants\":[]}","ok":true})");
}

// A keychain that cannot be asked must never look like an empty one: the engine would then
// replace every schedule's grants by the new one.
TEST_F(KeychainStores, AFailedReadIsAnsweredAsAFailureNotAsNothingStored) {
  using kc::control::Fault;
  struct Case {
    const char* name;
    std::function<void()> breakIt;
  };
  const Case cases[] = {
      {"locked", [] { kc::control::setLocked(true); }},
      {"search fails", [] { kc::control::fail(Fault::copyMatching, kc::errSecInteractionNotAllowed); }},
      {"access cannot be read", [] { kc::control::fail(Fault::copyAccess, kc::errSecAuthFailed); }},
      {"list contents cannot be read", [] { kc::control::fail(Fault::aclContents, kc::errSecIO); }},
      {"application data cannot be read", [] { kc::control::fail(Fault::applicationData, kc::errSecIO); }},
      {"secret cannot be read", [] { kc::control::fail(Fault::copyContent, kc::errSecInteractionNotAllowed); }},
  };
  ASSERT_TRUE(*StandingStore::write(R"({"grants":[1]})"));
  for (const Case& c : cases) {
    c.breakIt();
    std::string reply = call(R"({"op":"standing-read"})");
    EXPECT_EQ(reply.rfind(R"({"error":"the keychain could not be read (status -)", 0), 0u) << c.name << ": " << reply;
    EXPECT_NE(reply.find(R"("ok":false)"), std::string::npos) << c.name;
    kc::control::clearFaults();
    kc::control::setLocked(false);
  }
  EXPECT_EQ(*StandingStore::read(), R"({"grants":[1]})");
  EXPECT_EQ(kc::control::prompts(), 0);

  // A keychain file that does not read is a failing keychain, never an empty one.
  std::ofstream(dir_.file("keychain.json"), std::ios::trunc) << "{\"version\":1,\"items\":[";
  kc::control::useFile(dir_.file("keychain.json"));
  EXPECT_EQ(call(R"({"op":"standing-read"})"),
            R"x({"error":"the keychain could not be read (status -25295)","ok":false})x");
}

TEST_F(KeychainStores, AFailedWriteKeepsTheStoredItem) {
  using kc::control::Fault;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool stored;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"the add fails", {Fault::add}, true, "new"},
      {"the update fails", {Fault::update}, false, "old"},
      {"update and add fail", {Fault::update, Fault::add}, false, "old"},
      {"the search fails", {Fault::copyMatching}, false, "old"},
      {"the access cannot be read", {Fault::copyAccess}, false, "old"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(*StandingStore::write("old"));
    for (Fault f : c.faults) kc::control::fail(f, kc::errSecInteractionNotAllowed);
    EXPECT_EQ(*StandingStore::write("new"), c.stored) << c.name;
    kc::control::clearFaults();
    EXPECT_EQ(*StandingStore::read(), c.after) << c.name;
    EXPECT_EQ(items().size(), 1u) << c.name;
  }
  // An update in place keeps the item's own access.
  EXPECT_EQ(items()[0].access.acls.size(), kc::accessCreate("", {}).acls.size());
}

TEST_F(KeychainStores, AnItemOthersCanReadIsReplacedByOneOfTheHelpersOwn) {
  ASSERT_TRUE(*StandingStore::write("planted"));
  ASSERT_EQ(kc::control::setAccess(itemQuery("standing-grants"), {{{{Authorization::decrypt}, std::nullopt, "", 0}}}),
            kc::errSecSuccess);
  EXPECT_EQ(*StandingStore::read(), std::nullopt);
  EXPECT_TRUE(*StandingStore::write("mine"));
  EXPECT_EQ(*StandingStore::read(), "mine");
  EXPECT_EQ(items().size(), 1u);
}

}  // namespace
}  // namespace platform
