#include "platform/sim/frameworks/views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "core/base/text.h"

namespace platform::sim::appkit {

namespace {

// Advance widths of the printable ASCII characters (space to tilde) in thousandths of an em, of
// the sans-serif face the desktop draws with, regular and bold.
constexpr std::array<std::uint16_t, 95> kRegular = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
constexpr std::array<std::uint16_t, 95> kBold = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365,
    696, 696, 696, 696, 696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 580,
    1000, 774, 762, 734, 830, 683, 683, 821, 837, 372, 372, 775, 637, 995, 837, 850,
    733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457, 365, 457, 838, 500,
    500, 675, 716, 593, 716, 678, 435, 716, 712, 343, 343, 665, 343, 1042, 712, 687,
    716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};
constexpr double kMonospaced = 0.602;

// Marks and selectors that take no room of their own.
bool zeroWidth(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x20D0 && c <= 0x20FF);
}

// East Asian wide characters and emoji: one em.
bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || c >= 0x20000;
}

double emOf(char32_t c, const Font& font) {
  if (zeroWidth(c)) return 0;
  if (font.monospaced) return wide(c) ? 2 * kMonospaced : kMonospaced;
  if (c >= 0x20 && c <= 0x7E) {
    double regular = kRegular[c - 0x20] / 1000.0;
    double bold = kBold[c - 0x20] / 1000.0;
    switch (font.weight) {
      case FontWeight::regular: return regular;
      case FontWeight::semibold: return (regular + bold) / 2;
      case FontWeight::bold: return bold;
    }
  }
  if (wide(c)) return 1.0;
  return font.weight == FontWeight::regular ? 0.62 : 0.68;
}

// Text fields draw their text 2 points in from each side.
constexpr double kTextInset = 2;
// A word wider than this breaks between characters instead of widening the label.
constexpr double kLongestUnbrokenWord = 240;
constexpr double kPushButtonPadding = 28;
constexpr double kControlHeight = 24;
constexpr double kCheckboxBox = 14;
constexpr double kCheckboxGap = 4;
constexpr double kCheckboxHeight = 18;
constexpr double kPopUpPadding = 40;
constexpr double kMenuItemHeight = 22;

const Event* gCurrentEvent = nullptr;

double up(double points) { return std::ceil(points - 1e-9); }

// Splits a paragraph into words at spaces, keeping empty words (between two spaces) only when
// asked: joined with one space each, they give the paragraph back.
std::vector<std::string> wordsOf(std::string_view paragraph, bool keepEmpty) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at <= paragraph.size()) {
    std::size_t space = paragraph.find(' ', at);
    if (space == std::string_view::npos) space = paragraph.size();
    if (keepEmpty || space > at) words.emplace_back(paragraph.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

// Breaks one word into pieces no wider than `width` (at least one character each).
std::vector<std::string> breakWord(const std::string& word, const Font& font, double width) {
  std::vector<std::string> pieces;
  std::string piece;
  double pieceWidth = 0;
  std::size_t at = 0;
  while (at < word.size()) {
    std::size_t start = at;
    char32_t c = text::next_code_point(word, at);
    double w = emOf(c, font) * font.pointSize;
    if (!piece.empty() && pieceWidth + w > width) {
      pieces.push_back(std::move(piece));
      piece.clear();
      pieceWidth = 0;
    }
    piece.append(word, start, at - start);
    pieceWidth += w;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

const char* weightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return "regular";
    case FontWeight::semibold: return "semibold";
    case FontWeight::bold: return "bold";
  }
  return "regular";
}

}  // namespace

// ---- fonts, colours, images ----

double Font::lineHeight() const { return up(pointSize * 1.2); }

double Font::widthOf(std::string_view text) const {
  double ems = 0;
  std::size_t at = 0;
  while (at < text.size()) ems += emOf(text::next_code_point(text, at), *this);
  return ems * pointSize;
}

Color Color::labelColor() { return {"labelColor", {0, 0, 0, 0.85}}; }
Color Color::secondaryLabelColor() { return {"secondaryLabelColor", {0, 0, 0, 0.5}}; }
Color Color::controlAccentColor() { return {"controlAccentColor", {0, 0.478, 1, 1}}; }

NSImage NSImage::withCGImage(std::shared_ptr<const Image> image, Size size) {
  if (size.width == 0 && size.height == 0 && image) {
    size = {static_cast<double>(image->width), static_cast<double>(image->height)};
  }
  return {std::move(image), size};
}

// ---- events ----

const Event* currentEvent() { return gCurrentEvent; }

CurrentEventScope::CurrentEventScope(const Event& event) : previous_(gCurrentEvent) { gCurrentEvent = &event; }
CurrentEventScope::~CurrentEventScope() { gCurrentEvent = previous_; }

// ---- View ----

void View::setFrame(const Rect& frame) {
  frame_ = frame;
  if (layer_) layer_->setBounds({{0, 0}, frame.size});
}

std::shared_ptr<ca::Layer> View::layer() const {
  if (!wantsLayer) return nullptr;
  if (!layer_) {
    layer_ = ca::Layer::make();
    layer_->setBounds(bounds());
  }
  return layer_;
}

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) {
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(std::move(view));
  setNeedsLayout();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (parent == nullptr) return;
  superview_ = nullptr;
  auto& siblings = parent->subviews_;
  // Keeps this view alive until it is out of both lists.
  auto self = shared_from_this();
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  parent->didRemoveSubview(*this);
  parent->setNeedsLayout();
}

