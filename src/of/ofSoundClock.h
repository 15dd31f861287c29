// ofSoundClock: a smooth playing position from a device position that only
// moves in steps of the device's mixing period.
//
//   ofSoundClock clock;
//   clock.start(std::chrono::steady_clock::now(), devicePeriodMs);
//   double ms = clock.update(deviceMs, std::chrono::steady_clock::now());
//
// Between the device's steps the position runs on with the monotonic clock,
// so that polls a frame apart see distinct times. It never goes backwards,
// never falls behind the device and never runs more than one period ahead of
// it. A device that does not step at all (a plain elapsed time) passes
// through unchanged.
#pragma once

#include <chrono>

class ofSoundClock {
public:
    using Time = std::chrono::steady_clock::time_point;

    // Position 0 at now. periodMs: the longest the device waits between
    // steps; extrapolation never exceeds it.
    void start(Time now, double periodMs);
    // deviceMs: the device's latest position. Returns the position in ms.
    double update(double deviceMs, Time now);

private:
    Time lastPoll{};
    double position = 0;
    double period = 0;
};
