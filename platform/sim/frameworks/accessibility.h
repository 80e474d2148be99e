// The accessibility interface of the simulated desktop. Elements are handles: every call that
// yields one makes a fresh handle, and two handles are equal when they name the same element
// (the framework's CFEqual). Every call but the element constructors and getPid answers
// AxError::apiDisabled while the process is not trusted for accessibility.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "platform/sim/world/world.h"

namespace platform::sim::ax {

class Element {
 public:
  enum class Kind { systemWide, application, node };

  Kind kind() const { return kind_; }
  // Tells handles apart: each call that yields an element makes a new one.
  std::uint64_t instance() const { return instance_; }
  friend bool operator==(const Element& a, const Element& b) {
    return a.kind_ == b.kind_ && a.pid_ == b.pid_ && a.node_ == b.node_ &&
           a.generation_ == b.generation_;
  }

 private:
  friend struct Handles;
  Kind kind_ = Kind::systemWide;
  std::int32_t pid_ = 0;
  int node_ = kAppElement;
  std::uint64_t generation_ = 0;
  std::uint64_t instance_ = 0;
};

// An attribute's value: a text, a boolean, a number, a point (kAXValueCGPointType), a size
// (kAXValueCGSizeType), an element or a list of elements.
using Value = std::variant<std::string, bool, double, AxPoint, AxSize, Element, std::vector<Element>>;

Element createSystemWide();
Element createApplication(std::int32_t pid);

// One attribute: its value, or AxError::attributeUnsupported, AxError::noValue or another
// error (a failed read).
Result<Value, AxError> copyAttributeValue(const Element& element, std::string_view attribute);
Result<std::vector<std::string>, AxError> copyAttributeNames(const Element& element);
Result<bool, AxError> isAttributeSettable(const Element& element, std::string_view attribute);
// Sets an attribute. Setting "AXFocused" true moves the app's focus to the element.
AxError setAttributeValue(const Element& element, std::string_view attribute, const Value& value);
Result<std::vector<std::string>, AxError> copyActionNames(const Element& element);
// Performs an action with the result the scene gives it; a successful one is recorded.
AxError performAction(const Element& element, std::string_view action);
// The element at a global point: the deepest element, under the topmost window there that
// does not ignore the mouse, whose frame holds the point; the window's app element when its
// app has no element there. Whatever app owns it, also when asked of another app's element.
Result<Element, AxError> copyElementAtPosition(const Element& element, float x, float y);
Result<std::int32_t, AxError> getPid(const Element& element);

// What the simulated apps were asked to do, in order (for tests and the control channel).
std::vector<AxPerformed> performedActions();

}  // namespace platform::sim::ax
