#include "platform/services/Peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/services/Bridge.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

constexpr const char* kRequirement =
    R"(anchor apple generic and certificate leaf[subject.OU] = "ABCDE12345" and identifier "com.velk.assistant" and notarized)";

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string selfSha256() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::string bytes = content.str();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The scene with one signature for this test program, `extra` merged into its entry.
void signSelf(const json::Value& extra) {
  json::Value entry{{"path", selfPath()},       {"identifier", "com.velk.assistant"},
                    {"team", "ABCDE12345"},     {"notarized", true},
                    {"hardenedRuntime", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    if (it->is_null())
      entry.erase(it.key());
    else
      entry[it.key()] = *it;
  }
  sim::testing::load(json::write(json::Value{{"signatures", {entry}}}));
}

// Both ends of a connected socket pair; the peer of each is this process.
struct Pair {
  int ends[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~Pair() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
};

TEST(Peer, TheSignatureMustSatisfyTheRequirementWithTheHardenedRuntime) {
  struct Case {
    const char* name;
    json::Value signature;  // changes to the signed shell's entry
    bool valid;
  };
  const Case cases[] = {
      {"the signed shell", json::Value::object(), true},
      {"the signed shell with its hash", {{"sha256", selfSha256()}}, true},
      {"another team", {{"team", "ZZZZZ99999"}}, false},
      {"no team", {{"team", nullptr}}, false},
      {"another identifier", {{"identifier", "com.velk.other"}}, false},
      {"identifier in other case", {{"identifier", "com.velk.Assistant"}}, false},
      {"not notarized", {{"notarized", false}}, false},
      {"no hardened runtime", {{"hardenedRuntime", false}}, false},
      {"revoked", {{"revoked", true}}, false},
      {"not anchored", {{"anchor", "none"}}, false},
      {"unsigned", {{"path", "/nonexistent/other-program"}}, false},
      {"hash mismatch", {{"sha256", std::string(64, '0')}}, false},
  };
  for (const Case& c : cases) {
    signSelf(c.signature);
    Pair pair;
    EXPECT_EQ(Peer::valid(pair.ends[0], kRequirement), c.valid) << c.name;
  }
}

TEST(Peer, OnlyTheFourClausesJoinedByAndCompile) {
  signSelf(json::Value::object());
  struct Case {
    const char* requirement;
    bool valid;
  };
  const Case cases[] = {
      {kRequirement, true},
      {"identifier \"com.velk.assistant\"", true},
      {"notarized and anchor apple generic", true},
      {"  certificate   leaf [ subject.OU ]=\"ABCDE12345\"\n and\tnotarized ", true},
      {"identifier \"com.velk.\\\"x\"", false},  // compiles, names another identifier
      {"", false},
      {"   ", false},
      {"anchor apple generic and", false},
      {"and notarized", false},
      {"anchor apple", false},
      {"anchor apple generic or notarized", false},
      {"identifier com.velk.assistant", false},
      {"identifier \"com.velk.assistant", false},
      {"identifier = \"com.velk.assistant\"", false},
      {"certificate leaf[subject.CN] = \"ABCDE12345\"", false},
      {"certificate leaf[subject.OU] \"ABCDE12345\"", false},
      {"notarized notarized", false},
      {"(notarized)", false},
      {"Notarized", false},
  };
  for (const Case& c : cases) {
    Pair pair;
    EXPECT_EQ(Peer::valid(pair.ends[0], c.requirement), c.valid) << c.requirement;
  }
}

TEST(Peer, DescriptorsThatAreNotAConnectedPeerFail) {
  signSelf(json::Value::object());
  int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(Peer::valid(file, kRequirement));
  int closed = ::dup(file);
  ::close(closed);
  ::close(file);
  EXPECT_FALSE(Peer::valid(closed, kRequirement));
  EXPECT_FALSE(Peer::valid(-1, kRequirement));
  int unconnected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_FALSE(Peer::valid(unconnected, kRequirement));
  ::close(unconnected);
  // A listening socket has no peer, though the system reports its own creator as one.
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "velk-peer-listener-" + std::to_string(::getpid());
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  EXPECT_FALSE(Peer::valid(listener, kRequirement));
  ::close(listener);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_FALSE(Peer::valid(pipeEnds[0], kRequirement));
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

// A connection accepted from a forked copy of this program, running as `uid` when given.
class ChildPeer {
 public:
  explicit ChildPeer(std::optional<uid_t> uid) {
    std::string name = "velk-peer-test-" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: no file rights
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    int hold[2];
    EXPECT_EQ(::pipe(hold), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(hold[1]);
      if (uid && ::setuid(*uid) != 0) ::_exit(3);
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(4);
      char c;
      (void)!::read(hold[0], &c, 1);  // stay until the parent is done
      ::_exit(0);
    }
    ::close(hold[0]);
    release_ = hold[1];
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 10000) == 1) connection_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
  }
  ~ChildPeer() {
    ::close(release_);
    if (connection_ >= 0) ::close(connection_);
    int status = 0;
    if (child_ > 0) ::waitpid(child_, &status, 0);
  }
  int connection() const { return connection_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  int connection_ = -1;
};

TEST(Peer, APeerOfAnotherUserFails) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  signSelf(json::Value::object());
  {
    ChildPeer same(std::nullopt);
    ASSERT_GE(same.connection(), 0);
    EXPECT_TRUE(Peer::valid(same.connection(), kRequirement));
  }
  {
    ChildPeer other(65534);
    ASSERT_GE(other.connection(), 0);
    EXPECT_FALSE(Peer::valid(other.connection(), kRequirement));
  }
}

}  // namespace
}  // namespace platform
