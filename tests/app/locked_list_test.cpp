/*
 * Exercises `LockedList`, an indexed list that keeps a position cursor. The tests cover growth
 * through `At`, insertion and removal around the cursor, stable element addresses and use from two
 * threads. They also cover the batch `Reader`, `Writer` and `Inserter`, including a randomised run
 * checked step by step against a `std::vector` model. `Tracked` counts live instances, so any
 * leaked or doubly destroyed element shows up as a count that differs from the model's size.
 */
#include "app/locked_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tovrik::app {
namespace {

// Each element is followed by a comma, so empty elements stay visible, e.g. `,,,,,last,`.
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
  // `At` past the end appends default elements up to the index: `At(5)` on an empty list makes 6.
  list.At(5) = "last";
  EXPECT_EQ(list.Count(), 6u);
  EXPECT_EQ(contents(list), ",,,,,last,");
  LockedList<int> numbers;
  // The padding is value-initialised, so an `int` reads 0.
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
  // Index 3 equals the count, so the last case inserts at the end.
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
  // The cursor sat on the removed node; the next lookup must still find the element that moved
  // into index 2.
  EXPECT_EQ(list.At(2), "d");
  EXPECT_EQ(list.At(1), "b");
  list.RemoveAt(0);
  EXPECT_EQ(list.At(0), "b");
  EXPECT_EQ(contents(list), "b,d,");
  // Unlike `At`, removal past the end never pads.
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
  // One hundred inserts and a removal after the first node leave it at the same address.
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
  // Reading `i` then `i + 1` while `i` falls means every call is one step from the previous
  // position.
  for (uint32_t i = kSize - 2; i > 0; --i) sum += static_cast<uint64_t>(list.At(i) + list.At(i + 1));
  EXPECT_GT(sum, 0u);
}

TEST(LockedList, TwoThreadsShareOneList) {
  LockedList<int> list;
  auto work = [&list] {
    for (int i = 0; i < 2000; ++i) {
      list.Append() = i;
      // The list only grows in this test, so an index taken from `Count()` stays valid even if the
      // other thread appends in between.
      list.At(list.Count() / 2);
    }
  };
  std::thread other(work);
  work();
  other.join();
  // 2 × 2000 appends: any lost append would show as a smaller count.
  EXPECT_EQ(list.Count(), 4000u);
}

// Counts its live instances, so a test sees every element destroyed exactly once.
struct Tracked {
  static inline int alive = 0;
  int value = 0;
  Tracked() { ++alive; }
  Tracked(const Tracked& other) : value(other.value) { ++alive; }
  // Assignment copies the value without changing the live count.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --alive; }
};

std::vector<int> valuesOf(LockedList<Tracked>& list) {
  std::vector<int> out;
  LockedList<Tracked>::Reader reader(list, 0);
  while (const Tracked* t = reader.Next()) out.push_back(t->value);
  return out;
}

