#include "core/base/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Feed {
  std::size_t limit;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

std::vector<std::string> frame(const Feed& f) {
  io::LineFramer framer(f.limit);
  std::vector<std::string> out;
  auto on_line = [&](std::string_view line) { out.emplace_back(line); };
  for (const std::string& c : f.chunks) framer.feed(c, on_line);
  framer.finish(on_line);
  return out;
}

TEST(LineFramer, CutsLinesAndDropsLongOnesWhole) {
  const Feed cases[] = {
      {8, {"a\nb\n"}, {"a", "b"}},
      {8, {"ab", "c", "d\n"}, {"abcd"}},
      {8, {"ab\ncd", "ef\n"}, {"ab", "cdef"}},
      {8, {"last"}, {"last"}},
      {8, {"a\r\n"}, {"a\r"}},
      {8, {"\n\n"}, {"", ""}},
      {4, {"abcd\n"}, {"abcd"}},
      {4, {"abcde\nxy\n"}, {"xy"}},
      {4, {"abc", "de", "fgh\nok\n"}, {"ok"}},
      {4, {"ab", "cd", "\n"}, {"abcd"}},
      {4, {"abcd", "e"}, {}},
      {4, {"abcdefgh", "ijkl", "\n", "z"}, {"z"}},
  };
  for (const Feed& c : cases) {
    std::string where;
    for (const auto& chunk : c.chunks) where += "[" + chunk + "]";
    EXPECT_EQ(frame(c), c.lines) << where;
  }
}

TEST(LineFramer, MemoryStaysWithinTheLimitWhileALongLineStreamsIn) {
  constexpr std::size_t kLimit = 1'048'576;
  io::LineFramer framer(kLimit);
  std::vector<std::string> lines;
  auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
  std::string chunk(8'192, 'x');
  for (int i = 0; i < 512; ++i) {  // 4 MiB without a line feed
    framer.feed(chunk, on_line);
    ASSERT_LE(framer.held(), kLimit);
  }
  framer.feed("\n{}\n", on_line);
  EXPECT_EQ(lines, std::vector<std::string>{"{}"});
}

TEST(LineFramer, ALongLineLeavesNoMemoryBehind) {
  // A reader may wait long after a line (for the engine, say): what a long line took must not
  // stay with it, whether the line was dropped or delivered.
  constexpr std::size_t kLimit = 1'048'576;
  for (std::size_t length : {kLimit + 100'000, kLimit}) {
    io::LineFramer framer(kLimit);
    std::size_t delivered = 0;
    std::size_t held_at_next_line = 0;
    auto on_line = [&](std::string_view line) {
      ++delivered;
      if (line == "{}") held_at_next_line = framer.held();
    };
    std::string chunk(8'192, 'x');
    for (std::size_t fed = 0; fed < length; fed += chunk.size())
      framer.feed(std::string_view(chunk).substr(0, std::min(chunk.size(), length - fed)), on_line);
    if (length > kLimit) {
      EXPECT_LE(framer.held(), io::LineFramer::kKeptRoom) << "while the rest is dropped";
    }
    framer.feed("\n{}\n", on_line);
    EXPECT_EQ(delivered, length > kLimit ? 1u : 2u) << length;
    EXPECT_LE(held_at_next_line, io::LineFramer::kKeptRoom) << length;
    EXPECT_LE(framer.held(), io::LineFramer::kKeptRoom) << length;
  }
}

TEST(Fd, ClosesWhatItOwnsOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int kept = -1;
  {
    io::Fd a(fds[0]);
    io::Fd b(std::move(a));
    EXPECT_FALSE(a.valid());
    io::Fd c(fds[1]);
    c = std::move(b);  // closes the write end
    EXPECT_EQ(c.get(), fds[0]);
    kept = ::dup(c.get());
  }
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // the read end went with its owner
  char byte;
  EXPECT_EQ(::read(kept, &byte, 1), 0);  // no writer is left
  ::close(kept);
}

}  // namespace
