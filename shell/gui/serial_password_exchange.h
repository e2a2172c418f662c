#pragma once
// What the serial-number and password exchanges share. Both send their request from the window's thread
// and return; the reply reaches their handlers on that thread. When no reply comes (the frame never went
// out, the link is gone) nothing else would end the exchange, so a reply watch ends it as failed once
// the reply time-out has passed: the bus lock and the busy state cannot stay taken for ever.
#include <functional>
#include <string>

// (Re)starts the watch: onTimeout runs on the window's thread once the reply time-out (the current one,
// at least the configured one) has passed on the protocol clock without a StopReplyWatch or a new
// StartReplyWatch.
void StartReplyWatch(std::function<void()> onTimeout);
void StopReplyWatch();
// On the window's thread: runs the watched time-out when its deadline has passed; true when it ran.
bool ExpireReplyWatch();
bool ReplyWatchRunning();

// A popup titled with the window's title in window mode, standard error otherwise.
void ShowEntryMessage(const std::string &text);

// Overwrites a text that held a secret before its memory is given back.
void WipeText(std::string &text);
