#include "tests/fakes/link_harness.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_requests.h"
#include "protocol/kvb_bus_api.h"
#include "protocol/link_pace.h"
#include "protocol/para_list.h"
#include "protocol/send_slot.h"
#include "state/main_state.h"
#include "tests/fakes/fake_bus.h"

namespace fake {

UiLoop::UiLoop() : mTarget{&UiLoop::Post, this}, mThread([this] { Loop(); }) {}

UiLoop::~UiLoop() {
  mStop = true;
  mArrived.notify_all();
  mThread.join();
}

void UiLoop::Post(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *self = static_cast<UiLoop *>(context);
  {
    std::lock_guard lock(self->mMutex);
    self->mQueue.push_back(Item{message, wParam, lParam, nullptr});
  }
  self->mArrived.notify_all();
}

void UiLoop::Run(std::function<void()> call) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mMutex);
    mQueue.push_back(Item{0, 0, 0, [&] {
                            call();
                            done.set_value();
                          }});
  }
  mArrived.notify_all();
  finished.wait();
}

void UiLoop::Loop() {
  std::unique_lock lock(mMutex);
  while (!mStop) {
    if (!mQueue.empty()) {
      Item item = std::move(mQueue.front());
      mQueue.pop_front();
      lock.unlock();
      if (item.call) {
        item.call();
      } else if (item.message == kMessage) {
        KVBConnectEventFunction(item.wParam, item.lParam);
      }
      lock.lock();
      continue;
    }
    // Checked under the queue lock: a requester's answers are posted before it waits, so an idle waiter
    // with an empty queue can only end by what comes on the line or by its time-out. The waiter is looked
    // at once per pass; all that is done for it is done for that one nap, never for a waiter that has
    // woken meanwhile and not yet looked again.
    if (const auto idle = IdleEventWaiter()) {
      lock.unlock();
      const bool came = fake::LineStep(idle->wakeMs);
      lock.lock();
      if (came || !mQueue.empty() || IdleEventWaiter() != idle) {
        continue;
      }
      if (fake::LateAnswerDue()) {
        lock.unlock(); // the answer's post comes back to this loop's queue
        (void)fake::DeliverLateAnswer();
        lock.lock();
        continue;
      }
      auto *clock = dynamic_cast<ManualClock *>(&ProtocolClock());
      if (mAutoTimeout && clock != nullptr) {
        clock->Advance(std::max<int64_t>(0, idle->wakeMs - clock->NowMs()));
        ++mTimeouts;
        lock.unlock();
        PokeEventWaiters(); // not idle again until it has looked at the new time
        lock.lock();
        continue;
      }
    }
    mArrived.wait_for(lock, std::chrono::milliseconds(1));
  }
}

LinkTestBed::LinkTestBed(sim::Responder *responder, int32_t timeoutMs) {
  SetProtocolClock(&clock);
  ctrLink.SetBus(&KvbExportsApi());
  Main().gui = 0;
  InitEvents();
  ClearParaList();
  SetBusPrtlState(-1, 0);
  SetEventTimeout(timeoutMs);
  Reset();
  SetPorts({{"COM1", KVB_PORT_SERIAL}, {"COM2", KVB_PORT_FTDI_POOR}});
  SetResponder(responder);
  // The fake connects a valid port with a live target at once; its events are what tests look at.
  (void)KVB_connectEvent(0, loop.Handle(), UiLoop::kMessage);
  loop.Drain();
}

LinkTestBed::~LinkTestBed() {
  loop.SetAutoTimeout(false);
  loop.Drain();
  Reset();
  SetProtocolClock(nullptr);
}

} // namespace fake
