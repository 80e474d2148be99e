// The access consent panel, the screen consent panel and the status indicator. Each has one
// shared instance, created on first use on the main thread.
#pragma once

#include <string_view>

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform {

class Panel {
 public:
  static Panel& shared();
  Bridged<void> show(const json::Value& request);
  Bridged<void> close(std::string_view token);

 private:
  Panel() = default;
};

class ScreenPanel {
 public:
  static ScreenPanel& shared();
  Bridged<void> show(const json::Value& request);
  Bridged<void> close(std::string_view token);

 private:
  ScreenPanel() = default;
};

class Indicator {
 public:
  static Indicator& shared();
  Bridged<void> update(const json::Value& request);
  Bridged<void> thumbnails(bool on);

 private:
  Indicator() = default;
};

}  // namespace platform
