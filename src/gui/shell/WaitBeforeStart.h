#pragma once

#include <chrono>

class QWidget;

// The start-up delay of the "w" switch: the wait window counts "Please wait n seconds"
// down to 1, one a tick, while the program's events keep running. Cancel in the window
// sets CancelConnect and ends the delay at the next tick. Fewer than 2 seconds is no
// delay and shows nothing. Returns true when the delay ended because CancelConnect was set.
bool WaitBeforeStart(int seconds, bool &CancelConnect, QWidget *owner = nullptr,
                     std::chrono::milliseconds tick = std::chrono::seconds(1));
