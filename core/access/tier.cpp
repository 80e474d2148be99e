#include "core/access/tier.h"

json::Read<Tier> read_tier(const json::Node& n) {
  auto index = json::read_enum(n, kTierNames);
  if (!index.ok()) return err(std::move(index).error());
  return static_cast<Tier>(*index);
}
