// The policy compiler: the input as the policy document, and its lines as the person's Denied
// list under the built-in document. A policy that compiles judges any bundle identifier.
// Property: when the person's list compiles, every identifier on it is refused, in any ASCII case
// and whatever its category, whatever else the list holds; an entry ending in "." refuses every
// identifier that begins with it.
#include <string>
#include <vector>

#include "core/access/policy.h"
#include "core/base/text.h"
#include "fuzz/fuzz.h"

namespace {

const std::vector<std::string> kOwn = {"com.velk.", "com.velk.assistant"};

void judge_some(const Policy& policy, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    (void)policy.judge(id, std::nullopt);
    (void)policy.judge(id, "public.app-category.developer-tools");
  }
}

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void check_refused(const Policy& policy, const std::string& id) {
  const std::optional<std::string_view> categories[] = {std::nullopt, "public.app-category.finance",
                                                        "public.app-category.productivity"};
  for (std::optional<std::string_view> category : categories) {
    const Judgement judgement = policy.judge(id, category);
    fuzz::check(judgement.denied() != nullptr, "an app on the person's Denied list is allowed");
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
  if (!with_person.ok()) return 0;
  judge_some(*with_person, ids);
  judge_some(*with_person, lines);
  for (const std::string& entry : lines) {
    const std::string id(text::trim(entry));
    check_refused(*with_person, id);
    check_refused(*with_person, ascii_upper(id));
    if (id.ends_with('.')) check_refused(*with_person, id + "Any.App");
  }
  return 0;
}