void View::setWidthConstraint(std::optional<double> width) {
  width_ = width;
  setNeedsLayout();
}

void View::setHeightConstraint(std::optional<double> height) {
  height_ = height;
  setNeedsLayout();
}

void View::addGestureRecognizer(ClickGestureRecognizer recognizer) {
  recognizers_.push_back(std::move(recognizer));
}

Size View::fittingSize(double width) const {
  Size size = contentSize(width_ ? *width_ : width);
  if (width_) size.width = *width_;
  if (height_) size.height = *height_;
  return size;
}

double View::minimumWidth() const { return width_ ? *width_ : contentMinimumWidth(); }

Size View::contentSize(double) const { return frame_.size; }

double View::contentMinimumWidth() const { return contentSize(kUnbounded).width; }

void View::layout() {
  for (const auto& view : subviews_) view->layout();
}

View* View::hitTest(Point p) {
  if (hidden_ || !frame_.contains(p)) return nullptr;
  Point inside{p.x - frame_.origin.x, p.y - frame_.origin.y};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (View* hit = (*it)->hitTest(inside)) return hit;
  }
  return this;
}

bool View::releaseCounts(Point p) const { return bounds().contains(p); }

void View::click(Point) {
  // A copy: an action may change the recognizers or drop the view.
  auto recognizers = recognizers_;
  auto keep = shared_from_this();
  for (const auto& recognizer : recognizers) {
    if (recognizer.action) recognizer.action();
  }
}

Point View::convertToWindow(Point p) const {
  for (const View* v = this; v != nullptr; v = v->superview_) {
    if (v->superview_ == nullptr) break;  // the root view's frame is the window's content
    p.x += v->frame_.origin.x;
    p.y += v->frame_.origin.y;
  }
  return p;
}

void View::setNeedsLayout() {
  View* root = this;
  while (root->superview_ != nullptr) root = root->superview_;
  if (root->onNeedsLayout) root->onNeedsLayout();
}

json::Value rectJson(const Rect& rect) {
  return json::Value::array({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

json::Value View::outline() const {
  json::Value node = json::Value::object();
  node["kind"] = std::string(kind());
  node["frame"] = rectJson(frame_);
  node["hidden"] = hidden_;
  if (!recognizers_.empty()) node["clickable"] = true;
  describe(node);
  if (!subviews_.empty()) {
    json::Value children = json::Value::array();
    for (const auto& view : subviews_) children.push_back(view->outline());
    node["subviews"] = std::move(children);
  }
  return node;
}

void View::describe(json::Value&) const {}

// ---- StackView ----

std::shared_ptr<StackView> StackView::withViews(std::vector<std::shared_ptr<View>> views) {
  auto stack = std::make_shared<StackView>();
  for (auto& view : views) stack->addArrangedSubview(std::move(view));
  return stack;
}

void StackView::setOrientation(Orientation orientation) {
  orientation_ = orientation;
  setNeedsLayout();
}

void StackView::setAlignment(StackAlignment alignment) {
  alignment_ = alignment;
  setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
  spacing_ = spacing;
  setNeedsLayout();
}

void StackView::setEdgeInsets(EdgeInsets insets) {
  insets_ = insets;
  setNeedsLayout();
}

void StackView::didRemoveSubview(const View& view) {
  arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(),
                                 [&](const auto& held) { return held.get() == &view; }),
                  arranged_.end());
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
  if (!view) return;
  addSubview(view);
  arranged_.push_back(std::move(view));
}

std::vector<View*> StackView::visible() const {
  std::vector<View*> views;
  for (const auto& view : arranged_) {
    if (!view->isHidden()) views.push_back(view.get());
  }
  return views;
}

std::vector<double> StackView::rowWidths(const std::vector<View*>& views, double inner, bool fill) const {
  std::vector<double> widths(views.size(), 0);
  double fixed = 0;
  std::size_t stretching = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (views[i]->stretches()) {
      ++stretching;
    } else {
      widths[i] = views[i]->fittingSize().width;
      fixed += widths[i];
    }
  }
  if (views.size() > 1) fixed += spacing_ * static_cast<double>(views.size() - 1);
  double share = std::isfinite(inner) && stretching > 0
                     ? (inner - fixed) / static_cast<double>(stretching)
                     : kUnbounded;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (!views[i]->stretches()) continue;
    double width = fill ? share : std::min(views[i]->fittingSize().width, share);
    widths[i] = std::max(views[i]->minimumWidth(), width);
  }
  return widths;
}

