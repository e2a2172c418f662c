#pragma once
// Each part of the door-control tab back to program start; ResetDoorControl runs them all.
void ResetDoorButtons();
void ResetDoorPoll();
