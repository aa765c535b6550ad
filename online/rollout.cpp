/*
 * Builds and tears down the panel. The destructor resets alive_, joins the search worker, then
 * drops the link under the component lock.
 */
#include "online/rollout.h"

#include "online/search_criteria.h"

namespace tovrik::online {

CRollout::CRollout(RolloutContext context) : ctx_(std::move(context)) {
  if (!ctx_.now) ctx_.now = currentDateText;
}

CRollout::~CRollout() {
  alive_.reset();
  waitForSearchWorker();
  std::lock_guard<std::mutex> lock(componentMutex_);
  link_.reset();
}

void CRollout::waitForSearchWorker() {
  if (worker_.joinable()) worker_.join();
}

void CRollout::releaseLink() {
  std::lock_guard<std::mutex> lock(componentMutex_);
  link_.reset();
}

}  // namespace tovrik::online
