// The paired phone's stored record: any text reads or fails with a message, and a record that
// reads is stored again as a text that reads back to it.
#include "core/access/phone.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto phone = PinnedPhone::parse(fuzz::text(data, size));
  if (!phone.ok()) {
    fuzz::check(!phone.error().empty(), "a refused record without a message");
    return 0;
  }
  auto stored = phone->to_json();
  if (!stored) return 0;
  auto again = PinnedPhone::parse(*stored);
  fuzz::check(again.ok() && *again == *phone, "the record does not read back");
  return 0;
}
