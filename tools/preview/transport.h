// Transport: the preview's time line, counted in frames of the piece's frame
// rate. It says which frame to show at each moment: while playing, the
// frame that the time since the last jump has reached; while paused, the
// same frame.
//
//   Transport transport(60);
//   transport.setLastFrame(6178);            // music ends; playing stops there
//   transport.seek(600, now);                // 10 s
//   transport.setLoop(600, 720);             // 10 s to 12 s, over and over
//   int64_t frame = transport.update(now);   // each frame
//   if (transport.jumps() != seen) ...;      // a seek or a wrap since
//
// A jump (a seek, or a wrap of the loop) is what a player cannot reach by
// playing on: whoever shows the frames brings its state to the new frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class Transport {
public:
    using Clock = std::chrono::steady_clock;

    struct Loop {
        int64_t begin; // the first frame of the loop
        int64_t end;   // the frame after its last one
    };

    explicit Transport(int fps);

    // The frame to show at now. While playing it advances with the time;
    // crossing the loop's end wraps to its beginning, and reaching the last
    // frame pauses there.
    int64_t update(Clock::time_point now);

    int64_t frame() const { return current; }
    bool playing() const { return running; }
    int fps() const { return rate; }
    const std::optional<Loop>& loop() const { return loopFrames; }
    const std::optional<int64_t>& lastFrame() const { return last; }
    // Seeks and wraps so far.
    uint64_t jumps() const { return jumpCount; }

    // On the last frame: from the beginning (of the loop, if one is set).
    void play(Clock::time_point now);
    void pause();
    void togglePause(Clock::time_point now);

    // To frame, kept within 0 and the last frame.
    void seek(int64_t frame, Clock::time_point now);
    void seekBy(int64_t frames, Clock::time_point now);

    // No frame after this one; none by default.
    void setLastFrame(int64_t frame);
    // Needs begin < end; an end after the last frame is cut to it.
    void setLoop(int64_t begin, int64_t end);
    void clearLoop();
    // A loop over the second that holds the current frame, or none if one
    // is set.
    void toggleLoopAroundSecond();

private:
    void anchor(Clock::time_point now);
    int64_t clamped(int64_t frame) const;

    int rate;
    int64_t current = 0;
    bool running = false;
    // While playing, the frame shown at anchorTime.
    int64_t anchorFrame = 0;
    Clock::time_point anchorTime{};
    std::optional<Loop> loopFrames;
    std::optional<int64_t> last;
    uint64_t jumpCount = 0;
};
