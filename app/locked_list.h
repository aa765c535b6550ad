#pragma once
// LockedList: the index-addressed, doubly linked list that holds almost every collection of the
// program. It remembers the node of the last access (the cursor), so walking an index forwards
// or backwards costs one step per call; it never searches from the head. Asking for an index
// past the end appends default elements. Every operation takes the list's own re-entrant lock,
// so the user-interface thread and the search worker can share one list.

#include <cstdint>
#include <mutex>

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
    while (head_) unlink(head_);
    cursor_ = nullptr;
    cursorIndex_ = 0;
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

  Node* newNode() {
    Node* node = new Node;
    node->owner = this;
    return node;
  }

  Node* position(uint32_t index) {
    if (count_ == 0) {
      head_ = cursor_ = newNode();
      count_ = 1;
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

  // RemoveAt positions on the node first, so it always unlinks the cursor; Clear unlinks from
  // the head and resets the cursor when it is done.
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
    delete node;
  }

  mutable std::recursive_mutex lock_;
  uint32_t count_ = 0;
  Node* head_ = nullptr;
  uint32_t cursorIndex_ = 0;
  Node* cursor_ = nullptr;
};

}  // namespace tovrik::app
