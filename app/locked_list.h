#pragma once
// LockedList: the index-addressed, doubly linked list that holds almost every collection of the
// program. It remembers the node of the last access (the cursor), so walking an index forwards
// or backwards costs one step per call; an index nearer the head than the cursor is walked to
// from the head. Asking for an index past the end appends default elements. Every operation
// takes the list's own re-entrant lock, so the user-interface thread and the search worker can
// share one list.
//
// Nodes are carved from blocks the list allocates itself (each block twice the last, up to
// kMaxBlockNodes): a list of a hundred thousand rows costs a few dozen allocations instead of one
// per row, and rows appended in order lie next to each other in memory. A removed node's storage
// serves the next new node; the blocks are given back when the list becomes empty.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tovrik::app {

template <typename T>
class LockedList {
 public:
  LockedList() = default;
  LockedList(const LockedList&) = delete;
  LockedList& operator=(const LockedList&) = delete;
  ~LockedList() { Clear(); }

  uint32_t Count() const {
    std::lock_guard guard(lock_);
    return count_;
  }

  // The element at `index`; appends default elements until the list is long enough.
  T& At(uint32_t index) {
    std::lock_guard guard(lock_);
    return position(index)->element;
  }

  T& Append() {
    std::lock_guard guard(lock_);
    return position(count_)->element;
  }

  // A new default element at `index`; the elements from `index` on move back by one.
  T& InsertAt(uint32_t index) {
    std::lock_guard guard(lock_);
    const uint32_t oldCount = count_;
    Node* at = position(index);
    if (index >= oldCount) return at->element;  // positioning appended it
    Node* node = newNode();
    node->next = at;
    node->prev = at->prev;
    if (at->prev) {
      at->prev->next = node;
    } else {
      head_ = node;
    }
    at->prev = node;
    cursor_ = node;
    cursorIndex_ = index;
    ++count_;
    return node->element;
  }

  void RemoveAt(uint32_t index) {
    std::lock_guard guard(lock_);
    if (index >= count_) return;  // removing past the end would first grow the list
    unlink(position(index));
  }

  void RemoveHead() {
    std::lock_guard guard(lock_);
    if (count_ == 0) return;
    RemoveAt(0);
  }

  void Clear() {
    std::lock_guard guard(lock_);
    keepFirst(nullptr, 0);
  }

  // Rewrites the list from its start in one pass under one lock: each Next() hands out the
  // following element, one the list already holds while there are any (its storage, a string's
  // buffer too, serves again) and a new default one after that. When the writer ends, the
  // elements it did not reach are removed. While a writer is open the list is changed only
  // through it.
  class Writer;

  // Reads the elements from `index` on in one pass under one lock; Next() gives null past the
  // end. The cursor rests on the element read last. While a reader is open nothing is removed.
  class Reader;

  // Inserts a run of new default elements in one pass under one lock, the first at `index` and
  // each next one after the one before, as InsertAt(index), InsertAt(index + 1), ... would. The
  // cursor rests on the element inserted last. While an inserter is open the list is changed
  // only through it.
  class Inserter;

  // How many nodes were made or removed so far. While it stays the same, the list holds the same
  // nodes in the same order, so an element's address found earlier still stands at its index.
  uint64_t Changes() const {
    std::lock_guard guard(lock_);
    return changes_;
  }

  // The lock itself, for code that must keep another thread out across a sequence of calls.
  std::recursive_mutex& mutex() const { return lock_; }

 private:
  struct Node {
    Node* next = nullptr;
    Node* prev = nullptr;
    LockedList* owner = nullptr;
    T element{};
  };

  // The storage of a removed node while it waits to serve again.
  struct FreeSlot {
    FreeSlot* next;
  };
  static constexpr size_t kFirstBlockNodes = 16;
  static constexpr size_t kMaxBlockNodes = 4096;

  Node* newNode() {
    void* storage;
    if (free_) {
      storage = free_;
      free_ = free_->next;
    } else {
      if (unused_ == blockEnd_) addBlock();
      storage = unused_++;
    }
    Node* node = ::new (storage) Node;
    node->owner = this;
    ++changes_;
    return node;
  }

  void addBlock() {
    const size_t nodes = blocks_.empty() ? kFirstBlockNodes : std::min(2 * blocks_.back().second, kMaxBlockNodes);
    blocks_.reserve(blocks_.size() + 1);  // so that a failure below leaves nothing allocated
    Node* block = std::allocator<Node>().allocate(nodes);
    blocks_.emplace_back(block, nodes);
    unused_ = block;
    blockEnd_ = block + nodes;
  }

  void freeNode(Node* node) {
    ++changes_;
    node->~Node();
    free_ = ::new (static_cast<void*>(node)) FreeSlot{free_};
  }

  // Keeps the nodes up to and including `last` (the first `kept` nodes; none when `last` is
  // null) and destroys the rest; the cursor rests on `last`.
  void keepFirst(Node* last, uint32_t kept) {
    Node* node = last ? last->next : head_;
    if (last) {
      last->next = nullptr;
    } else {
      head_ = nullptr;
    }
    // The removed run goes onto the free list in its own order, so that the nodes made next
    // take the same places in memory in the same order, one after another as they were.
    FreeSlot* const rest = free_;
    FreeSlot** link = &free_;
    while (node) {
      Node* next = node->next;
      ++changes_;
      node->~Node();
      FreeSlot* const slot = ::new (static_cast<void*>(node)) FreeSlot{nullptr};
      *link = slot;
      link = &slot->next;
      node = next;
    }
    *link = rest;
    count_ = kept;
    cursor_ = last;
    cursorIndex_ = last ? kept - 1 : 0;
    if (count_ == 0) releaseBlocks();
  }

