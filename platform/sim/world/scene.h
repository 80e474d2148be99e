// The scene: a JSON description of the simulated desktop. The process starts from the scene in
// the file named by VELK_SIM_SCENE, or from the built-in default; tests load their own.
// Sections this layer reads: "bundle", "permissions", "signatures", "keyboard". The others
// ("displays", "apps", "windows", "pasteboard", ...) are kept as given for the parts of the
// desktop that read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"

namespace platform::sim {

// The scene used when VELK_SIM_SCENE is not set.
std::string_view defaultScene();

// Replaces the whole desktop by the one the scene describes. A scene that does not read leaves
// an empty desktop (no bundle identifier, no permissions, no signatures: everything fails
// closed) and returns the reason.
Result<void, std::string> loadScene(const json::Value& scene);
Result<void, std::string> loadSceneText(std::string_view text);
// Loads the scene named by VELK_SIM_SCENE (or the default). Done once on first use of the
// desktop; calling it again reloads.
Result<void, std::string> loadSceneFromEnvironment();
// Why the last scene did not load, if it did not.
std::optional<std::string> sceneError();

// A section of the current scene as given (null when absent), for the parts that read it.
json::Value sceneSection(std::string_view name);

}  // namespace platform::sim
