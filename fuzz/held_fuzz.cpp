// The journal of held keys and buttons: any bytes read or fail with a message, and a journal that
// reads is written again as bytes that read back to it.
#include "core/access/lease.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto held = Held::parse(fuzz::text(data, size));
  if (!held.ok()) {
    fuzz::check(!held.error().empty(), "a refused journal without a message");
    return 0;
  }
  const std::optional<std::string> text = held->serialize();
  fuzz::check(text.has_value(), "a journal that reads is not written");
  auto again = Held::parse(*text);
  fuzz::check(again.ok() && *again == *held, "the journal does not read back");
  const Drained drained = held->drain();
  fuzz::check(held->empty() && drained.keys.size() == again->keys.size(), "drain left something held");
  return 0;
}
