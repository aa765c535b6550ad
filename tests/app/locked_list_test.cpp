#include "app/locked_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tovrik::app {
namespace {

std::string contents(LockedList<std::string>& list) {
  std::string out;
  for (uint32_t i = 0; i < list.Count(); ++i) out += list.At(i) + ",";
  return out;
}

void fill(LockedList<std::string>& list, std::initializer_list<const char*> items) {
  for (const char* item : items) list.Append() = item;
}

TEST(LockedList, AtPastTheEndAppendsDefaultElements) {
  LockedList<std::string> list;
  list.At(5) = "last";
  EXPECT_EQ(list.Count(), 6u);
  EXPECT_EQ(contents(list), ",,,,,last,");
  LockedList<int> numbers;
  EXPECT_EQ(numbers.At(2), 0);
  EXPECT_EQ(numbers.Count(), 3u);
}

TEST(LockedList, RemoveHeadOnEmptyListChangesNothing) {
  LockedList<std::string> list;
  list.RemoveHead();
  EXPECT_EQ(list.Count(), 0u);
  list.Append() = "a";
  list.RemoveHead();
  EXPECT_EQ(list.Count(), 0u);
  list.Append() = "b";
  EXPECT_EQ(contents(list), "b,");
}

TEST(LockedList, InsertAtMovesLaterElementsBack) {
  struct Case {
    uint32_t index;
    const char* expected;
  };
  for (const Case& c : {Case{0, "new,a,b,c,"}, Case{1, "a,new,b,c,"}, Case{2, "a,b,new,c,"}, Case{3, "a,b,c,new,"}}) {
    LockedList<std::string> list;
    fill(list, {"a", "b", "c"});
    list.At(2);  // leave the cursor somewhere else
    list.InsertAt(c.index) = "new";
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(contents(list), c.expected) << "index " << c.index;
  }
}

TEST(LockedList, RemovingTheCursorKeepsIndexingRight) {
  LockedList<std::string> list;
  fill(list, {"a", "b", "c", "d"});
  EXPECT_EQ(list.At(2), "c");
  list.RemoveAt(2);
  EXPECT_EQ(list.At(2), "d");
  EXPECT_EQ(list.At(1), "b");
  list.RemoveAt(0);
  EXPECT_EQ(list.At(0), "b");
  EXPECT_EQ(contents(list), "b,d,");
  list.RemoveAt(7);  // past the end: nothing to remove, nothing grows
  EXPECT_EQ(list.Count(), 2u);
}

TEST(LockedList, ClearEmptiesAndTheListIsUsableAgain) {
  LockedList<std::string> list;
  fill(list, {"a", "b", "c"});
  list.At(2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  list.At(1) = "y";
  EXPECT_EQ(contents(list), ",y,");
}

TEST(LockedList, ReferencesStayValidWhileTheirNodeLives) {
  LockedList<std::string> list;
  std::string& first = list.Append();
  first = "first";
  for (int i = 0; i < 100; ++i) list.InsertAt(1) = "x";
  list.RemoveAt(50);
  EXPECT_EQ(&list.At(0), &first);
  EXPECT_EQ(first, "first");
}

// Sequential access in either direction must cost one step per call; a walk from the head
// each time would make this quadratic and take far longer than the test's time-out.
TEST(LockedList, AlternatingNeighboursNeverWalkFromTheHead) {
  LockedList<int> list;
  constexpr uint32_t kSize = 200000;
  for (uint32_t i = 0; i < kSize; ++i) list.Append() = static_cast<int>(i);
  uint64_t sum = 0;
  for (uint32_t i = kSize - 2; i > 0; --i) sum += static_cast<uint64_t>(list.At(i) + list.At(i + 1));
  EXPECT_GT(sum, 0u);
}

TEST(LockedList, TwoThreadsShareOneList) {
  LockedList<int> list;
  auto work = [&list] {
    for (int i = 0; i < 2000; ++i) {
      list.Append() = i;
      list.At(list.Count() / 2);
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(list.Count(), 4000u);
}

}  // namespace
}  // namespace tovrik::app
