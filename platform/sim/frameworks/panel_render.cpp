// Draws the helper's panels with cairo: the window's background and disabled title-bar buttons,
// then its views, text in a real font.
#include "platform/sim/frameworks/panel_render.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/sim/frameworks/windows.h"

namespace platform::sim::appkit {

namespace paint {

namespace {

const char* kSans = "DejaVu Sans";
const char* kMono = "DejaVu Sans Mono";
const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr double kAscent = 0.929;   // of the face, in ems
constexpr double kDescent = 0.236;

const ca::Color kControlFill{1, 1, 1, 1};
const ca::Color kControlBorder{0, 0, 0, 0.22};

// The desktop's four faces, read from their files once and kept for the process's life: text is
// drawn without a font lookup (nor the font configuration's caches) on the way. A face whose file
// cannot be read is looked up by its name.
cairo_font_face_t* faceOf(const Font& font) {
  struct Faces {
    cairo_font_face_t* face[2][2];  // [monospaced][bold]
  };
  static const Faces faces = [] {
    static constexpr const char* kFiles[2][2] = {{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
                                                 {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"}};
    Faces made{};
    FT_Library library = nullptr;
    const bool freetype = FT_Init_FreeType(&library) == 0;
    for (int mono = 0; mono < 2; ++mono)
      for (int bold = 0; bold < 2; ++bold) {
        FT_Face file = nullptr;
        const std::string path = std::string(kFontFolder) + kFiles[mono][bold];
        made.face[mono][bold] =
            freetype && FT_New_Face(library, path.c_str(), 0, &file) == 0
                ? cairo_ft_font_face_create_for_ft_face(file, 0)
                : cairo_toy_font_face_create(mono ? kMono : kSans, CAIRO_FONT_SLANT_NORMAL,
                                             bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      }
    return made;
  }();
  return faces.face[font.monospaced ? 1 : 0][font.weight == FontWeight::regular ? 0 : 1];
}

void selectFont(cairo_t* cr, const Font& font) {
  cairo_set_font_face(cr, faceOf(font));
  cairo_set_font_size(cr, font.pointSize);
}

}  // namespace

void setColor(cairo_t* cr, const ca::Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void drawLine(cairo_t* cr, const std::string& text, const Font& font, const ca::Color& color, double x,
              double top, double width, double lineHeight, TextAlignment alignment) {
  if (text.empty() || !(width > 0)) return;  // squeezed to nothing, it would break the context's matrix
  selectFont(cr, font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  double advance = extents.x_advance;
  double squeeze = advance > width && advance > 0 ? width / advance : 1;
  double shown = advance * squeeze;
  double left = x;
  if (alignment == TextAlignment::center) left = x + (width - shown) / 2;
  if (alignment == TextAlignment::right) left = x + width - shown;
  double baseline = top + (lineHeight - (kAscent + kDescent) * font.pointSize) / 2 + kAscent * font.pointSize;
  cairo_save(cr);
  cairo_translate(cr, left, baseline);
  cairo_scale(cr, squeeze, 1);
  cairo_move_to(cr, 0, 0);
  setColor(cr, color);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

void drawBezel(cairo_t* cr, const Size& size) {
  double h = std::min(size.height, 22.0);
  double y = (size.height - h) / 2;
  cairo_save(cr);
  roundedRect(cr, 0.5, y + 1.5, size.width - 1, h - 1, 5);
  setColor(cr, {0, 0, 0, 0.10});
  cairo_fill(cr);
  roundedRect(cr, 0.5, y + 0.5, size.width - 1, h - 1, 5);
  setColor(cr, kControlFill);
  cairo_fill_preserve(cr);
  setColor(cr, kControlBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void drawPushButton(cairo_t* cr, const std::string& title, const ca::Color& text, bool bezel, const Size& size) {
  Font font = Font::systemFont(13);
  if (bezel) drawBezel(cr, size);
  drawLine(cr, title, font, text, 6, (size.height - font.lineHeight()) / 2, size.width - 12, font.lineHeight(),
           TextAlignment::center);
}

void drawCheckbox(cairo_t* cr, const std::string& title, bool on, const ca::Color& text, const Size& size) {
  Font font = Font::systemFont(13);
  double box = 14;
  double y = (size.height - box) / 2;
  roundedRect(cr, 0.5, y + 0.5, box - 1, box - 1, 3);
  setColor(cr, on ? Color::controlAccentColor().value : kControlFill);
  cairo_fill_preserve(cr);
  setColor(cr, on ? Color::controlAccentColor().value : kControlBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (on) {
    cairo_move_to(cr, 3.5, y + 7);
    cairo_line_to(cr, 6, y + 10);
    cairo_line_to(cr, 10.5, y + 4);
    setColor(cr, {1, 1, 1, 1});
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  drawLine(cr, title, font, text, box + 4, (size.height - font.lineHeight()) / 2, size.width - box - 4,
           font.lineHeight(), TextAlignment::left);
}

void drawPopUp(cairo_t* cr, const std::optional<std::string>& title, const Size& size) {
  drawBezel(cr, size);
  Font font = Font::systemFont(13);
  if (title) {
    drawLine(cr, *title, font, Color::labelColor().value, 8, (size.height - font.lineHeight()) / 2,
             size.width - 36, font.lineHeight(), TextAlignment::left);
  }
  // The arrows: an accent square at the trailing end with two white chevrons.
  double h = std::min(size.height, 22.0) - 5;
  double y = (size.height - h) / 2;
  double x = size.width - h - 3;
  roundedRect(cr, x, y, h, h, 4);
  setColor(cr, Color::controlAccentColor().value);
  cairo_fill(cr);
  double cx = x + h / 2;
  double cy = y + h / 2;
  setColor(cr, {1, 1, 1, 1});
  cairo_set_line_width(cr, 1.5);
  cairo_move_to(cr, cx - 3, cy - 1.5);
  cairo_line_to(cr, cx, cy - 4.5);
  cairo_line_to(cr, cx + 3, cy - 1.5);
  cairo_move_to(cr, cx - 3, cy + 1.5);
  cairo_line_to(cr, cx, cy + 4.5);
  cairo_line_to(cr, cx + 3, cy + 1.5);
  cairo_stroke(cr);
}

SurfacePtr surfaceOf(const Image& image) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                                static_cast<int>(image.height)),
                     &cairo_surface_destroy);
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  if (data == nullptr || image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) return surface;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      std::uint32_t a = p[3];
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

void copyOut(cairo_surface_t* surface, Image& into) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto width = static_cast<std::size_t>(into.width);
  if (data == nullptr || into.rgba.size() < width * into.height * 4) return;
  for (std::size_t y = 0; y < into.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t px = row[x];
      std::uint32_t a = px >> 24;
      std::uint8_t* out = &into.rgba[(y * width + x) * 4];
      auto straight = [a](std::uint32_t c) -> std::uint8_t {
        if (a == 255) return static_cast<std::uint8_t>(c);  // opaque: nothing to undo
        return a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = straight((px >> 16) & 0xFF);
      out[1] = straight((px >> 8) & 0xFF);
      out[2] = straight(px & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

}  // namespace paint

namespace {

using namespace paint;

const ca::Color kWindowBorder{0, 0, 0, 0.22};
const ca::Color kDisabledButton{0.80, 0.80, 0.80, 1};

void drawLabel(cairo_t* cr, const TextField& label, const Size& size) {
  const Font& font = label.font();
  double lineHeight = font.lineHeight();
  double top = 0;
  for (const std::string& line : label.lines(size.width)) {
    drawLine(cr, line, font, label.textColor().value, 2, top, size.width - 4, lineHeight, label.alignment());
    top += lineHeight;
  }
}

void drawButton(cairo_t* cr, const Button& button, const Size& size) {
  ca::Color text = button.isEnabled() ? Color::labelColor().value : Color::secondaryLabelColor().value;
  if (button.buttonType() == ButtonType::checkbox)
    drawCheckbox(cr, button.title(), button.state() == ControlState::on, text, size);
  else
    drawPushButton(cr, button.title(), text, button.bezelStyle() == BezelStyle::rounded, size);
}

void drawImage(cairo_t* cr, const ImageView& view, const Size& size) {
  const auto& image = view.image();
  if (!image || !image->pixels || image->pixels->width == 0 || image->pixels->height == 0) return;
  Rect at = view.imageRect();  // y upwards inside the view
  if (at.size.width <= 0 || at.size.height <= 0) return;
  SurfacePtr surface = surfaceOf(*image->pixels);
  cairo_save(cr);
  cairo_translate(cr, at.origin.x, size.height - at.origin.y - at.size.height);
  cairo_scale(cr, at.size.width / image->pixels->width, at.size.height / image->pixels->height);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void addPath(cairo_t* cr, const ca::Path& path) {
  cairo_new_path(cr);
  for (const ca::Path::Element& e : path.elements()) {
    switch (e.op) {
      case ca::Path::Op::move: cairo_move_to(cr, e.point.x, e.point.y); break;
      case ca::Path::Op::line: cairo_line_to(cr, e.point.x, e.point.y); break;
      case ca::Path::Op::close: cairo_close_path(cr); break;
      case ca::Path::Op::ellipse: {
        const ca::Rect& r = e.rect;
        if (r.size.width <= 0 || r.size.height <= 0) break;
        cairo_save(cr);
        cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
        cairo_scale(cr, r.size.width / 2, r.size.height / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
        break;
      }
    }
  }
}

void fillAndStroke(cairo_t* cr, const ca::ShapeLayer& shape) {
  if (shape.fillColor()) {
    addPath(cr, shape.path());
    setColor(cr, *shape.fillColor());
    cairo_fill(cr);
  }
  if (shape.strokeColor() && shape.lineWidth() > 0) {
    addPath(cr, shape.path());
    setColor(cr, *shape.strokeColor());
    cairo_set_line_width(cr, shape.lineWidth());
    cairo_set_line_join(cr, shape.lineJoin() == ca::LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : shape.lineJoin() == ca::LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  }
}

// Draws a layer's sublayers as they are seen now, in the layer's coordinates (y upwards).
void drawSublayers(cairo_t* cr, const ca::Layer& layer, double time) {
  for (const auto& sub : layer.sublayers()) {
    ca::LayerValues shown = sub->presentationAt(time);
    if (shown.opacity <= 0) continue;
    const ca::Rect& b = sub->bounds();
    cairo_save(cr);
    cairo_translate(cr, shown.position.x, shown.position.y);
    cairo_scale(cr, shown.scale, shown.scale);
    cairo_translate(cr, -sub->anchorPoint().x * b.size.width - b.origin.x,
                    -sub->anchorPoint().y * b.size.height - b.origin.y);
    cairo_push_group(cr);
    if (const auto* shape = dynamic_cast<const ca::ShapeLayer*>(sub.get()); shape && !shape->path().empty()) {
      if (sub->shadowOpacity() > 0 && shape->fillColor()) {
        // The shadow: the shape's outline, offset, in the shadow's colour (without the blur).
        cairo_save(cr);
        cairo_translate(cr, sub->shadowOffset().width, sub->shadowOffset().height);
        addPath(cr, shape->path());
        setColor(cr, sub->shadowColor().withAlpha(sub->shadowColor().alpha * sub->shadowOpacity()));
        cairo_fill(cr);
        cairo_restore(cr);
      }
      fillAndStroke(cr, *shape);
    }
    drawSublayers(cr, *sub, time);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::min(1.0, shown.opacity));
    cairo_restore(cr);
  }
}

// Draws a view whose frame is in a superview `parentHeight` points high (y upwards), with the
// context's origin at the superview's top-left corner.
void drawView(cairo_t* cr, const View& view, double parentHeight) {
  if (view.isHidden()) return;
  const Rect& frame = view.frame();
  cairo_save(cr);
  cairo_translate(cr, frame.origin.x, parentHeight - frame.origin.y - frame.size.height);
  if (view.masksToBounds) {
    roundedRect(cr, 0, 0, frame.size.width, frame.size.height, view.cornerRadius);
    cairo_clip(cr);
  }
  if (const auto* label = dynamic_cast<const TextField*>(&view)) drawLabel(cr, *label, frame.size);
  if (const auto* button = dynamic_cast<const Button*>(&view)) drawButton(cr, *button, frame.size);
  if (const auto* popup = dynamic_cast<const PopUpButton*>(&view)) drawPopUp(cr, popup->titleOfSelectedItem(), frame.size);
  if (const auto* image = dynamic_cast<const ImageView*>(&view)) drawImage(cr, *image, frame.size);
  for (const auto& sub : view.subviews()) drawView(cr, *sub, frame.size.height);
  if (auto layer = view.layer()) {
    // Layer geometry has y upwards from the view's bottom edge.
    cairo_save(cr);
    cairo_translate(cr, 0, frame.size.height);
    cairo_scale(cr, 1, -1);
    drawSublayers(cr, *layer, ca::currentMediaTime());
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace

ca::Color windowBackgroundColor() { return {0.925, 0.925, 0.925, 1}; }

void Panel::paint(Image& into, double scale) const {
  int width = static_cast<int>(into.width);
  int height = static_cast<int>(into.height);
  if (width <= 0 || height <= 0 || into.rgba.size() < static_cast<std::size_t>(width) * height * 4) return;
  paint::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
  paint::ContextPtr context(cairo_create(surface.get()), &cairo_destroy);
  cairo_t* cr = context.get();
  cairo_scale(cr, scale, scale);

  const double w = frame_.size.width;
  const double h = frame_.size.height;
  const double radius = 10;
  if (background_.alpha > 0) {
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    setColor(cr, background_);
    cairo_fill(cr);
  }
  if (shadow_) {
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    setColor(cr, kWindowBorder);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }

  if ((styleMask_ & kWindowStyleMaskTitled) != 0) {
    // The close, minimise and zoom buttons, disabled: this style has none of them enabled.
    for (int i = 0; i < 3; ++i) {
      cairo_arc(cr, 13 + 20 * i, 13, 6, 0, 2 * M_PI);
      setColor(cr, kDisabledButton);
      cairo_fill_preserve(cr);
      setColor(cr, {0, 0, 0, 0.12});
      cairo_stroke(cr);
    }
    if (titleVisibility_ == TitleVisibility::visible && !title_.empty()) {
      Font font = Font::systemFont(13);
      drawLine(cr, title_, font, Color::labelColor().value, 70, 6, w - 140, font.lineHeight(), TextAlignment::center);
    }
  }

  if (content_) {
    Rect content = contentRectForFrame();
    cairo_save(cr);
    cairo_translate(cr, 0, h - content.size.height);
    drawView(cr, *content_, content.size.height);
    cairo_restore(cr);
  }

  paint::copyOut(surface.get(), into);
}

}  // namespace platform::sim::appkit
