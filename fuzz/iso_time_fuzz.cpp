// ISO times: any text reads as a time or not at all, and every time written reads back to itself.
#include <cstring>

#include "core/access/phone.h"
#include "core/engine/engine.h"
#include "fuzz/fuzz.h"

namespace {

// 10000-01-01T00:00:00Z: the first time whose year needs five digits.
constexpr std::uint64_t kFourDigitYears = 253'402'300'800'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  if (auto ms = phone::parse_iso_ms(text)) {
    fuzz::check(*ms < kFourDigitYears, "a four-digit year read as a later time");
    fuzz::check(phone::parse_iso_ms(engine::iso_time(*ms)) == ms, "a read time does not write back");
  }
  if (size >= 8) {
    std::uint64_t ms = 0;
    std::memcpy(&ms, data, sizeof ms);
    const std::string written = engine::iso_time(ms);
    if (ms < kFourDigitYears)
      fuzz::check(phone::parse_iso_ms(written) == ms, "a written time does not read back");
  }
  return 0;
}
