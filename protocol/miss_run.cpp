/*
 * Stamps the first miss of a run and counts each miss. The run goes on while it is under its limit
 * or younger than one event time-out.
 */
#include "protocol/miss_run.h"

#include "protocol/ctr_events.h"
#include "protocol/link_clock.h"

bool MissRun::Another() {
  const int64_t now = ProtocolClock().NowMs();
  if (!mSince) {
    mSince = now;
  }
  ++mMisses;
  return mMisses < mLimit || now - *mSince < GetEventTimeout();
}

void MissRun::Reset() {
  mMisses = 0;
  mSince.reset();
}
