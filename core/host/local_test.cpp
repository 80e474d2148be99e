#include "core/host/local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velk-local-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path file(const fs::path& relative, std::size_t size) {
    fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 's');
    return p;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root;
};

TEST_F(Folder, ReadStepsOnlyReadsASmallRegularFileNamedStepsJson) {
  fs::path ten = file("run/steps.json", 10);
  file("exact/steps.json", app::kMaxSteps);
  file("over/steps.json", app::kMaxSteps + 1);
  file("case/Steps.json", 10);
  file("ext/steps.json.bak", 10);
  fs::create_directories(root / "dir/steps.json");
  fs::create_directories(root / "link");
  fs::create_symlink(ten, root / "link/steps.json");
  fs::create_directories(root / "fifo");
  ASSERT_EQ(::mkfifo((root / "fifo/steps.json").c_str(), 0600), 0);  // would block a plain open
  fs::create_directories(root / "dev");
  fs::create_symlink("/dev/zero", root / "dev/steps.json");  // endless

  struct Case {
    std::string path;
    std::optional<std::size_t> size;
  };
  std::string relative = fs::relative(ten, fs::current_path()).string();
  const Case cases[] = {
      {ten.string(), 10},
      {relative, std::nullopt},
      {"steps.json", std::nullopt},
      {(root / "exact/steps.json").string(), app::kMaxSteps},
      {(root / "over/steps.json").string(), std::nullopt},
      {(root / "case/Steps.json").string(), std::nullopt},
      {(root / "ext/steps.json.bak").string(), std::nullopt},
      {(root / "dir/steps.json").string(), std::nullopt},
      {(root / "link/steps.json").string(), 10},
      {(root / "fifo/steps.json").string(), std::nullopt},
      {(root / "dev/steps.json").string(), std::nullopt},
      {(root / "missing/steps.json").string(), std::nullopt},
      {(root / "run/steps.json/").string(), std::nullopt},
      {ten.string() + std::string(1, '\0') + "/steps.json", std::nullopt},
  };
  for (const Case& c : cases) {
    auto bytes = app::read_steps(c.path);
    ASSERT_EQ(bytes.has_value(), c.size.has_value()) << c.path;
    if (bytes) {
      EXPECT_EQ(bytes->size(), *c.size) << c.path;
    }
  }
  EXPECT_EQ(app::read_steps(ten.string()), std::string(10, 's'));
}

// What this thread has read through the system so far (its "rchar"), not counting the read that
// asks; none where the system keeps no such count.
struct ReadSoFar {
  std::uint64_t before;  // bytes read before this reading
  std::uint64_t own;     // bytes this reading took
};
std::optional<ReadSoFar> bytes_read_so_far() {
  int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[4096];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const char* rchar = std::strstr(text, "rchar: ");
  if (rchar == nullptr) return std::nullopt;
  return ReadSoFar{std::strtoull(rchar + 7, nullptr, 10), static_cast<std::uint64_t>(n)};
}

TEST(Local, AFileWhoseSizeUnderstatesItsContentIsRefusedAtTheLimit) {
  // Files under /proc are regular files of size 0 whose content is made as they are read.
  for (const char* path : {"/proc/self/status", "/proc/self/maps"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path, &st), 0) << path;
    ASSERT_TRUE(S_ISREG(st.st_mode)) << path;
    ASSERT_EQ(st.st_size, 0) << path;

    auto before = bytes_read_so_far();
    EXPECT_EQ(app::read_regular_file(path, 64), std::nullopt) << path;
    auto after = bytes_read_so_far();
    // Nothing past the limit was read: one byte more than the limit tells that the file is over it.
    if (before && after) {
      EXPECT_LE(after->before - before->before - before->own, 65u) << path;
    }

    auto whole = app::read_regular_file(path, 1'048'576);
    ASSERT_TRUE(whole.has_value()) << path;
    EXPECT_GT(whole->size(), 64u) << path;
  }
}

TEST_F(Folder, TheJournalIsReplacedThroughATemporaryFile) {
  std::string journal = (root / "held.json").string();
  std::ofstream(journal) << "old content that is longer";
  app::write_journal(journal, R"({"keys":[56],"buttons":["left"]})");
  EXPECT_EQ(slurp(journal), R"({"keys":[56],"buttons":["left"]})");
  EXPECT_FALSE(fs::exists(root / "held.tmp"));

  // A missing folder: nothing is written and nothing fails.
  app::write_journal((root / "gone/held.json").string(), "{}");
  EXPECT_FALSE(fs::exists(root / "gone"));
}

TEST(Local, TemporaryPathReplacesTheExtension) {
  EXPECT_EQ(app::temporary_path("/s/held.json"), "/s/held.tmp");
  EXPECT_EQ(app::temporary_path("/s.d/held"), "/s.d/held.tmp");
  EXPECT_EQ(app::temporary_path("/s/.held"), "/s/.held.tmp");
}

TEST(Local, TokensAreFreshLowercaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    std::string t = app::token();
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(Local, UnixMsIsAfterTheProjectBegan) {
  EXPECT_GT(app::unix_ms(), 1'700'000'000'000u);  // 2023-11-14
}

}  // namespace
