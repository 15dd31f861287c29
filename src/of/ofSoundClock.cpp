#include "ofSoundClock.h"

#include <algorithm>

void ofSoundClock::start(Time now, double periodMs) {
    lastPoll = now;
    position = 0;
    period = std::max(0.0, periodMs);
}

double ofSoundClock::update(double deviceMs, Time now) {
    double elapsed = std::chrono::duration<double, std::milli>(now - lastPoll).count();
    lastPoll = now;
    double next = position + std::max(0.0, elapsed);
    // The device's step may come late (a busy mixer): wait for it at one
    // period ahead rather than run away from what is really being mixed.
    next = std::clamp(next, deviceMs, deviceMs + period);
    position = std::max(position, next);
    return position;
}
