// Helpers for tests that script the simulated desktop.
#pragma once

#include <string>

#include "core/base/json.h"

namespace platform::sim::testing {

// Loads a scene given as JSON text; the test fails when it does not load.
void load(const std::string& scene);

// A fresh private folder for the test's files (sockets, scenes), removed at exit of the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace platform::sim::testing
