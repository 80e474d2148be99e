// The stored standing grants: any text reads (a bad one as no grants), and what reads is stored
// again as a text that reads back to the same grants.
#include "core/access/standing.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const StandingGrants grants = StandingGrants::parse(fuzz::text(data, size));
  auto stored = grants.to_json();
  if (!stored) return 0;
  fuzz::check(StandingGrants::parse(*stored) == grants, "stored grants do not read back");
  for (const Standing& g : grants.grants) (void)grants.for_run(g.schedule, g.account, g.sha256, g.granted_ms);
  return 0;
}