Size StackView::contentSize(double width) const {
  auto views = visible();
  double horizontalInsets = insets_.left + insets_.right;
  double verticalInsets = insets_.top + insets_.bottom;
  double inner = width - horizontalInsets;
  double gaps = views.size() > 1 ? spacing_ * static_cast<double>(views.size() - 1) : 0;
  Size size;
  if (orientation_ == Orientation::vertical) {
    for (const View* view : views) {
      Size s = view->fittingSize(inner);
      size.width = std::max(size.width, s.width);
      size.height += s.height;
    }
    size.height += gaps;
  } else {
    auto widths = rowWidths(views, inner);
    for (std::size_t i = 0; i < views.size(); ++i) {
      size.width += widths[i];
      size.height = std::max(size.height, views[i]->fittingSize(widths[i]).height);
    }
    size.width += gaps;
  }
  return {size.width + horizontalInsets, size.height + verticalInsets};
}

double StackView::contentMinimumWidth() const {
  auto views = visible();
  double widest = 0;
  double sum = 0;
  for (const View* view : views) {
    double w = view->minimumWidth();
    widest = std::max(widest, w);
    sum += w;
  }
  double gaps = views.size() > 1 ? spacing_ * static_cast<double>(views.size() - 1) : 0;
  double inner = orientation_ == Orientation::vertical ? widest : sum + gaps;
  return inner + insets_.left + insets_.right;
}

void StackView::layout() {
  auto views = visible();
  const Size size = frame().size;
  double innerWidth = size.width - insets_.left - insets_.right;
  double innerHeight = size.height - insets_.top - insets_.bottom;
  if (orientation_ == Orientation::vertical) {
    double top = size.height - insets_.top;
    for (View* view : views) {
      Size s = view->fittingSize(innerWidth);
      double x = insets_.left;
      if (alignment_ == StackAlignment::centerX) x += (innerWidth - s.width) / 2;
      if (alignment_ == StackAlignment::trailing) x += innerWidth - s.width;
      top -= s.height;
      view->setFrame({{x, top}, s});
      top -= spacing_;
    }
  } else {
    // Views that stretch share what the fixed ones leave over.
    const std::vector<double> widths = rowWidths(views, innerWidth, true);
    double x = insets_.left;
    for (std::size_t i = 0; i < views.size(); ++i) {
      double h = views[i]->fittingSize(widths[i]).height;
      double y = insets_.bottom + (innerHeight - h) / 2;
      if (alignment_ == StackAlignment::top) y = insets_.bottom + innerHeight - h;
      if (alignment_ == StackAlignment::bottom) y = insets_.bottom;
      views[i]->setFrame({{x, y}, {widths[i], h}});
      x += widths[i] + spacing_;
    }
  }
  View::layout();
}

void StackView::describe(json::Value& into) const {
  static constexpr const char* kAlignments[] = {"leading", "centerX", "trailing", "centerY", "top", "bottom"};
  into["orientation"] = orientation_ == Orientation::vertical ? "vertical" : "horizontal";
  into["alignment"] = kAlignments[static_cast<int>(alignment_)];
  into["spacing"] = spacing_;
  into["insets"] = json::Value::array({insets_.top, insets_.left, insets_.bottom, insets_.right});
}

// ---- TextField ----

