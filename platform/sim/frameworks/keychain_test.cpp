#include "platform/sim/frameworks/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/sim/testing/scene.h"

namespace platform::sim::keychain {
namespace {

namespace fs = std::filesystem;

const Query kItem = itemQuery(ItemClass::genericPassword, "svc", "acct");

Query withData(Query q, std::string data) {
  q.data = Data{std::move(data)};
  return q;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Keychain : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load(R"({"bundle":{"identifier":"a.b.computer","path":"/Applications/H.app"}})");
    control::useFile(file_);
  }
  void TearDown() override { control::restart(); }

  testing::TempDir dir_;
  std::string file_ = dir_.file("state/keychain.json");
};

TEST_F(Keychain, ChangesAreWrittenToAPrivateFileThatANewProcessReads) {
  ASSERT_EQ(itemAdd(withData(kItem, "one")), errSecSuccess);
  ASSERT_EQ(itemUpdate(kItem, withData({}, "two")), errSecSuccess);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir_.file("state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("state")), fs::directory_iterator()), 1);

  control::restart();
  control::useFile(file_);
  Query q = kItem;
  q.returnData = true;
  auto found = itemCopyMatching(q);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(std::get<Data>(*found).bytes, "two");
}

TEST_F(Keychain, TheFileLivesInTheBundlesStateFolderUnderHome) {
  const char* saved = std::getenv("HOME");
  std::string home = saved ? saved : "";
  ::setenv("HOME", dir_.path().c_str(), 1);
  control::restart();
  EXPECT_EQ(control::file(), dir_.path() + "/Library/Application Support/a.b.computer/keychain.json");
  ::unsetenv("HOME");
  control::restart();
  EXPECT_EQ(itemAdd(kItem), errSecNoSuchKeychain);
  if (saved) ::setenv("HOME", home.c_str(), 1);
}

TEST_F(Keychain, AFileThatDoesNotReadMakesTheKeychainFailAndIsLeftAlone) {
  ASSERT_EQ(itemAdd(withData(kItem, "one")), errSecSuccess);
  const std::string good = contents(file_);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  auto write = [&](std::string text) {
    return [this, text] {
      fs::remove_all(file_);
      std::ofstream(file_, std::ios::binary) << text;
    };
  };
  const Case cases[] = {
      {"not JSON", write("{\"items\":[")},
      {"another format", write(replace("\"version\":1", "\"version\":2"))},
      {"a member missing", write(replace("\"account\":\"acct\",", ""))},
      {"data not base64", write(replace("\"data\":\"", "\"data\":\"*"))},
      {"an unknown authorization", write(replace("\"decrypt\"", "\"decryptx\""))},
      {"a folder", [this] { fs::remove_all(file_); fs::create_directory(file_); }},
      {"a link", [&, this] {
         fs::remove_all(file_);
         std::ofstream(dir_.file("elsewhere"), std::ios::binary) << good;
         fs::create_symlink(dir_.file("elsewhere"), file_);
       }},
      {"writable by others", [&, this] {
         write(good)();
         fs::permissions(file_, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
       }},
  };
  for (const Case& c : cases) {
    c.make();
    control::useFile(file_);
    std::string before = fs::is_regular_file(file_) ? contents(file_) : "";
    auto found = itemCopyMatching(kItem);
    ASSERT_FALSE(found.ok()) << c.name;
    EXPECT_EQ(found.error(), errSecInvalidKeychain) << c.name;
    EXPECT_EQ(itemAdd(withData(itemQuery(ItemClass::genericPassword, "svc", "other"), "x")), errSecInvalidKeychain)
        << c.name;
    if (fs::is_regular_file(file_)) {
      EXPECT_EQ(contents(file_), before) << c.name;
    }
  }
  write(good)();
  control::useFile(file_);
  EXPECT_TRUE(itemCopyMatching(kItem).ok());
}

TEST_F(Keychain, AChangeThatCannotBeSavedIsNotMade) {
  std::ofstream(dir_.file("plain")) << "x";
  control::useFile(dir_.file("plain/keychain.json"));
  EXPECT_EQ(itemAdd(kItem), errSecIO);
  auto all = control::items();
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty());
}

// A save that fails once its new content is written, before it takes the file's place: the file
// still holds all of its old content, nothing else is left beside it, and the change is not made.
TEST_F(Keychain, TheFileIsReplacedWholeOrNotAtAll) {
  ASSERT_EQ(itemAdd(withData(kItem, "old")), errSecSuccess);
  const std::string before = contents(file_);
  control::fail(control::Fault::save, errSecIO);
  EXPECT_EQ(itemUpdate(kItem, withData({}, "new")), errSecIO);
  EXPECT_EQ(itemAdd(withData(itemQuery(ItemClass::genericPassword, "svc", "other"), "x")), errSecIO);
  EXPECT_EQ(itemDelete(kItem), errSecIO);
  EXPECT_EQ(contents(file_), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("state")), fs::directory_iterator()), 1);

