// Foundation of the simulated desktop: the main bundle, bundles on the virtual file system, the
// home folder and the date components formatter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace platform::sim {

// The running bundle, as the scene's "bundle" describes it.
class Bundle {
 public:
  static Bundle mainBundle();
  // The bundle at a folder of the simulated file system, if there is one.
  static std::optional<Bundle> withPath(std::string_view path);

  const std::optional<std::string>& bundleIdentifier() const { return identifier_; }
  // The bundle's display name (its Info dictionary's name), if it has one.
  const std::optional<std::string>& name() const { return name_; }
  const std::string& bundlePath() const { return bundlePath_; }
  const std::string& executablePath() const { return executablePath_; }
  // The Info dictionary: the scene's keys and "CFBundleIdentifier" when the bundle has one.
  const json::Value& infoDictionary() const { return info_; }

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> name_;
  std::string bundlePath_;
  std::string executablePath_;
  json::Value info_ = json::Value::object();
};

// The person's home folder (the scene's "home").
std::string homeDirectory();

// The date components formatter as the consent panels set it up: the full unit style, the day as
// the only unit.
class DateComponentsFormatter {
 public:
  // `days` in words in the language's locale ("30 days"); none when the formatter answers nothing
  // (the scene's fault "dateComponentsFormatter" makes it so).
  static std::optional<std::string> stringFromDays(std::int64_t days, std::string_view language);
};

}  // namespace platform::sim
