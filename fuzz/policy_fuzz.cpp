// The policy compiler: the input as the policy document, and its lines as the person's Denied
// list under the built-in document. A policy that compiles judges any bundle identifier.
#include <string>
#include <vector>

#include "core/access/policy.h"
#include "fuzz/fuzz.h"

namespace {

const std::vector<std::string> kOwn = {"com.velk.", "com.velk.assistant"};

void judge_some(const Policy& policy, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    (void)policy.judge(id, std::nullopt);
    (void)policy.judge(id, "public.app-category.developer-tools");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  std::vector<std::string> lines;
  for (std::string_view line : fuzz::lines(text)) lines.emplace_back(line);
  const std::vector<std::string> ids = {"com.apple.Terminal", "com.velk.assistant", "", ".", "COM.APPLE.finder"};

  auto from_document = Policy::compiled_from(text, kOwn, {});
  if (from_document.ok()) judge_some(*from_document, ids);

  auto with_person = Policy::compiled(kOwn, lines);
  if (with_person.ok()) {
    judge_some(*with_person, ids);
    judge_some(*with_person, lines);
  }
  return 0;
}
