// The JSON reader and its position tree: any bytes parse or fail with a position inside the text,
// both readers agree, and what parses writes back to text that parses to the same value.
#include "core/base/json.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  auto value = json::parse(text);
  auto tree = json::parse_tree(text);
  fuzz::check(value.ok() == tree.ok(), "parse and parse_tree disagree");
  if (!value.ok()) {
    fuzz::check(value.error().offset <= size, "error offset past the end of the text");
    fuzz::check(tree.error().offset == value.error().offset, "the readers' error offsets differ");
    json::position(text, value.error().offset);
    return 0;
  }
  fuzz::check(tree->root().end != json::kNoOffset && tree->root().end <= size, "the tree's end lies outside the text");
  fuzz::check(json::to_value(tree->root()) == *value, "the tree holds another value");
  auto again = json::parse(json::write(*value));
  fuzz::check(again.ok() && *again == *value, "written text does not read back");
  fuzz::check(json::to_value(json::to_node(*value)) == *value, "the value's tree holds another value");
  return 0;
}
