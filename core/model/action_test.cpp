#include "core/model/action.h"

#include <gtest/gtest.h>

namespace {

Action read(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  auto action = Action::deserialize(*value);
  EXPECT_TRUE(action.ok()) << text << ": " << action.error();
  return *action;
}

TEST(ActionGrid, MapsScreenshotCoordinates) {
  Action mapped = read(R"({"action":"left_click","coordinate":[500,500]})").from_grid(1361, 885, 1000);
  ASSERT_TRUE(mapped.is<Action::LeftClick>());
  EXPECT_EQ(mapped.as<Action::LeftClick>()->coordinate, (Point{680.5, 442.5}));
  Frame frame{0, 0, 1470, 956, 1361, 885};
  auto point = frame.to_point(680.5, 442.5);
  ASSERT_TRUE(point.ok());
  EXPECT_EQ(*point, (Point{735, 478}));
}

}  // namespace
