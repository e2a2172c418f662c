/*
 * Keeps the program's one loop pointer in an atomic, so any thread may read it.
 */
#include "platform/events/message_loop.h"

#include <atomic>

namespace sk::events {

namespace {
std::atomic<MessageLoop *> gCurrentLoop{nullptr};
}

MessageLoop *CurrentLoop() {
  return gCurrentLoop.load();
}
void SetCurrentLoop(MessageLoop *loop) {
  gCurrentLoop.store(loop);
}

} // namespace sk::events
