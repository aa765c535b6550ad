#pragma once
// The online panel's hold on its component for one call from the user-interface thread (inside
// the panel's own files only).

#include <mutex>
#include <utility>

#include "online/rollout.h"

namespace tovrik::online {

// Waits while the search worker is inside the component. Not allowed (nothing is called) while
// a call of this thread is under way already, e.g. when a progress step of that call dispatched
// the event that makes this one. A SearchDone that arrived meanwhile is handled afterwards.
class CRollout::ComponentCall {
 public:
  explicit ComponentCall(CRollout& panel) : panel_(panel), allowed_(!panel.uiInComponent_) {
    if (!allowed_) return;
    lock_ = std::unique_lock<std::mutex>(panel_.componentMutex_);
    panel_.uiInComponent_ = true;
  }
  ~ComponentCall() {
    if (!allowed_) return;
    panel_.uiInComponent_ = false;
    lock_.unlock();
    if (auto done = std::exchange(panel_.deferredDone_, nullptr)) done();
  }
  ComponentCall(const ComponentCall&) = delete;
  ComponentCall& operator=(const ComponentCall&) = delete;
  bool allowed() const { return allowed_; }

 private:
  CRollout& panel_;
  bool allowed_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tovrik::online