  // Only when no node is alive: every slot is unused or free.
  void releaseBlocks() {
    for (const auto& [block, nodes] : blocks_) std::allocator<Node>().deallocate(block, nodes);
    blocks_.clear();
    free_ = nullptr;
    unused_ = blockEnd_ = nullptr;
  }

  Node* position(uint32_t index) {
    if (count_ == 0) {
      head_ = cursor_ = newNode();
      count_ = 1;
      cursorIndex_ = 0;
    }
    if (index < cursorIndex_ && index < cursorIndex_ - index) {
      // Nearer the head than the cursor: walking from the head takes fewer steps.
      cursor_ = head_;
      cursorIndex_ = 0;
    }
    while (cursorIndex_ > index) {
      cursor_ = cursor_->prev;
      --cursorIndex_;
    }
    while (cursorIndex_ < index) {
      ++cursorIndex_;
      if (!cursor_->next) {
        Node* node = newNode();
        node->prev = cursor_;
        cursor_->next = node;
        ++count_;
      }
      cursor_ = cursor_->next;
    }
    return cursor_;
  }

  // RemoveAt positions on the node first, so it always unlinks the cursor.
  void unlink(Node* node) {
    if (node == head_) head_ = node->next;
    --count_;
    if (node == cursor_) {
      if (node->prev) {
        cursor_ = node->prev;
        --cursorIndex_;
      } else {
        cursor_ = head_;
        cursorIndex_ = 0;
      }
    }
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    freeNode(node);
    if (count_ == 0) releaseBlocks();
  }

  mutable std::recursive_mutex lock_;
  uint32_t count_ = 0;
  Node* head_ = nullptr;
  uint32_t cursorIndex_ = 0;
  Node* cursor_ = nullptr;
  uint64_t changes_ = 0;
  std::vector<std::pair<Node*, size_t>> blocks_;
  FreeSlot* free_ = nullptr;
  Node* unused_ = nullptr;  // the current block's slots never used yet, up to blockEnd_
  Node* blockEnd_ = nullptr;
};

template <typename T>
class LockedList<T>::Writer {
 public:
  explicit Writer(LockedList& list) : list_(list), guard_(list.lock_) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { list_.keepFirst(last_, written_); }

  T& Next() {
    Node* node = last_ ? last_->next : list_.head_;
    if (!node) {
      node = list_.newNode();
      node->prev = last_;
      if (last_) {
        last_->next = node;
      } else {
        list_.head_ = node;
      }
      ++list_.count_;
    }
    last_ = node;
    ++written_;
    return node->element;
  }

 private:
  LockedList& list_;
  std::lock_guard<std::recursive_mutex> guard_;
  Node* last_ = nullptr;
  uint32_t written_ = 0;
};

template <typename T>
class LockedList<T>::Reader {
 public:
  Reader(LockedList& list, uint32_t index) : list_(list), guard_(list.lock_), index_(index) {
    if (index < list.count_) next_ = list.position(index);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (!last_) return;
    list_.cursor_ = last_;
    list_.cursorIndex_ = index_ - 1;
  }

  T* Next() {
    if (!next_) return nullptr;
    last_ = next_;
    next_ = next_->next;
    // Nodes made one after another lie one after another; asking for the memory a few nodes on
    // lets the walk overlap its cache misses instead of waiting for each in turn.
    prefetch(reinterpret_cast<uintptr_t>(next_) + kReadAhead * sizeof(Node));
    ++index_;
    return &last_->element;
  }

 private:
  LockedList& list_;
  std::lock_guard<std::recursive_mutex> guard_;
  static constexpr size_t kReadAhead = 16;
  static void prefetch(uintptr_t address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(reinterpret_cast<const void*>(address));  // a hint: never faults
#else
    (void)address;
#endif
  }

  Node* next_ = nullptr;
  Node* last_ = nullptr;
  uint32_t index_;  // of next_
};

template <typename T>
class LockedList<T>::Inserter {
 public:
  Inserter(LockedList& list, uint32_t index) : list_(list), guard_(list.lock_), index_(index) {}
  Inserter(const Inserter&) = delete;
  Inserter& operator=(const Inserter&) = delete;

  T& Next() {
    if (!started_) {
      // After the element before `index`; positioning on it appends default elements when the
      // list is shorter, as InsertAt does.
      if (index_ > 0) after_ = list_.position(index_ - 1);
      started_ = true;
    }
    Node* node = list_.newNode();
    node->prev = after_;
    node->next = after_ ? after_->next : list_.head_;
    if (node->next) node->next->prev = node;
    if (after_) {
      after_->next = node;
    } else {
      list_.head_ = node;
    }
    ++list_.count_;
    list_.cursor_ = node;
    list_.cursorIndex_ = index_++;
    after_ = node;
    return node->element;
  }

 private:
  LockedList& list_;
  std::lock_guard<std::recursive_mutex> guard_;
  Node* after_ = nullptr;
  uint32_t index_;
  bool started_ = false;
};

}  // namespace tovrik::app
