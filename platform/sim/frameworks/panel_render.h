// Cairo drawing shared by the helper's panels and the apps' windows: shapes, one line of text in
// the desktop's fonts, the controls, and cairo's premultiplied pixels to and from straight RGBA.
// Coordinates are points with the origin at the top-left, y down. Internal to the simulator.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/sim/frameworks/views.h"

namespace platform::sim::appkit::paint {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void setColor(cairo_t* cr, const ca::Color& c);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// One line of text in a box, aligned, squeezed when wider than the box.
void drawLine(cairo_t* cr, const std::string& text, const Font& font, const ca::Color& color, double x,
              double top, double width, double lineHeight, TextAlignment alignment);
// The controls, filling a box of `size` at the origin.
void drawBezel(cairo_t* cr, const Size& size);
void drawPushButton(cairo_t* cr, const std::string& title, const ca::Color& text, bool bezel, const Size& size);
void drawCheckbox(cairo_t* cr, const std::string& title, bool on, const ca::Color& text, const Size& size);
void drawPopUp(cairo_t* cr, const std::optional<std::string>& title, const Size& size);

// A cairo surface holding an image's pixels, premultiplied.
SurfacePtr surfaceOf(const Image& image);
// The surface's pixels, straight, into `into` (sized as the surface).
void copyOut(cairo_surface_t* surface, Image& into);

}  // namespace platform::sim::appkit::paint
