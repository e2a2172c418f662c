#pragma once
// How the transfers judge an answer and when they give a request up: the retry budget of the list
// transfers, shared with the time-switch transfer.
#include <cstdint>
#include <optional>

#include "protocol/ctr_events.h"
#include "protocol/miss_run.h"

// The number of misses in a row that ends a request (at the earliest after one reply time-out).
constexpr int32_t TIMEOUT_COUNT = 5;

enum class Step { Done, Failed, Stopped };

// The retry budget of one request: a run of misses (time-outs, lost replies, answers of another kind)
// ends it (see MissRun), and so does a run of busy answers longer than a silent controller is waited
// for. A busy answer ends the run of misses; only a real answer ends the busy run.
class RetryBudget {
public:
  bool Miss() { return mMisses.Another(); }
  bool Busy();
  void Answered() {
    mMisses.Reset();
    mBusySince.reset();
  }

private:
  MissRun mMisses{TIMEOUT_COUNT};
  std::optional<int64_t> mBusySince;
};

enum class Outcome { Expected, Busy, Miss, Refused, Stopped };

// Status frames other than busy are the controller's refusal; an acknowledge or a reply of another
// kind where it was not asked for is a reply gone astray, handled like a lost one.
Outcome Classify(const WaitResult &answer, int32_t expected);

// After an answer that is not the expected one: nothing while the request is to be sent again (the
// budget allows it and no stop is due), otherwise how the request ends.
std::optional<Step> RetryOrEnd(Outcome outcome, RetryBudget &budget);

// Sends a request until the expected answer under a budget of its own, pausing 10 ms before each
// resend. A write result reply without its byte tells nothing and is asked again. Only for requests that
// may reach the controller twice without harm.
Step SendUntil(uint8_t command, uint8_t length, const uint8_t *data, int32_t expected);