// Random operations of every kind, checked after each against a plain vector: the cursor, the
// shortcut from the head, node storage reused after removals and the batch writers must all
// agree with the simple model.
TEST(LockedList, AgreesWithAVectorUnderRandomOperations) {
  // A fixed seed makes every failing step reproducible.
  std::mt19937 random(20261216);
  LockedList<Tracked> list;
  std::vector<int> model;
  int nextValue = 1;
  for (int step = 0; step < 4000; ++step) {
    const auto size = static_cast<uint32_t>(model.size());
    // Picks from `[0, size + extra)`, so indices past the end are exercised. For example, size 4
    // with extra 3 gives 0 to 6.
    const auto anyIndex = [&](uint32_t extra) { return static_cast<uint32_t>(random() % (size + extra)); };
    switch (random() % 9) {
      case 0:
      case 1: {  // At, also past the end
        const uint32_t index = anyIndex(3);
        // The model mirrors the list's padding with zeros, the value a default `Tracked` holds.
        if (index >= size) model.resize(index + 1, 0);
        list.At(index).value = nextValue;
        model[index] = nextValue++;
        break;
      }
      case 2: {
        const uint32_t index = anyIndex(2);
        // An index past the end pads up to it before inserting, so the new element lands exactly
        // at `index`.
        if (index > size) model.resize(index, 0);
        model.insert(model.begin() + index, nextValue);
        list.InsertAt(index).value = nextValue++;
        break;
      }
      case 3:
      case 4: {
        const uint32_t index = anyIndex(1);
        if (index < size) model.erase(model.begin() + index);
        list.RemoveAt(index);
        break;
      }
      case 5: {  // rewrite from the start, shorter or longer
        const uint32_t written = anyIndex(20);
        // The writer finishes when it leaves scope at `break`. The model assumes that elements it
        // did not reach are removed and new ones appended.
        LockedList<Tracked>::Writer writer(list);
        model.assign(written, 0);
        for (uint32_t i = 0; i < written; ++i) writer.Next().value = model[i] = nextValue++;
        break;
      }
      case 6: {  // a run inserted, also after padding past the end
        const uint32_t index = anyIndex(2);
        const uint32_t run = anyIndex(5);
        // Padding happens only when the inserter writes at least one element; an empty run past
        // the end leaves the list unchanged.
        if (index > size && run > 0) model.resize(index, 0);
        LockedList<Tracked>::Inserter inserter(list, index);
        for (uint32_t i = 0; i < run; ++i) {
          model.insert(model.begin() + index + i, nextValue);
          inserter.Next().value = nextValue++;
        }
        break;
      }
      case 7: {  // read from anywhere; reading past the end reads nothing
        const uint32_t index = anyIndex(2);
        LockedList<Tracked>::Reader reader(list, index);
        for (uint32_t i = index; i < size; ++i) {
          const Tracked* t = reader.Next();
          ASSERT_NE(t, nullptr);
          ASSERT_EQ(t->value, model[i]) << "step " << step;
        }
        EXPECT_EQ(reader.Next(), nullptr);
        break;
      }
      case 8:
        // Clearing only one time in ten of this branch lets the list grow long between clears.
        if (random() % 10 == 0) {
          list.Clear();
          model.clear();
        }
        break;
    }
    ASSERT_EQ(list.Count(), model.size()) << "step " << step;
    if (!model.empty()) {
      const auto probe = static_cast<uint32_t>(random() % model.size());
      ASSERT_EQ(list.At(probe).value, model[probe]) << "step " << step;
    }
    // Every removed or truncated element must have been destroyed, and no stray copy must remain
    // alive.
    ASSERT_EQ(Tracked::alive, static_cast<int>(model.size())) << "step " << step;
  }
  EXPECT_EQ(valuesOf(list), model);
}

TEST(LockedList, WriterReusesTheElementsAndRemovesWhatItDidNotReach) {
  struct Case {
    uint32_t before;
    uint32_t written;
  };
  for (const Case c : {Case{0, 0}, Case{0, 3}, Case{5, 2}, Case{2, 5}, Case{4, 0}, Case{100, 100}}) {
    LockedList<std::string> list;
    for (uint32_t i = 0; i < c.before; ++i) list.Append() = "old text long enough to live on the heap";
    // The address of the first element, to check later that the writer writes over existing nodes
    // rather than replacing them.
    const std::string* firstBefore = c.before > 0 ? &list.At(0) : nullptr;
    {
      LockedList<std::string>::Writer writer(list);
      for (uint32_t i = 0; i < c.written; ++i) {
        std::string& element = writer.Next();
        if (i < c.before) {
          // A reached element still holds its old text, so the writer hands back the existing
          // element unchanged.
          EXPECT_EQ(element, "old text long enough to live on the heap");
        }
        element = std::to_string(i);
      }
    }
    // Shorter runs truncate and longer ones append, so the count always equals what was written.
    ASSERT_EQ(list.Count(), c.written) << c.before << " " << c.written;
    for (uint32_t i = 0; i < c.written; ++i) EXPECT_EQ(list.At(i), std::to_string(i));
    if (firstBefore && c.written > 0) {
      EXPECT_EQ(&list.At(0), firstBefore);  // the same element, written over
    }
    // After the writer is gone, ordinary appends and lookups still work from whatever position it
    // left.
    list.Append() = "after";  // the cursor is usable again
    EXPECT_EQ(list.At(c.written), "after");
  }
}

}  // namespace
}  // namespace tovrik::app