std::shared_ptr<TextField> TextField::wrappingLabelWithString(std::string text) {
  auto label = std::make_shared<TextField>();
  label->text_ = std::move(text);
  return label;
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto label = wrappingLabelWithString(std::move(text));
  label->wraps_ = false;
  return label;
}

void TextField::setStringValue(std::string text) {
  text_ = std::move(text);
  setNeedsLayout();
}

void TextField::setFont(Font font) {
  font_ = font;
  setNeedsLayout();
}

void TextField::setTextColor(Color color) { color_ = std::move(color); }

void TextField::setAlignment(TextAlignment alignment) { alignment_ = alignment; }

std::vector<std::string> textLines(std::string_view text, const Font& font, double width, bool wraps,
                                   bool keepSpaces) {
  double available = width - 2 * kTextInset;
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view paragraph = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!wraps) {
      out.emplace_back(paragraph);
    } else {
      std::string line;
      bool started = false;  // the line holds a word (an empty one too)
      bool any = false;
      for (const std::string& word : wordsOf(paragraph, keepSpaces)) {
        std::string candidate = started ? line + " " + word : word;
        if (font.widthOf(candidate) <= available + 1e-9) {
          line = std::move(candidate);
          started = true;
          continue;
        }
        if (started) {
          out.push_back(std::move(line));
          any = true;
          line.clear();
          started = false;
        }
        auto pieces = breakWord(word, font, std::max(available, 0.0));
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
          out.push_back(std::move(pieces[i]));
          any = true;
        }
        if (!pieces.empty()) {
          line = std::move(pieces.back());
          started = true;
        }
      }
      if (started || !any) out.push_back(std::move(line));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::vector<std::string> TextField::lines(double width) const { return textLines(text_, font_, width, wraps_); }

Size TextField::contentSize(double width) const {
  auto shown = lines(width);
  double widest = 0;
  for (const auto& line : shown) widest = std::max(widest, font_.widthOf(line));
  return {up(widest) + 2 * kTextInset, font_.lineHeight() * static_cast<double>(shown.size())};
}

double TextField::contentMinimumWidth() const {
  if (!wraps_) return contentSize(kUnbounded).width;
  double longest = 0;
  std::size_t start = 0;
  while (start <= text_.size()) {
    std::size_t end = text_.find_first_of(" \n", start);
    if (end == std::string::npos) end = text_.size();
    longest = std::max(longest, font_.widthOf(std::string_view(text_).substr(start, end - start)));
    start = end + 1;
  }
  return up(std::min(longest, kLongestUnbrokenWord)) + 2 * kTextInset;
}

void TextField::describe(json::Value& into) const {
  static constexpr const char* kAlignments[] = {"natural", "left", "center", "right"};
  into["text"] = text_;
  into["font"] = {{"size", font_.pointSize}, {"weight", weightName(font_.weight)}, {"monospaced", font_.monospaced}};
  into["color"] = color_.name;
  into["alignment"] = kAlignments[static_cast<int>(alignment_)];
  into["wraps"] = wraps_;
}

// ---- Button ----

std::shared_ptr<Button> Button::withTitle(std::string title, Action action) {
  auto button = std::make_shared<Button>();
  button->title_ = std::move(title);
  button->action_ = std::move(action);
  return button;
}

std::shared_ptr<Button> Button::checkboxWithTitle(std::string title, Action action) {
  auto button = withTitle(std::move(title), std::move(action));
  button->type_ = ButtonType::checkbox;
  button->bezel_ = BezelStyle::none;
  return button;
}

void Button::setTitle(std::string title) {
  title_ = std::move(title);
  setNeedsLayout();
}

void Button::setBezelStyle(BezelStyle style) { bezel_ = style; }
void Button::setState(ControlState state) { state_ = state; }
void Button::setEnabled(bool enabled) { enabled_ = enabled; }

void Button::click(Point inView) {
  auto keep = shared_from_this();
  if (type_ == ButtonType::checkbox) state_ = state_ == ControlState::on ? ControlState::off : ControlState::on;
  if (action_) {
    Action action = action_;
    action();
  }
  View::click(inView);
}

Size Button::contentSize(double) const {
  Font font = Font::systemFont(13);
  double text = up(font.widthOf(title_));
  if (type_ == ButtonType::checkbox) return {kCheckboxBox + kCheckboxGap + text + kTextInset, kCheckboxHeight};
  return {text + kPushButtonPadding, kControlHeight};
}

