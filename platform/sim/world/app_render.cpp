#include "platform/sim/world/app_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/base/text.h"
#include "platform/sim/frameworks/panel_render.h"

namespace platform::sim {

namespace {

using appkit::Font;
using appkit::TextAlignment;
using appkit::paint::setColor;

constexpr double kTitleBarHeight = 28;
constexpr double kTextInset = 4;          // a text area's and a field's text from its edges
constexpr std::size_t kMaxItems = 2048;   // elements drawn of one window
constexpr std::size_t kMaxShownBytes = 16 * 1024;  // of one element's text
constexpr std::size_t kMaxFaceBytes = 256 * 1024;  // of all the texts of one window

std::atomic<std::uint64_t> drawings{0};

const Font kText = Font::systemFont(13);

// The part of a text an element shows in at most `lines` lines (a line break more ends it; one
// line takes line breaks as spaces), as the font draws it: at most kMaxShownBytes, a tab as four
// spaces, other control characters as nothing, ill-formed UTF-8 as U+FFFD.
std::string drawable(std::string_view text, double lines) {
  std::size_t breaks = 0;
  std::string out;
  for (std::size_t at = 0; at < text.size() && out.size() < kMaxShownBytes;) {
    char32_t c = text::next_code_point(text, at);
    if (c == U'\n' && lines <= 1) {
      out += ' ';
    } else if (c == U'\n') {
      if (static_cast<double>(++breaks) >= lines) break;
      out += '\n';
    } else if (c == U'\t') {
      out += "    ";
    } else if (!text::is_control(c)) {
      text::append_utf8(out, c);
    }
  }
  return out;
}

// The text an attribute shows in at most `lines` lines: a string, or a number written as a person
// reads it.
std::string shown(const AxNode& node, std::string_view attribute, double lines) {
  auto it = node.attributes.find(attribute);
  if (it == node.attributes.end() || it->second.state != AxSlot::State::value) return {};
  if (const auto* text = std::get_if<std::string>(&it->second.data)) return drawable(*text, lines);
  if (const auto* number = std::get_if<double>(&it->second.data)) {
    char buffer[32];
    if (std::isfinite(*number) && std::abs(*number) < 1e15 && *number == std::floor(*number))
      std::snprintf(buffer, sizeof buffer, "%.0f", *number);
    else
      std::snprintf(buffer, sizeof buffer, "%g", *number);
    return buffer;
  }
  return {};
}

bool isOn(const AxNode& node) {
  auto it = node.attributes.find("AXValue");
  if (it == node.attributes.end() || it->second.state != AxSlot::State::value) return false;
  if (const auto* b = std::get_if<bool>(&it->second.data)) return *b;
  if (const auto* n = std::get_if<double>(&it->second.data)) return *n != 0;
  return false;
}

bool isEnabled(const AxNode& node) {
  auto it = node.attributes.find("AXEnabled");
  if (it == node.attributes.end() || it->second.state != AxSlot::State::value) return true;
  const auto* b = std::get_if<bool>(&it->second.data);
  return b == nullptr || *b;
}

bool meets(const Rect& a, const Rect& b) {
  return a.width > 0 && a.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

// The bullet a secure field shows for each character, and how many fit in a field that wide.
constexpr const char* kBullet = "\u2022";
std::size_t bulletsFitting(double width) {
  const double room = (width - 2 * kTextInset) / kText.widthOf(kBullet);
  return room <= 0 ? 0 : static_cast<std::size_t>(std::min(room, 4096.0));
}

std::optional<FaceItem> itemOf(const AxNode& node, const Window& window) {
  std::optional<Rect> frame = node.frame();
  if (!frame || !meets(*frame, window.bounds)) return std::nullopt;
  const std::string* role = node.text("AXRole");
  if (role == nullptr) return std::nullopt;
  const std::string* subrole = node.text("AXSubrole");
  FaceItem item;
  item.frame = *frame;
  item.enabled = isEnabled(node);
  // The lines of text its frame holds (one more for a line cut by its bottom edge).
  const double lines = std::min(frame->height / kText.lineHeight(), 1e6) + 1;
  // The first attribute's text, else the second's.
  auto either = [&](std::string_view first, std::string_view second, double most) {
    std::string text = shown(node, first, most);
    return text.empty() ? shown(node, second, most) : text;
  };
  if (*role == "AXWindow") {
    item.kind = FaceItem::Kind::titleBar;
    item.frame.height = std::min(frame->height, kTitleBarHeight);
    item.text = either("AXTitle", "AXValue", 1);
    if (item.text.empty()) item.text = drawable(window.title, 1);
  } else if (*role == "AXButton") {
    static constexpr std::string_view kWindowButtons[] = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton",
                                                          "AXFullScreenButton"};
    const auto* which = subrole ? std::find(std::begin(kWindowButtons), std::end(kWindowButtons), *subrole)
                                : std::end(kWindowButtons);
    if (which != std::end(kWindowButtons)) {
      item.kind = FaceItem::Kind::windowButton;
      item.variant = static_cast<int>(std::min<std::ptrdiff_t>(which - std::begin(kWindowButtons), 2));
    } else {
      item.kind = FaceItem::Kind::button;
      item.text = shown(node, "AXTitle", 1);
    }
  } else if (*role == "AXStaticText") {
    item.kind = FaceItem::Kind::text;
    item.text = either("AXValue", "AXTitle", lines);
  } else if (*role == "AXTextField" || *role == "AXComboBox") {
    if (subrole && *subrole == "AXSecureTextField") {
      // Only how many characters it holds: the drawing never sees the value.
      item.kind = FaceItem::Kind::secureField;
      const std::string* value = node.text("AXValue");
      const std::size_t characters = value ? text::count_graphemes(std::string_view(*value).substr(0, kMaxShownBytes))
                                           : shown(node, "AXValue", 1).size();
      item.bullets = std::min(characters, bulletsFitting(frame->width));
    } else {
      item.kind = FaceItem::Kind::field;
      item.text = shown(node, "AXValue", lines);
    }
  } else if (*role == "AXTextArea") {
    item.kind = FaceItem::Kind::area;
    item.text = shown(node, "AXValue", lines);
  } else if (*role == "AXCheckBox") {
    item.kind = FaceItem::Kind::checkBox;
    item.text = shown(node, "AXTitle", 1);
    item.on = isOn(node);
  } else if (*role == "AXPopUpButton") {
    item.kind = FaceItem::Kind::popUp;
    item.text = either("AXValue", "AXTitle", 1);
  } else if (*role == "AXImage" || *role == "AXGroup") {
    item.kind = FaceItem::Kind::frame;
  } else if (*role == "AXLink") {
    item.kind = FaceItem::Kind::link;
    item.text = either("AXTitle", "AXValue", lines);
  } else if (*role == "AXHeading") {
    item.kind = FaceItem::Kind::heading;
    item.text = either("AXTitle", "AXValue", lines);
  } else {
    return std::nullopt;
  }
  return item;
}

// ---- drawing ----

struct Palette {
  ca::Color label, secondary, link, border, bar, separator;
};

Palette paletteFor(bool dark) {
  if (dark)
    return {{1, 1, 1, 0.88}, {1, 1, 1, 0.55}, {0.45, 0.72, 1, 1}, {1, 1, 1, 0.22}, {0.22, 0.23, 0.25, 1},
            {0, 0, 0, 0.5}};
  return {{0, 0, 0, 0.85}, {0, 0, 0, 0.5}, {0, 0.4, 0.85, 1}, {0, 0, 0, 0.22}, {0.91, 0.91, 0.91, 1},
          {0, 0, 0, 0.12}};
}

const ca::Color kControlText{0, 0, 0, 0.85};
const ca::Color kDisabledControlText{0, 0, 0, 0.5};

// Lines of text from `top` down, inside [x, x + width), as far as `bottom`; `underline` draws a
// rule under each.
void drawLines(cairo_t* cr, const std::vector<std::string>& lines, const Font& font, const ca::Color& color,
               double x, double top, double width, double bottom, bool underline = false) {
  const double height = font.lineHeight();
  for (const std::string& line : lines) {
    if (top >= bottom) break;
    appkit::paint::drawLine(cr, line, font, color, x, top, width, height, TextAlignment::left);
    if (underline && !line.empty()) {
      cairo_rectangle(cr, x, top + height - 2, std::min(width, font.widthOf(line)), 1);
      setColor(cr, color);
      cairo_fill(cr);
    }
    top += height;
  }
}

// A text in a box: one line centred in it, or lines from its top. An editor's text (`keepSpaces`)
// keeps its runs of spaces.
void drawText(cairo_t* cr, const std::string& text, const Font& font, const ca::Color& color, const Rect& r,
              double inset, bool keepSpaces, bool underline = false) {
  auto lines = appkit::textLines(text, font, r.width - 2 * inset + 4, true, keepSpaces);
  const double height = font.lineHeight() * static_cast<double>(lines.size());
  const double top = lines.size() == 1 && height <= r.height ? r.y + (r.height - height) / 2 : r.y + inset;
  drawLines(cr, lines, font, color, r.x + inset, top, r.width - 2 * inset, r.y + r.height, underline);
}

void drawBox(cairo_t* cr, const Rect& r) {
  appkit::paint::roundedRect(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1, 4);
  setColor(cr, {1, 1, 1, 1});
  cairo_fill_preserve(cr);
  setColor(cr, {0, 0, 0, 0.22});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// One element, its frame `r` in the window's points.
void drawItem(cairo_t* cr, const FaceItem& item, const Rect& r, const Palette& palette) {
  const appkit::Size size{r.width, r.height};
  const ca::Color& label = item.enabled ? palette.label : palette.secondary;
  switch (item.kind) {
    case FaceItem::Kind::titleBar: {
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      setColor(cr, palette.bar);
      cairo_fill(cr);
      cairo_rectangle(cr, r.x, r.y + r.height - 1, r.width, 1);
      setColor(cr, palette.separator);
      cairo_fill(cr);
      const Font font{13, appkit::FontWeight::semibold, false};
      if (r.width > 140)
        appkit::paint::drawLine(cr, item.text, font, palette.label, r.x + 70, r.y + (r.height - font.lineHeight()) / 2,
                                r.width - 140, font.lineHeight(), TextAlignment::center);
      break;
    }
    case FaceItem::Kind::windowButton: {
      static const ca::Color kColors[] = {{1, 0.373, 0.341, 1}, {0.996, 0.737, 0.18, 1}, {0.157, 0.784, 0.251, 1}};
      const double radius = std::min({r.width, r.height, 12.0}) / 2 - 0.5;
      if (radius <= 0) break;
      cairo_new_sub_path(cr);
      cairo_arc(cr, r.x + r.width / 2, r.y + r.height / 2, radius, 0, 2 * M_PI);
      setColor(cr, item.enabled ? kColors[item.variant] : ca::Color{0.8, 0.8, 0.8, 1});
      cairo_fill_preserve(cr);
      setColor(cr, {0, 0, 0, 0.15});
      cairo_set_line_width(cr, 0.5);
      cairo_stroke(cr);
      break;
    }
    case FaceItem::Kind::button:
      cairo_translate(cr, r.x, r.y);
      appkit::paint::drawPushButton(cr, item.text, item.enabled ? kControlText : kDisabledControlText, true, size);
      break;
    case FaceItem::Kind::text: drawText(cr, item.text, kText, label, r, 2, false); break;
    case FaceItem::Kind::heading: drawText(cr, item.text, Font::boldSystemFont(20), label, r, 2, false); break;
    case FaceItem::Kind::link: drawText(cr, item.text, kText, palette.link, r, 2, false, true); break;
    case FaceItem::Kind::field:
      drawBox(cr, r);
      drawText(cr, item.text, kText, item.enabled ? kControlText : kDisabledControlText, r, kTextInset, true);
      break;
    case FaceItem::Kind::secureField: {
      drawBox(cr, r);
      std::string bullets;
      for (std::size_t i = 0; i < item.bullets; ++i) bullets += kBullet;
      drawText(cr, bullets, kText, kControlText, r, kTextInset, false);
      break;
    }
    case FaceItem::Kind::area: {
      auto lines = appkit::textLines(item.text, kText, r.width - 2 * kTextInset + 4, true, true);
      drawLines(cr, lines, kText, label, r.x + kTextInset, r.y + kTextInset, r.width - 2 * kTextInset, r.y + r.height);
      break;
    }
    case FaceItem::Kind::checkBox:
      cairo_translate(cr, r.x, r.y);
      appkit::paint::drawCheckbox(cr, item.text, item.on, label, size);
      break;
    case FaceItem::Kind::popUp:
      cairo_translate(cr, r.x, r.y);
      appkit::paint::drawPopUp(cr, item.text.empty() ? std::nullopt : std::optional<std::string>(item.text), size);
      break;
    case FaceItem::Kind::frame:
      cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
      setColor(cr, palette.border);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
  }
}

}  // namespace

std::optional<WindowFace> faceOf(const World& world, const Window& window) {
  if (window.content || (window.image && !window.elementsOverImage)) return std::nullopt;
  const Process* owner = world.process(window.pid);
  if (owner == nullptr) return std::nullopt;
  WindowFace face;
  face.generation = world.generation;
  face.number = window.number;
  face.bounds = window.bounds;
  face.color = window.color;
  face.image = window.image;
  face.dark = !window.image && 0.2126 * window.color.r + 0.7152 * window.color.g + 0.0722 * window.color.b < 128;
  const AxTree& tree = owner->ax;
  std::vector<int> stack;
  for (auto top = tree.windows.rbegin(); top != tree.windows.rend(); ++top)
    if (tree.nodes[static_cast<std::size_t>(*top)].windowNumber == window.number) stack.push_back(*top);
  // Depth first, each element before its children, which draw over it in their order.
  std::size_t bytes = 0;
  while (!stack.empty() && face.items.size() < kMaxItems && bytes < kMaxFaceBytes) {
    const AxNode& node = tree.nodes[static_cast<std::size_t>(stack.back())];
    stack.pop_back();
    if (auto item = itemOf(node, window)) {
      bytes += item->text.size();
      face.items.push_back(std::move(*item));
    }
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) stack.push_back(*child);
  }
  if (face.items.empty()) return std::nullopt;
  return face;
}

Image drawFace(const WindowFace& face, std::uint32_t columns, std::uint32_t rows, const PixelBox& box) {
  ++drawings;
  Image out;
  out.width = box.x1 - box.x0;
  out.height = box.y1 - box.y0;
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  const Rect& b = face.bounds;
  if (out.width == 0 || out.height == 0 || b.width <= 0 || b.height <= 0 || columns == 0 || rows == 0) return out;
  appkit::paint::SurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(out.width), static_cast<int>(out.height)),
      &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return out;
  appkit::paint::ContextPtr context(cairo_create(surface.get()), &cairo_destroy);
  cairo_t* cr = context.get();
  // The window's points, its top-left corner at the origin.
  cairo_translate(cr, -static_cast<double>(box.x0), -static_cast<double>(box.y0));
  cairo_scale(cr, columns / b.width, rows / b.height);

