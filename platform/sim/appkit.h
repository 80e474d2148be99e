// AppKit of the simulated desktop: the application object and the workspace.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/desktop.h"

namespace platform::sim {

// A URL made from text; the text must have a scheme and only characters a URL may hold.
class Url {
 public:
  static std::optional<Url> fromString(std::string_view text);
  const std::string& absoluteString() const { return text_; }

 private:
  std::string text_;
};

class Application {
 public:
  static Application& shared();
  void setActivationPolicy(ActivationPolicy policy);
  ActivationPolicy activationPolicy() const;
};

class Workspace {
 public:
  static Workspace& shared();
  // Opens a URL; the simulated desktop records it. Returns whether it opened.
  bool openURL(const Url& url);
  // Every URL opened so far, in order.
  std::vector<std::string> openedURLs() const;
};

}  // namespace platform::sim