void Button::describe(json::Value& into) const {
  into["title"] = title_;
  if (type_ == ButtonType::checkbox) {
    into["state"] = state_ == ControlState::on ? "on" : "off";
  } else {
    into["bezel"] = bezel_ == BezelStyle::rounded ? "rounded" : "none";
  }
  into["enabled"] = enabled_;
  into["keyEquivalent"] = keyEquivalent_;
}

// ---- PopUpButton ----

std::shared_ptr<PopUpButton> PopUpButton::make(Action action) {
  auto popup = std::make_shared<PopUpButton>();
  popup->action_ = std::move(action);
  return popup;
}

void PopUpButton::addItem(std::string title) {
  items_.push_back(std::move(title));
  if (selected_ < 0) selected_ = 0;
  setNeedsLayout();
}

void PopUpButton::selectItemAtIndex(std::int64_t index) {
  if (index >= 0 && static_cast<std::size_t>(index) < items_.size()) selected_ = index;
}

std::optional<std::string> PopUpButton::titleOfSelectedItem() const {
  if (selected_ < 0) return std::nullopt;
  return items_[static_cast<std::size_t>(selected_)];
}

std::optional<std::size_t> PopUpButton::itemAt(Point p) const {
  if (items_.empty() || p.x < 0 || p.x >= frame().size.width) return std::nullopt;
  double selected = static_cast<double>(std::max<std::int64_t>(selected_, 0));
  // The selected item's row lies over the button; the others above and below it.
  double rowsDown = std::floor((frame().size.height / 2 + kMenuItemHeight / 2 - p.y) / kMenuItemHeight);
  double index = selected + rowsDown;
  if (index < 0 || index >= static_cast<double>(items_.size())) return std::nullopt;
  return static_cast<std::size_t>(index);
}

bool PopUpButton::releaseCounts(Point p) const { return itemAt(p).has_value(); }

void PopUpButton::click(Point inView) {
  auto keep = shared_from_this();
  auto item = itemAt(inView);
  if (!item) return;
  selected_ = static_cast<std::int64_t>(*item);
  if (action_) {
    Action action = action_;
    action();
  }
  View::click(inView);
}

Size PopUpButton::contentSize(double) const {
  Font font = Font::systemFont(13);
  double widest = 0;
  for (const auto& item : items_) widest = std::max(widest, font.widthOf(item));
  return {up(widest) + kPopUpPadding, kControlHeight};
}

void PopUpButton::describe(json::Value& into) const {
  into["items"] = items_;
  into["selected"] = selected_;
}

// ---- ImageView ----

std::shared_ptr<ImageView> ImageView::withImage(std::optional<NSImage> image) {
  auto view = std::make_shared<ImageView>();
  view->image_ = std::move(image);
  return view;
}

void ImageView::setImage(std::optional<NSImage> image) {
  image_ = std::move(image);
  setNeedsLayout();
}

void ImageView::setImageScaling(ImageScaling scaling) { scaling_ = scaling; }

Rect ImageView::imageRect() const {
  Size box = frame().size;
  if (!image_ || image_->size.width <= 0 || image_->size.height <= 0) return {{0, 0}, {0, 0}};
  Size size = image_->size;
  double fit = std::min(box.width / size.width, box.height / size.height);
  switch (scaling_) {
    case ImageScaling::axesIndependently: return {{0, 0}, box};
    case ImageScaling::none: break;
    case ImageScaling::proportionallyDown:
      if (fit < 1) size = {size.width * fit, size.height * fit};
      break;
    case ImageScaling::proportionallyUpOrDown: size = {size.width * fit, size.height * fit}; break;
  }
  return {{(box.width - size.width) / 2, (box.height - size.height) / 2}, size};
}

Size ImageView::contentSize(double) const { return image_ ? image_->size : Size{}; }

void ImageView::describe(json::Value& into) const {
  static constexpr const char* kScalings[] = {"proportionallyDown", "axesIndependently", "none",
                                              "proportionallyUpOrDown"};
  if (image_ && image_->pixels) {
    into["image"] = {{"width", image_->size.width}, {"height", image_->size.height},
                     {"pixelWidth", image_->pixels->width}, {"pixelHeight", image_->pixels->height}};
  } else {
    into["image"] = nullptr;
  }
  into["scaling"] = kScalings[static_cast<int>(scaling_)];
  if (wantsLayer) into["cornerRadius"] = cornerRadius;
}

}  // namespace platform::sim::appkit
