// What an app's window shows: its colour (or its image) and, over it, the accessibility elements of
// the AXWindow tied to it, at their frames in tree order, drawn with the text renderer and fonts of
// the helper's panels. The renderer reads a window's face under the desktop's lock and draws it
// without. Internal to the simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/world/world.h"

namespace platform::sim {

// One element as its window shows it.
struct FaceItem {
  enum class Kind {
    titleBar,      // an AXWindow: the bar along its top with its title
    button,        // a rounded control with its title
    windowButton,  // the close, minimise or zoom button of a title bar
    text,          // a static text's value
    field,         // a text field or combo box with its value
    secureField,   // a secure text field: one bullet per character
    area,          // a text area's value, wrapped, without a box
    checkBox,      // its box, its state and its title
    popUp,         // its value (or title) with the arrows
    frame,         // an image or a group: a plain frame
    link,          // its title, underlined
    heading,       // its title, large and bold
  };
  Kind kind = Kind::frame;
  Rect frame;                // global points
  std::string text;          // what it shows; never a secure field's value
  std::size_t bullets = 0;   // a secure field's characters (those that fit)
  int variant = 0;           // a window button: 0 close, 1 minimise, 2 zoom
  bool on = false;           // a check box's state
  bool enabled = true;
  friend bool operator==(const FaceItem&, const FaceItem&) = default;
};

// Everything a window's drawing depends on: two equal faces draw the same pixels.
struct WindowFace {
  std::uint64_t generation = 0;  // of the scene
  std::uint32_t number = 0;
  Rect bounds;
  Color color;
  std::shared_ptr<const Image> image;  // drawn under the elements (only when the scene asks)
  bool dark = false;                   // a dark window: its text is light
  std::vector<FaceItem> items;
  friend bool operator==(const WindowFace&, const WindowFace&) = default;
};

// Pixels [x0, x1) x [y0, y1) of a picture.
struct PixelBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(const PixelBox& other) const {
    return x0 <= other.x0 && y0 <= other.y0 && other.x1 <= x1 && other.y1 <= y1;
  }
  std::size_t pixels() const { return static_cast<std::size_t>(x1 - x0) * (y1 - y0); }
};

// The face of an app's window, read under the desktop's lock; none when no element of it draws (a
// window of the helper's own, a window with an image whose scene does not ask for its elements, a
// window without a tied AXWindow or whose elements all lack a frame inside it).
std::optional<WindowFace> faceOf(const World& world, const Window& window);

// Draws the part `box` of the face pictured at `columns` by `rows` pixels: straight RGBA pixels of
// the box's size, the window's top-left pixel at (0, 0) of the whole picture.
Image drawFace(const WindowFace& face, std::uint32_t columns, std::uint32_t rows, const PixelBox& box);

// How many times a face was drawn since the process started.
std::uint64_t faceDrawings();

}  // namespace platform::sim