  control::clearFaults();
  Query q = kItem;
  q.returnData = true;
  auto found = itemCopyMatching(q);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(std::get<Data>(*found).bytes, "old");
  control::restart();
  control::useFile(file_);
  found = itemCopyMatching(q);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(std::get<Data>(*found).bytes, "old");
}

TEST_F(Keychain, ItemsAreUniqueAndTheirSecretIsForTrustedApplicationsOnly) {
  Query classless = kItem;
  classless.itemClass.reset();
  EXPECT_EQ(itemAdd(classless), errSecParam);
  EXPECT_EQ(itemAdd(itemQuery(ItemClass::genericPassword, "svc\xff", "acct")), errSecParam);
  ASSERT_EQ(itemAdd(withData(kItem, "secret")), errSecSuccess);
  EXPECT_EQ(itemAdd(kItem), errSecDuplicateItem);
  EXPECT_EQ(itemAdd(itemQuery(ItemClass::internetPassword, "svc", "acct")), errSecSuccess);
  EXPECT_EQ(itemAdd(itemQuery(ItemClass::genericPassword, "svc", "acct2")), errSecSuccess);
  Query rename;
  rename.account = "acct";
  EXPECT_EQ(itemUpdate(itemQuery(ItemClass::genericPassword, "svc", "acct2"), rename), errSecDuplicateItem);

  Query other = withData(itemQuery(ItemClass::genericPassword, "svc", "foreign"), "theirs");
  other.access = accessCreate("", {*trustedApplicationCreateFromPath("/Applications/Other.app")});
  ASSERT_EQ(itemAdd(other), errSecSuccess);
  Query search = itemQuery(ItemClass::genericPassword, "svc", "foreign");
  search.returnAttributes = search.returnRef = true;
  auto found = itemCopyMatching(search);
  ASSERT_TRUE(found.ok());
  const Ref ref = std::get<Ref>(std::get<Dictionary>(*found).at(std::string(kSecValueRef)));

  ASSERT_EQ(keychainSetUserInteractionAllowed(false), errSecSuccess);
  EXPECT_EQ(keychainItemCopyContent(ref).error(), errSecInteractionNotAllowed);
  search.returnData = true;
  EXPECT_EQ(itemCopyMatching(search).error(), errSecInteractionNotAllowed);
  EXPECT_EQ(control::prompts(), 0);
  ASSERT_EQ(keychainSetUserInteractionAllowed(true), errSecSuccess);
  EXPECT_EQ(keychainItemCopyContent(ref).error(), errSecAuthFailed);
  EXPECT_EQ(control::prompts(), 1);

  auto own = itemCopyMatching(withData(kItem, "secret"));  // matches on class, service, account
  ASSERT_TRUE(own.ok());
  Query q = kItem;
  q.returnData = true;
  EXPECT_EQ(std::get<Data>(*itemCopyMatching(q)).bytes, "secret");

  EXPECT_EQ(itemDelete(itemQuery(ItemClass::genericPassword, "svc")), errSecSuccess);  // every match
  EXPECT_EQ(itemDelete(kItem), errSecItemNotFound);
  EXPECT_EQ(control::items()->size(), 1u);  // the internet password
}

TEST_F(Keychain, ASceneLocksTheKeychainOrMakesItsCallsFail) {
  testing::load(R"({"keychain": {"faults": {"delete": -25308, "search": "x", "nothing": -1, "add": 0}}})");
  control::useFile(file_);
  EXPECT_EQ(itemAdd(kItem), errSecSuccess);
  EXPECT_TRUE(itemCopyMatching(kItem).ok());
  EXPECT_EQ(itemDelete(kItem), errSecInteractionNotAllowed);

  testing::load(R"({"keychain": {"locked": true, "wrongRefType": true}})");
  control::useFile(file_);
  EXPECT_EQ(itemDelete(kItem), errSecAuthFailed);  // the person is asked to unlock it and declines
  EXPECT_EQ(control::prompts(), 1);
  control::setLocked(false);
  Query q = kItem;
  q.returnRef = true;
  auto found = itemCopyMatching(q);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(getTypeID(std::get<Ref>(*found)), certificateGetTypeID());
}

}  // namespace
}  // namespace platform::sim::keychain
