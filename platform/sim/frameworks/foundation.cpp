#include "platform/sim/frameworks/foundation.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include "platform/sim/world/desktop.h"

namespace platform::sim {

Bundle Bundle::mainBundle() {
  DesktopLock d;
  Bundle b;
  b.identifier_ = d->bundle.identifier;
  b.name_ = d->bundle.name;
  b.bundlePath_ = d->bundle.bundlePath;
  b.executablePath_ = d->bundle.executablePath;
  return b;
}

std::optional<std::string> DateComponentsFormatter::stringFromDays(std::int64_t days,
                                                                  std::string_view language) {
  // A scene may make the formatter answer nothing.
  if (DesktopLock()->world.fault("dateComponentsFormatter")) return std::nullopt;
  icu::Locale locale = icu::Locale::createCanonical(std::string(language).c_str());
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  icu::MeasureFormat format(locale, UMEASFMT_WIDTH_WIDE, status);
  if (U_SUCCESS(status)) {
    icu::Measure* measure = nullptr;
    icu::MeasureUnit* unit = icu::MeasureUnit::createDay(status);
    if (U_SUCCESS(status)) {
      measure = new icu::Measure(icu::Formattable(static_cast<int64_t>(days)), unit, status);
    } else {
      delete unit;
    }
    if (U_SUCCESS(status) && measure != nullptr) {
      icu::UnicodeString text;
      icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
      format.formatMeasures(measure, 1, text, position, status);
      if (U_SUCCESS(status) && !text.isEmpty()) text.toUTF8String(out);
    }
    delete measure;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace platform::sim