  const Image* image = face.image.get();
  if (image != nullptr) {
    if (image->width > 0 && image->height > 0 &&
        image->rgba.size() >= static_cast<std::size_t>(image->width) * image->height * 4) {
      appkit::paint::SurfacePtr pixels = appkit::paint::surfaceOf(*image);
      cairo_save(cr);
      cairo_scale(cr, b.width / image->width, b.height / image->height);
      cairo_set_source_surface(cr, pixels.get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  } else {
    const Color& c = face.color;
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_paint(cr);
  }

  cairo_rectangle(cr, 0, 0, b.width, b.height);
  cairo_clip(cr);
  const Palette palette = paletteFor(face.dark);
  // Far-off edges are brought near the window: cairo's coordinates are bounded.
  const double margin = std::max(b.width, b.height);
  auto near = [margin](double v, double extent) { return std::clamp(v, -margin, extent + margin); };
  for (const FaceItem& item : face.items) {
    const double x0 = near(item.frame.x - b.x, b.width), y0 = near(item.frame.y - b.y, b.height);
    const double x1 = near(item.frame.x - b.x + item.frame.width, b.width);
    const double y1 = near(item.frame.y - b.y + item.frame.height, b.height);
    const Rect r{x0, y0, x1 - x0, y1 - y0};
    if (!(r.width > 0 && r.height > 0)) continue;
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    drawItem(cr, item, r, palette);
    cairo_restore(cr);
  }
  appkit::paint::copyOut(surface.get(), out);
  return out;
}

std::uint64_t faceDrawings() { return drawings.load(); }

}  // namespace platform::sim
