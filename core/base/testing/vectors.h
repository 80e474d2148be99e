// The public test vectors beside the project, read in place. A test that needs them skips when
// their folder is absent, and says so in words the test run's summary counts.
#pragma once

#include <filesystem>
#include <string>

namespace testing_vectors {

inline const std::filesystem::path kFolder = VELK_VECTORS;

inline bool absent() { return !std::filesystem::is_directory(kFolder); }

inline std::string absent_message() {
  return "the public test vectors folder is absent (" + kFolder.string() + ")";
}

}  // namespace testing_vectors
