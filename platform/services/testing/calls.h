// Bridge requests for the services' tests: a request sent through the bridge's entry point, and its
// reply read back as JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/base/json.h"
#include "platform/services/Bridge.h"

namespace platform::testing {

// The reply text of one request.
inline std::string op(const json::Value& request) { return call(json::write(request)); }

// The reply of one request as JSON; the test fails when it is not JSON.
inline json::Value reply(const json::Value& request) {
  auto parsed = json::parse(op(request));
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? *parsed : json::Value();
}

}  // namespace platform::testing
