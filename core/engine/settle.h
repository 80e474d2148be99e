// Pieces shared by the foreground and background input paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine.h"

namespace engine {

// Text is typed in pieces of this many characters (code points).
inline constexpr std::size_t kTypePiece = 32;
// Time for the screen to show the result of the input before the closing screenshot.
inline constexpr std::chrono::milliseconds kSettle{350};

// The pieces of a text of at most `size` code points each, in order; no piece ends inside "\r\n".
std::vector<std::string_view> pieces(std::string_view text, std::size_t size);

// The end of every successful input action: the settle pause (cut short by the person's stop),
// then a fresh screenshot of the main display, which becomes the session's frame. A failed
// screenshot gives none.
std::optional<Shot> settle(Engine& e, const std::string& session, const Target& target, Instant now);

}  // namespace engine
