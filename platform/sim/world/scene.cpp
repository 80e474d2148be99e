#include "platform/sim/world/scene.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim {

namespace {

// The desktop a person sees on `make run`: one display, a file manager, a text editor with a note,
// a browser at its start page, a terminal and a password manager (which the policy refuses), each
// window drawing its accessibility elements. The shell stand-in built beside the helper is signed
// as the shell: a signature path starting with "@executable_path/" is taken from the folder of the
// running executable.
constexpr std::string_view kDefaultScene = R"({
  "bundle": {
    "identifier": "com.velk.assistant.computer",
    "name": "Velk Computer Use",
    "path": "/Applications/Velk.app/Contents/Helpers/Velk Computer Use.app"
  },
  "permissions": {
    "accessibility": "granted",
    "screenRecording": "granted",
    "inputMonitoring": "granted"
  },
  "signatures": [
    {
      "path": "@executable_path/../../tools/velk-shell/velk-shell",
      "identifier": "com.velk.assistant",
      "team": "VELKTEAM01",
      "notarized": true,
      "hardenedRuntime": true
    }
  ],
  "displays": [
    {"id": 1, "bounds": [0, 0, 1470, 956], "scale": 2, "main": true}
  ],
  "cursor": [735, 478],
  "home": "/Users/person",
  "files": ["/Users/person/Documents/Notes.txt", "/Users/person/Documents/Plan.md",
            "/Users/person/Downloads/report.pdf"],
  "apps": [
    {"pid": 501, "bundleId": "com.apple.finder", "name": "Finder",
     "bundlePath": "/System/Library/CoreServices/Finder.app",
     "ax": {"windows": [
       {"id": "finder-window", "role": "AXWindow", "title": "Documents", "windowNumber": 41,
        "frame": [40, 60, 620, 400], "actions": ["AXRaise"],
        "children": [
          {"role": "AXButton", "subrole": "AXCloseButton", "frame": [49, 68, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXMinimizeButton", "frame": [69, 68, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXZoomButton", "frame": [89, 68, 12, 12], "actions": ["AXPress"]},
          {"role": "AXGroup", "description": "sidebar", "frame": [40, 88, 150, 372], "children": [
            {"role": "AXStaticText", "value": "Favourites", "frame": [52, 96, 130, 20], "enabled": false},
            {"role": "AXStaticText", "value": "Desktop", "frame": [60, 118, 122, 22]},
            {"role": "AXStaticText", "value": "Documents", "frame": [60, 140, 122, 22]},
            {"role": "AXStaticText", "value": "Downloads", "frame": [60, 162, 122, 22]},
            {"role": "AXStaticText", "value": "Applications", "frame": [60, 184, 122, 22]}
          ]},
          {"role": "AXOutline", "description": "files", "frame": [190, 88, 470, 372], "children": [
            {"role": "AXRow", "frame": [190, 96, 470, 24], "children": [
              {"role": "AXStaticText", "value": "Notes.txt", "frame": [206, 96, 200, 24]},
              {"role": "AXStaticText", "value": "Today, 09:41", "frame": [420, 96, 120, 24]}]},
            {"role": "AXRow", "frame": [190, 120, 470, 24], "children": [
              {"role": "AXStaticText", "value": "Plan.md", "frame": [206, 120, 200, 24]},
              {"role": "AXStaticText", "value": "Yesterday, 17:02", "frame": [420, 120, 120, 24]}]}
          ]}
        ]}
     ]}},
    {"pid": 502, "bundleId": "com.apple.TextEdit", "name": "TextEdit", "active": true,
     "bundlePath": "/System/Applications/TextEdit.app",
     "ax": {"windows": [
       {"id": "editor-window", "role": "AXWindow", "title": "Notes.txt", "windowNumber": 42,
        "frame": [300, 140, 720, 520], "actions": ["AXRaise"],
        "children": [
          {"role": "AXButton", "subrole": "AXCloseButton", "frame": [309, 148, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXMinimizeButton", "frame": [329, 148, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXZoomButton", "frame": [349, 148, 12, 12], "actions": ["AXPress"]},
          {"role": "AXScrollArea", "frame": [300, 168, 720, 492], "children": [
            {"id": "editor-text", "role": "AXTextArea", "description": "text",
             "value": "Notes for the week\n\nMonday: finish the slides for the quarterly review and send them to Dana before noon.\nTuesday: dentist at 8:30, then work from the cafe near the station for the rest of the day.\nWednesday: call the plumber about the kitchen tap, and ask about servicing the boiler too.\nThursday: team lunch at the Italian place on Mill Street.\nFriday: return the library books and pick up the bike from the repair shop.\n\nShopping: oat milk, rye bread, coffee beans, lemons, olive oil, a birthday card for Priya.\n\nReading: the chapter on tide pools was the best part so far. The way the author describes the crabs waiting out the low tide made me want to visit the coast again this summer, maybe in the second week of July.\n\nGarden: water the balcony plants every other evening while the weather stays warm and dry, and move the rosemary to the sunny corner before the weekend.\n\nHoliday: book the ferry to the island for the first week of August, and ask Sam whether the cottage by the harbour is still free for the whole week.\nCall Mum on Sunday evening about the birthday plans, the train times and who brings the cake.\n",
             "frame": [300, 168, 720, 492], "focused": true,
             "settable": ["AXValue", "AXFocused", "AXSelectedText"],
             "attributes": {"AXSelectedText": "", "AXNumberOfCharacters": 1124}}
          ]}
        ]}
     ]}},
    {"pid": 503, "bundleId": "com.apple.Safari", "name": "Safari",
     "bundlePath": "/Applications/Safari.app",
     "ax": {"windows": [
       {"id": "browser-window", "role": "AXWindow", "title": "Start Page", "windowNumber": 43,
        "frame": [560, 60, 880, 520], "actions": ["AXRaise"],
        "children": [
          {"role": "AXButton", "subrole": "AXCloseButton", "frame": [569, 68, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXMinimizeButton", "frame": [589, 68, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXZoomButton", "frame": [609, 68, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "title": "\u2039", "description": "back", "frame": [640, 94, 30, 24],
           "enabled": false, "actions": ["AXPress"]},
          {"role": "AXButton", "title": "\u203a", "description": "forward", "frame": [674, 94, 30, 24],
           "enabled": false, "actions": ["AXPress"]},
          {"role": "AXTextField", "description": "address", "value": "https://example.com/",
           "frame": [760, 94, 560, 24], "settable": ["AXValue", "AXFocused"]},
          {"role": "AXWebArea", "title": "Start Page", "frame": [560, 124, 880, 456], "children": [
            {"role": "AXHeading", "title": "Good morning", "frame": [600, 150, 400, 32]},
            {"role": "AXTextField", "subrole": "AXSearchField", "description": "search", "value": "",
             "frame": [1040, 150, 290, 28], "settable": ["AXValue", "AXFocused"]},
            {"role": "AXButton", "title": "Search", "frame": [1340, 152, 80, 24], "actions": ["AXPress"]},
            {"role": "AXHeading", "title": "Favourites", "frame": [1040, 200, 380, 30]},
            {"role": "AXLink", "title": "Example Domain", "frame": [1040, 240, 180, 20], "actions": ["AXPress"]},
            {"role": "AXLink", "title": "World News", "frame": [1240, 240, 180, 20], "actions": ["AXPress"]},
            {"role": "AXLink", "title": "Weather", "frame": [1040, 266, 180, 20], "actions": ["AXPress"]},
            {"role": "AXLink", "title": "Maps", "frame": [1240, 266, 180, 20], "actions": ["AXPress"]},
            {"role": "AXLink", "title": "Recipes", "frame": [1040, 292, 180, 20], "actions": ["AXPress"]},
            {"role": "AXLink", "title": "More information", "frame": [1240, 292, 180, 20],
             "actions": ["AXPress"]},
            {"role": "AXHeading", "title": "Reading List", "frame": [1040, 340, 380, 30]},
            {"role": "AXLink", "title": "How tide pools work", "frame": [1040, 378, 380, 20],
             "actions": ["AXPress"]},
            {"role": "AXStaticText", "value": "A short guide to the creatures of the shore. 6 min read",
             "frame": [1040, 398, 380, 20]},
            {"role": "AXLink", "title": "Growing rosemary on a balcony", "frame": [1040, 428, 380, 20],
             "actions": ["AXPress"]},
            {"role": "AXStaticText", "value": "Sun, little water and a big pot. 4 min read",
             "frame": [1040, 448, 380, 20]}
          ]}
        ]}
     ]}},
    {"pid": 504, "bundleId": "com.apple.Terminal", "name": "Terminal",
     "bundlePath": "/System/Applications/Utilities/Terminal.app",
     "ax": {"windows": [
       {"id": "terminal-window", "role": "AXWindow", "title": "person \u2014 zsh \u2014 80\u00d724",
        "windowNumber": 44, "frame": [80, 500, 600, 380], "actions": ["AXRaise"],
        "children": [
          {"role": "AXButton", "subrole": "AXCloseButton", "frame": [89, 508, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXMinimizeButton", "frame": [109, 508, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXZoomButton", "frame": [129, 508, 12, 12], "actions": ["AXPress"]},
          {"role": "AXTextArea", "description": "shell", "value": "Last login: Mon Mar  3 09:12:44 on ttys000\nperson@mac ~ % cd Projects/garden\nperson@mac garden % ls\nREADME.md   beds.csv   plan.txt   photos\nperson@mac garden % git status\nOn branch main\nYour branch is up to date with 'origin/main'.\n\nnothing to commit, working tree clean\nperson@mac garden % wc -l beds.csv\n      42 beds.csv\nperson@mac garden % ",
           "frame": [80, 528, 600, 352]}
        ]}
     ]}},
    {"pid": 505, "bundleId": "com.apple.Passwords", "name": "Passwords",
     "bundlePath": "/System/Applications/Passwords.app",
     "ax": {"windows": [
       {"id": "passwords-window", "role": "AXWindow", "title": "Passwords", "windowNumber": 45,
        "frame": [960, 600, 460, 320], "actions": ["AXRaise"],
        "children": [
          {"role": "AXButton", "subrole": "AXCloseButton", "frame": [969, 608, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXMinimizeButton", "frame": [989, 608, 12, 12], "actions": ["AXPress"]},
          {"role": "AXButton", "subrole": "AXZoomButton", "frame": [1009, 608, 12, 12], "actions": ["AXPress"]},
          {"role": "AXList", "description": "accounts", "frame": [960, 628, 170, 292], "children": [
            {"role": "AXStaticText", "value": "example.com", "frame": [972, 640, 150, 22]},
            {"role": "AXStaticText", "value": "mail.example.net", "frame": [972, 664, 150, 22]},
            {"role": "AXStaticText", "value": "shop.example.org", "frame": [972, 688, 150, 22]},
            {"role": "AXStaticText", "value": "bank.example", "frame": [972, 712, 150, 22]}
          ]},
          {"role": "AXGroup", "description": "account", "frame": [1130, 628, 290, 292], "children": [
            {"role": "AXHeading", "title": "example.com", "frame": [1146, 640, 260, 30]},
            {"role": "AXStaticText", "value": "User name", "frame": [1146, 680, 260, 18], "enabled": false},
            {"role": "AXTextField", "description": "user name", "value": "person@example.com",
             "frame": [1146, 700, 260, 24]},
            {"role": "AXStaticText", "value": "Password", "frame": [1146, 734, 260, 18], "enabled": false},
            {"role": "AXTextField", "secure": true, "description": "password",
             "value": "correct horse battery staple", "frame": [1146, 754, 260, 24]},
            {"role": "AXButton", "title": "Edit", "frame": [1342, 880, 64, 24], "actions": ["AXPress"]}
          ]}
        ]}
     ]}}
  ],
  "windows": [
    {"number": 42, "pid": 502, "bounds": [300, 140, 720, 520], "title": "Notes.txt",
     "color": "#ffffff"},
    {"number": 43, "pid": 503, "bounds": [560, 60, 880, 520], "title": "Start Page",
     "color": "#f5f6f8"},
    {"number": 45, "pid": 505, "bounds": [960, 600, 460, 320], "title": "Passwords",
     "color": "#f2f2f4"},
    {"number": 44, "pid": 504, "bounds": [80, 500, 600, 380], "title": "person \u2014 zsh \u2014 80\u00d724",
     "color": "#1f2329"},
    {"number": 41, "pid": 501, "bounds": [40, 60, 620, 400], "title": "Documents",
     "color": "#fbfbfb"}
  ]
})";

std::mutex& desktopMutex() {
  static std::mutex mutex;
  return mutex;
}

struct State {
  Desktop desktop;
  bool loaded = false;
};

State& state() {
  static State s;
  return s;
}

using Error = std::string;

std::string selfExecutable() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// "@executable_path/x" names x in the running executable's folder, so a scene can sign a program
// built beside the helper wherever the build folder is.
std::string relativeToExecutable(const std::string& path) {
  constexpr std::string_view prefix = "@executable_path/";
  if (path.compare(0, prefix.size(), prefix) != 0) return path;
  std::string self = selfExecutable();
  if (self.empty()) return path;
  return (std::filesystem::path(self).parent_path() / path.substr(prefix.size())).string();
}

std::string canonicalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

Result<std::optional<std::string>, Error> optionalText(const json::Value& object, const char* key,
                                                       const std::string& where) {
  const json::Value* v = json::member(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return err(where + "." + key + " must be a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool, Error> optionalBool(const json::Value& object, const char* key, bool fallback,
                                 const std::string& where) {
  const json::Value* v = json::member(object, key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_boolean()) return err(where + "." + key + " must be true or false");
  return v->get<bool>();
}

Result<void, Error> readBundle(const json::Value& scene, Desktop& d) {
  const json::Value* b = json::member(scene, "bundle");
  d.bundle = BundleInfo{};
  d.bundle.executablePath = selfExecutable();
  d.bundle.bundlePath = std::filesystem::path(d.bundle.executablePath).parent_path().string();
  if (b == nullptr || b->is_null()) return {};
  if (!b->is_object()) return err(std::string("scene: bundle must be an object"));
  auto identifier = optionalText(*b, "identifier", "scene: bundle");
  if (!identifier.ok()) return err(identifier.error());
  auto name = optionalText(*b, "name", "scene: bundle");
  if (!name.ok()) return err(name.error());
  auto path = optionalText(*b, "path", "scene: bundle");
  if (!path.ok()) return err(path.error());
  auto executable = optionalText(*b, "executable", "scene: bundle");
  if (!executable.ok()) return err(executable.error());
  d.bundle.identifier = *identifier;
  d.bundle.name = *name;
  if (*path) d.bundle.bundlePath = **path;
  if (*executable) d.bundle.executablePath = **executable;
  return {};
}

Result<Access, Error> readAccess(const json::Value& v, const std::string& where) {
  if (v.is_boolean()) return v.get<bool>() ? Access::granted : Access::denied;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "granted") return Access::granted;
    if (s == "denied") return Access::denied;
    if (s == "grant-on-prompt") return Access::grantOnPrompt;
  }
  return err(where + " must be \"granted\", \"denied\" or \"grant-on-prompt\"");
}

Result<HidAccess, Error> readHidAccess(const json::Value& v, const std::string& where) {
  if (v.is_boolean()) return v.get<bool>() ? HidAccess::granted : HidAccess::denied;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "granted") return HidAccess::granted;
    if (s == "denied") return HidAccess::denied;
    if (s == "unknown") return HidAccess::unknown;
  }
  return err(where + " must be \"granted\", \"denied\" or \"unknown\"");
}

Result<void, Error> readPermissions(const json::Value& scene, Desktop& d) {
  d.accessibility = Access::denied;
  d.screenRecording = Access::denied;
  d.inputMonitoring = HidAccess::unknown;
  const json::Value* p = json::member(scene, "permissions");
  if (p == nullptr || p->is_null()) return {};
  if (!p->is_object()) return err(std::string("scene: permissions must be an object"));
  if (const json::Value* v = json::member(*p, "accessibility")) {
    auto a = readAccess(*v, "scene: permissions.accessibility");
    if (!a.ok()) return err(a.error());
    d.accessibility = *a;
  }
  if (const json::Value* v = json::member(*p, "screenRecording")) {
    auto a = readAccess(*v, "scene: permissions.screenRecording");
    if (!a.ok()) return err(a.error());
    d.screenRecording = *a;
  }
  if (const json::Value* v = json::member(*p, "inputMonitoring")) {
    auto a = readHidAccess(*v, "scene: permissions.inputMonitoring");
    if (!a.ok()) return err(a.error());
    d.inputMonitoring = *a;
  }
  return {};
}

bool isLowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<Signature, Error> readSignature(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return err(where + " must be an object");
  Signature s;
  auto path = optionalText(v, "path", where);
  if (!path.ok()) return err(path.error());
  if (!*path || (*path)->empty()) return err(where + ".path is required");
  s.path = canonicalPath(relativeToExecutable(**path));
  auto identifier = optionalText(v, "identifier", where);
  if (!identifier.ok()) return err(identifier.error());
  if (!*identifier || (*identifier)->empty()) return err(where + ".identifier is required");
  s.identifier = **identifier;
  auto team = optionalText(v, "team", where);
  if (!team.ok()) return err(team.error());
  s.team = team->value_or("");
  auto anchor = optionalText(v, "anchor", where);
  if (!anchor.ok()) return err(anchor.error());
  if (*anchor && **anchor != "apple" && **anchor != "none")
    return err(where + ".anchor must be \"apple\" or \"none\"");
  s.appleAnchor = !*anchor || **anchor == "apple";
  auto notarized = optionalBool(v, "notarized", false, where);
  if (!notarized.ok()) return err(notarized.error());
  s.notarized = *notarized;
  auto hardened = optionalBool(v, "hardenedRuntime", false, where);
  if (!hardened.ok()) return err(hardened.error());
  s.hardenedRuntime = *hardened;
  auto revoked = optionalBool(v, "revoked", false, where);
  if (!revoked.ok()) return err(revoked.error());
  s.revoked = *revoked;
  auto sha = optionalText(v, "sha256", where);
  if (!sha.ok()) return err(sha.error());
  if (*sha) {
    std::string hex = text::ascii_lower(**sha);
    if (hex.size() != 64 || !isLowerHex(hex)) return err(where + ".sha256 must be 64 hex digits");
    s.sha256 = hex;
  }
  return s;
}

Result<void, Error> readSignatures(const json::Value& scene, Desktop& d) {
  d.signatures.clear();
  const json::Value* list = json::member(scene, "signatures");
  if (list == nullptr || list->is_null()) return {};
  if (!list->is_array()) return err(std::string("scene: signatures must be an array"));
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto s = readSignature((*list)[i], "scene: signatures[" + std::to_string(i) + "]");
    if (!s.ok()) return err(s.error());
    d.signatures.push_back(std::move(*s));
  }
  return {};
}

Result<void, Error> apply(const json::Value& scene, const std::string& baseDir, Desktop& d) {
  d = Desktop{};
  if (!scene.is_object()) return err(std::string("scene: must be a JSON object"));
  VELK_TRY(readBundle(scene, d));
  VELK_TRY(readPermissions(scene, d));
  VELK_TRY(readSignatures(scene, d));
  auto keyboard = readKeyboard(scene);
  if (!keyboard.ok()) return err(keyboard.error());
  d.keyboard = *keyboard;
  VELK_TRY(readWorld(scene, baseDir, d.world));
  d.scene = scene;
  return {};
}

// Loads under the desktop's lock. A scene that does not read leaves the empty desktop.
Result<void, Error> load(const json::Value& scene, const std::string& baseDir = {}) {
  State& s = state();
  s.loaded = true;
  auto applied = apply(scene, baseDir, s.desktop);
  if (!applied.ok()) {
    s.desktop = Desktop{};
    s.desktop.sceneError = applied.error();
  }
  return applied;
}

Result<void, Error> loadText(std::string_view text, const std::string& baseDir = {}) {
  auto value = json::parse(text);
  if (!value.ok()) {
    json::Position at = json::position(text, value.error().offset);
    State& s = state();
    s.loaded = true;
    s.desktop = Desktop{};
    s.desktop.sceneError = "scene: " + value.error().message + " at line " +
                           std::to_string(at.line) + " column " + std::to_string(at.column);
    return err(*s.desktop.sceneError);
  }
  return load(*value, baseDir);
}

Result<void, Error> loadFromEnvironment() {
  const char* path = std::getenv("VELK_SIM_SCENE");
  if (path == nullptr || *path == '\0') return loadText(kDefaultScene);
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  if (in) content << in.rdbuf();
  if (!in || in.bad()) {
    State& s = state();
    s.loaded = true;
    s.desktop = Desktop{};
    s.desktop.sceneError = std::string("scene: cannot read ") + path;
    return err(*s.desktop.sceneError);
  }
  return loadText(content.str(), std::filesystem::path(path).parent_path().string());
}

}  // namespace

DesktopLock::DesktopLock() : lock_(desktopMutex()), desktop_(&state().desktop) {
  if (!state().loaded) (void)loadFromEnvironment();
}

std::string_view defaultScene() { return kDefaultScene; }

Result<void, std::string> loadScene(const json::Value& scene) {
  std::lock_guard lock(desktopMutex());
  return load(scene);
}

Result<void, std::string> loadSceneText(std::string_view text) {
  std::lock_guard lock(desktopMutex());
  return loadText(text);
}

Result<void, std::string> loadSceneFromEnvironment() {
  std::lock_guard lock(desktopMutex());
  return loadFromEnvironment();
}

std::optional<std::string> sceneError() {
  DesktopLock d;
  return d->sceneError;
}

json::Value sceneSection(std::string_view name) {
  DesktopLock d;
  const json::Value* v = json::member(d->scene, name);
  return v != nullptr ? *v : json::Value();
}

}  // namespace platform::sim
