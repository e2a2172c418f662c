#include "protocol/ctr_link.h"

#include <atomic>

namespace {
std::atomic<CtrLink *> gCurrent{nullptr};
} // namespace

CtrLink::CtrLink() : mBefore(gCurrent.exchange(this)) {}

CtrLink::CtrLink(Idle) {}

CtrLink::~CtrLink() {
  CtrLink *self = this;
  // Only the current link gives way; an idle link was never current.
  gCurrent.compare_exchange_strong(self, mBefore);
}

CtrLink &Link() {
  if (CtrLink *current = gCurrent.load(); current != nullptr) {
    return *current;
  }
  static CtrLink idle{CtrLink::Idle{}};
  return idle;
}

std::shared_ptr<CtrLink> OpenCtrLink() {
  return std::make_shared<CtrLink>();
}
