#pragma once
// The search dialog's "Region" list: the three regions, whose item index is the region value the
// query writes, and "Any region" after them for the query's "non" (any value but 0, 1 and 2).

#include <array>
#include <string_view>

namespace tovrik::window {

inline constexpr std::array<std::string_view, 4> kSearchRegionItems{{"USA", "UK", "JAPAN", "Any region"}};
inline constexpr int kAnyRegionItem = 3;
inline constexpr int kAnyRegionValue = -1;

// The item shown selected for a region value: its own for 0 to 2, "Any region" for the rest.
constexpr int searchRegionItem(int region) { return region >= 0 && region < kAnyRegionItem ? region : kAnyRegionItem; }
// The region value of the item chosen; "Any region" and no item at all are any region.
constexpr int searchRegionValue(int item) { return item >= 0 && item < kAnyRegionItem ? item : kAnyRegionValue; }

}  // namespace tovrik::window
