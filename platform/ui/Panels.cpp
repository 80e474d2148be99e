#include "platform/ui/Panels.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/sim/frameworks/carbon.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/ui/Hotkeys.h"

namespace platform {

namespace appkit = sim::appkit;
namespace cg = sim::cg;

bool isHardwareEvent() {
  const appkit::Event* event = appkit::currentEvent();
  if (event == nullptr || !event->cgEvent) return false;
  if (cg::eventGetIntegerValueField(*event->cgEvent, cg::kEventSourceStateID) != cg::kEventSourceStateHIDSystemState)
    return false;
  // Any program may create an event source of the HID system's state; the window server names
  // the process that posted an event, and the person's own input names none (or itself).
  return !Hotkeys::postedByProgram(*event->cgEvent);
}

std::shared_ptr<appkit::Panel> floatingPanel(const appkit::Rect& contentRect) {
  auto panel = appkit::Panel::make(contentRect,
                                   appkit::kWindowStyleMaskTitled | appkit::kWindowStyleMaskNonactivatingPanel |
                                       appkit::kWindowStyleMaskFullSizeContentView,
                                   appkit::BackingStoreType::buffered, false);
  panel->setTitleVisibility(appkit::TitleVisibility::hidden);
  panel->setTitlebarAppearsTransparent(true);
  panel->setLevel(appkit::kStatusWindowLevel);
  panel->setCollectionBehavior(appkit::kWindowCollectionBehaviorCanJoinAllSpaces |
                               appkit::kWindowCollectionBehaviorStationary |
                               appkit::kWindowCollectionBehaviorFullScreenAuxiliary);
  panel->setMovableByWindowBackground(true);
  panel->setHidesOnDeactivate(false);
  panel->setReleasedWhenClosed(false);
  panel->setCanHide(false);
  return panel;
}

std::shared_ptr<appkit::TextField> label(std::string text, appkit::Font font, appkit::Color color) {
  auto view = appkit::TextField::wrappingLabelWithString(std::move(text));
  view->setFont(font);
  view->setTextColor(std::move(color));
  return view;
}

std::shared_ptr<appkit::StackView> answerRow(std::string refuse, appkit::Action refused, std::string accept,
                                             appkit::Action accepted) {
  auto no = appkit::Button::withTitle(std::move(refuse), std::move(refused));
  no->setBezelStyle(appkit::BezelStyle::rounded);
  auto yes = appkit::Button::withTitle(std::move(accept), std::move(accepted));
  yes->setBezelStyle(appkit::BezelStyle::rounded);
  return appkit::StackView::withViews({no, yes});
}

std::shared_ptr<appkit::StackView> consentStack(std::vector<std::shared_ptr<appkit::View>> views) {
  auto stack = appkit::StackView::withViews(std::move(views));
  stack->setOrientation(appkit::Orientation::vertical);
  stack->setAlignment(appkit::StackAlignment::leading);
  stack->setSpacing(10);
  stack->setEdgeInsets({18, 18, 18, 18});
  return stack;
}

std::string term(std::int64_t days, std::string_view language) {
  // The desktop's date components formatter: the full width, the day as the only unit.
  std::string out = sim::DateComponentsFormatter::stringFromDays(days, language).value_or("");
  if (!out.empty()) return out;
  // No wording: the number alone, as the locale writes it.
  icu::Locale locale = icu::Locale::createCanonical(std::string(language).c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> number(icu::NumberFormat::createInstance(locale, status));
  if (U_SUCCESS(status) && number) {
    icu::UnicodeString text;
    number->format(static_cast<int64_t>(days), text);
    text.toUTF8String(out);
  }
  if (out.empty()) out = std::to_string(days);
  return out;
}

}  // namespace platform
