// The Carbon Event Manager of the simulated desktop, as far as global hot keys go: hot keys
// registered on the application's event target with an exact key-and-modifier match, event
// handlers installed there, and the window server's side of a key press: a key that matches a
// registered hot key is taken and handed to the handlers as a hot-key event; any other key goes
// on to the front app.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sim/frameworks/events.h"

namespace platform::sim::carbon {

using OSStatus = std::int32_t;
using OSType = std::uint32_t;

// A four-character code, such as 'VCU1'.
constexpr OSType fourCharCode(const char (&code)[5]) {
  return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus errAECoercionFail = -1700;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;

inline constexpr OSType kEventClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr OSType kEventParamDirectObject = fourCharCode("----");
inline constexpr OSType typeEventHotKeyID = fourCharCode("hkid");

// Modifier bits of a hot key.
inline constexpr std::uint32_t cmdKey = 0x100;
inline constexpr std::uint32_t shiftKey = 0x200;
inline constexpr std::uint32_t optionKey = 0x800;
inline constexpr std::uint32_t controlKey = 0x1000;
// The bit of a modifier key by name: "command", "shift", "option" or "control"; 0 for any other.
std::uint32_t modifierKeyNamed(std::string_view name);

struct EventHotKeyID {
  OSType signature = 0;
  std::uint32_t id = 0;
  friend bool operator==(const EventHotKeyID&, const EventHotKeyID&) = default;
};

struct EventTypeSpec {
  OSType eventClass = 0;
  std::uint32_t eventKind = 0;
};

// A Carbon event: its class and kind, typed parameters, and the Core Graphics event it came
// from, if any.
struct Event {
  struct Parameter {
    OSType type = 0;
    std::vector<unsigned char> bytes;
  };
  OSType eventClass = 0;
  std::uint32_t eventKind = 0;
  std::map<OSType, Parameter> parameters;
  std::optional<cg::Event> cgEvent;
};

struct OpaqueEventTargetRef;
struct OpaqueEventHotKeyRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHandlerCallRef;
using EventTargetRef = OpaqueEventTargetRef*;
using EventHotKeyRef = OpaqueEventHotKeyRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventRef = const Event*;
using EventHandlerUPP = OSStatus (*)(EventHandlerCallRef next, EventRef event, void* userData);

EventTargetRef getApplicationEventTarget();

// Registers a hot key for the target. The same key and modifiers registered already (by this
// app or another) give eventHotKeyExistsErr.
OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                             EventTargetRef target, std::uint32_t options, EventHotKeyRef* outRef);
OSStatus unregisterEventHotKey(EventHotKeyRef hotKey);

// Installs a handler for the listed event types; handlers installed later are called first.
OSStatus installEventHandler(EventTargetRef target, EventHandlerUPP handler, std::size_t numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);

// Copies a parameter of the event: eventParameterNotFoundErr when it has none by that name,
// errAECoercionFail when it is of another type.
OSStatus getEventParameter(EventRef event, OSType name, OSType desiredType, OSType* outActualType,
                           std::size_t bufferSize, std::size_t* outActualSize, void* outData);

// The Core Graphics event of a Carbon event; none for an event that did not come from one.
std::optional<cg::Event> copyEventCGEvent(EventRef event);

// ---- the window server's side ----

// A key going down: its virtual key code, the hot-key modifier bits held, and the Core Graphics
// event that carries it (its source process and state).
struct KeyPress {
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  std::optional<cg::Event> cgEvent;
};

// What became of a key press: taken by a hot key (then the status the handlers returned,
// eventNotHandledErr when none handled it), or passed on: to the receiver of keys not taken when
// one is set (`received`), else left to the window server, which hands it to the front app.
struct KeyOutcome {
  bool taken = false;
  OSStatus status = eventNotHandledErr;
  bool received = false;
};

// Routes a key press on the main thread: a hot key whose key code and modifiers match exactly
// takes it, else it goes to the receiver of keys not taken.
KeyOutcome pressKey(const KeyPress& press);

// Where keys that no hot key takes go instead of the front app (tests watch them so). None: the
// window server's own way, to the front app.
void setKeysNotTaken(std::function<void(const KeyPress&)> receiver);

// ---- for tests and scripts ----

struct HotKey {
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  EventHotKeyID id;
  friend bool operator==(const HotKey&, const HotKey&) = default;
};
// The hot keys registered now, in registration order.
std::vector<HotKey> registeredHotKeys();
// How many handlers are installed on the application target.
std::size_t installedHandlers();
// The next registration returns this status, with a reference or without one, and registers
// nothing unless it is a success with a reference. Outcomes queue up in order.
void injectRegistration(OSStatus status, bool withReference = false);
// Forgets every hot key and injected outcome (handlers stay, as they do for a process's life).
void resetHotKeys();

}  // namespace platform::sim::carbon
