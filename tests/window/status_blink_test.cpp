#include "window/status_blink.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrik::window {
namespace {

std::vector<bool> lights(StatusBlink& blink, const std::vector<bool>& modified) {
  std::vector<bool> lit;
  for (bool m : modified) lit.push_back(blink.tick(m));
  return lit;
}

TEST(StatusBlink, AModifiedListLightsTheButtonTwoTicksInFour) {
  StatusBlink blink;
  EXPECT_EQ(lights(blink, std::vector<bool>(8, true)),
            (std::vector<bool>{false, true, true, false, false, true, true, false}));
  EXPECT_EQ(blink.count(), 8u);
}

TEST(StatusBlink, AnUnmodifiedListIsDarkAndKeepsTheCount) {
  StatusBlink blink;
  EXPECT_EQ(lights(blink, {false, false}), (std::vector<bool>{false, false}));
  EXPECT_EQ(blink.count(), 0u);

  // Lit at count 2; the pause keeps it, so the next change is lit again at count 3.
  EXPECT_EQ(lights(blink, {true, true, false, false, true, true}),
            (std::vector<bool>{false, true, false, false, true, false}));
  EXPECT_EQ(blink.count(), 4u);
}

}  // namespace
}  // namespace tovrik::window
