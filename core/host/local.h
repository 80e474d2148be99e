// The operations the core carries out itself, without the platform layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Largest steps file of a scheduled run.
inline constexpr std::size_t kMaxSteps = 1'048'576;

// The bytes of the regular file at `path` (links followed), when it holds at most `limit` bytes.
// The opened file itself is checked and read, so a path swapped after the check (a FIFO, a
// growing file) can neither block the caller nor exceed the limit.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit);

// The bytes of a scheduled run's steps file: the path must be absolute and end in exactly
// "steps.json" (with no NUL anywhere), and the file there must be a regular file of at most
// kMaxSteps bytes.
std::optional<std::string> read_steps(std::string_view path);

// The journal's temporary file: `journal` with its extension replaced by "tmp".
std::string temporary_path(std::string_view journal);

// Writes `bytes` to the temporary file beside `journal`, then renames it over `journal`.
// Failures are silent; at worst the journal keeps its older content.
void write_journal(const std::string& journal, std::string_view bytes);

// 32 random bytes as 64 lowercase hex digits; empty when the system's random source fails.
std::string token();

// Wall-clock milliseconds since the Unix epoch; 0 before it.
std::uint64_t unix_ms();

}  // namespace app
