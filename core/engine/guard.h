// Platform calls that must not cut short what follows them: a stop gives back every part of the
// person's computer even when one call fails, and a screen-consent answer is always sent.
#pragma once

#include <utility>

namespace engine {

// Runs `call`; an exception it throws ends only that call.
template <class Call>
void guarded(Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
  } catch (...) {
  }
}

}  // namespace engine
