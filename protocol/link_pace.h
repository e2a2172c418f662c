#pragma once
// How long a request waits for its answer on the connected link. The bus library gives an answer up
// after 30 ms; a radio or mobile-network modem or a gateway answers later. A bus-master line on which an
// answer came after that is slow for the rest of the connection, and with the mobile-network setting
// every line is: there a reply the library gave up is waited for, and an answer that comes meanwhile is
// taken; a request sent again over it would collide with it. With the setting the wait is the reply
// time-out; a line that showed itself slow waits twice as long as its late answers took, and each wait
// that ends without its answer halves that, down to 80 ms, and then counts the line as fast again: a
// reply that is really lost costs little, also where a loaded machine made one answer late. Elsewhere
// a lost reply is asked again at once, but not on a bus-master line that has not answered yet: its pace
// is unknown, and repeats every 30 ms would go out over a late first answer. Its first lost reply is
// waited for up to the reply time-out; a line that answered in time, or whose wait ended unanswered, is
// fast from then on.
#include <atomic>
#include <cstdint>
#include <optional>

// What the connection of one link (ctr_link.h) showed of its pace; the functions below use the current
// link's.
class LinePace {
public:
  // The library takes an answer whose frame has started up to 40 ms after the write: a late answer
  // took at least that long.
  static constexpr int64_t kLeastLatenessMs = 40;

  // A new connection, or none: what the last one showed is forgotten. paceUnknown: a line whose
  // answers may come late and have not shown yet whether they do.
  void Start(bool copiesFrames, bool paceUnknown);
  void NoteAnswer();
  void NoteLateAnswer(int64_t lateByMs);
  void NoteLateAnswerMissed();
  bool LateAnswerSeen() const { return mLateAnswerSeen.load(); }
  bool PaceKnown() const { return mPaceKnown.load(); }
  int64_t LatenessMs() const { return mLatenessMs.load(); }
  bool CopiesFrames() const { return mCopiesFrames.load(); }

private:
  std::atomic<bool> mLateAnswerSeen{false};
  std::atomic<bool> mPaceKnown{true};
  std::atomic<bool> mCopiesFrames{false};
  // How long the late answers of this connection took from their request's write. A loaded machine
  // makes a fast line's answer late now and then, and a line that loses replies would pay that wait
  // for each: a wait that ended without its answer halves it, and one of the least length makes the
  // line fast again.
  std::atomic<int64_t> mLatenessMs{kLeastLatenessMs};
};

// A new connection: what the last one showed is forgotten; copies of the line's frames are asked for
// where late answers may come.
void StartLinkPace(int32_t port, int32_t busType);
// The controller answered (in time, or late as noted before): the line's pace is known.
void NoteLineAnswered();
// An answer came after the library had given its request up, lateByMs after that request was written.
void NoteLateAnswer(int64_t lateByMs);
// A wait for a reply the library gave up ended without it: the line answers faster than it showed, and
// after the shortest wait it is fast again.
void NoteLateAnswerMissed();
bool LinkIsSlow();
// How long after its write a request whose reply the library gave up still waits for it (at most the
// reply time-out, the whole of it while the line's pace is unknown); none on a fast link, where it is
// asked again at once.
std::optional<int64_t> LostReplyWaitMs(int32_t replyTimeoutMs);
// The bus library's copies of the line's frames are read on this connection.
bool LinkCopiesFrames();
// The connection ended (port lost or closed): what it showed is forgotten, no copies are read.
void ForgetLinkPace();
