#include "core/access/policy.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kOwn = {"com.velk.", "com.velk.desktop"};

TEST(Policy, EmbeddedDocumentCompiles) {
  auto p = Policy::compiled(kOwn, {});
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p->denied.size(), 2u + 60u);
  EXPECT_EQ(p->ceilings.size(), 2u);
}

}  // namespace
