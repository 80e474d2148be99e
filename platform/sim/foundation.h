// Foundation of the simulated desktop: the main bundle.
#pragma once

#include <optional>
#include <string>

namespace platform::sim {

// The running bundle, as the scene's "bundle" describes it.
class Bundle {
 public:
  static Bundle mainBundle();

  const std::optional<std::string>& bundleIdentifier() const { return identifier_; }
  // The bundle's display name (its Info dictionary's name), if it has one.
  const std::optional<std::string>& name() const { return name_; }
  const std::string& bundlePath() const { return bundlePath_; }
  const std::string& executablePath() const { return executablePath_; }

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> name_;
  std::string bundlePath_;
  std::string executablePath_;
};

}  // namespace platform::sim
