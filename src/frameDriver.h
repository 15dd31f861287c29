// frameDriver: the piece rendered frame by frame, up to any frame, so that
// the frame comes out as it does after playing frame by frame from 0. Every
// render that is not the window's goes through it: capture, the preview's
// seeks and tests.
//
//   ofApp app;  app.setup();  app.music.stop();
//   FrameDriver driver(app, 60, true);   // the music now follows its clock; unseen runs left out
//   driver.renderTo(600);                // renders 595..600: the chain holds frame 600
//   app.draw();
//   driver.renderTo(601);                // the frame after it: one update
//   driver.renderInTime(660);            // what playing does after a slow frame: one update
//
// The rule of the chain's memory is ChainMemory's: which frame the chain
// holds, and what to render to bring it to another (frameClock.h says why
// five frames before are enough). It is plain data, so a render can plan
// its frames ahead.
//
// The page's seam (?t=S&paused, of/web/ofWebSeam.h) is such a render too:
//   holdAddressedFrame(app);             // after setup; nothing on the desktop
// renders frame firstFrameAtSeconds(S, fps) on a driver of its own and holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "frameClock.h"

class ofApp;

// The first frame at or after seconds, given as a binary number (the page's
// ?t=S): ceil(seconds * fps), with the rounding of its decimal digits (at
// most six) taken off first, so that 1.1 s at 60 fps is frame 66.
int64_t firstFrameAtSeconds(double seconds, int fps);

// With the page's ?t=S&paused, every animation frame of the page after
// setup renders through a FrameDriver of app that renders every run
// (skipping none, as the window) and holds frame firstFrameAtSeconds(S);
// elsewhere it does nothing. The driver lives as long as the page.
void holdAddressedFrame(ofApp& app);

// One update of a render frame by frame.
struct FrameStep {
    int64_t frame = 0;
    // How many frames before the frame wanted this one is (1 to 5); 0 for
    // the frame wanted.
    int framesBeforeShown = 0;
    bool operator==(const FrameStep&) const = default;
};

class ChainMemory {
public:
    // What brings the chain to a frame: back to the black of allocation
    // first, or not; then the updates, the frame wanted last.
    struct Path {
        bool reallocate = false;
        std::vector<FrameStep> steps;
    };

    // The updates after which the chain holds target as playing frame by
    // frame from 0 leaves it: none when it holds it already, the frames
    // from the one it holds when they lead up to target, otherwise the
    // frames target depends on (from 0, on a chain as allocation leaves it,
    // for the first frames).
    Path pathTo(int64_t target) const;
    // The chain took the path.
    void took(const Path& path);
    // The chain rendered frame with all that it shows, in time, as playing
    // does; it holds the frame exactly only when it held the one before.
    void renderedInTime(int64_t frame);
    // The chain's state no longer follows from its frames (a program was
    // replaced): the next path starts over.
    void forget() { exact = false; }
    // A program that discards fragments leaves pixels as they were, so a
    // frame depends on what its buffers held before: paths then start on a
    // chain as allocation leaves it, as the window's did. That holds while
    // what such a program leaves unwritten goes back at most five frames,
    // or to allocation.
    void setProgramsMayDiscard(bool may) { mayDiscard = may; }
    bool programsMayDiscard() const { return mayDiscard; }

    // The frame it holds; -1 before the first.
    int64_t held() const { return heldFrame; }
    bool holdsExactly() const { return exact; }

private:
    int64_t heldFrame = -1;
    bool exact = true; // as playing frame by frame from 0 to heldFrame leaves it
    bool fresh = true; // as allocation leaves it
    bool mayDiscard = false;
};

class FrameDriver {
public:
    // The app, set up, must outlive the driver; its music follows the
    // driver's clock until then. skipUnseenRuns: see RenderMode in ofApp.h.
    FrameDriver(ofApp& app, int fps, bool skipUnseenRuns);

    // Renders what the chain needs, then target: the chain then holds
    // target exactly.
    void renderTo(int64_t target);
    // One update at frame, with all that it shows.
    void renderInTime(int64_t frame);
    void forget() { memory.forget(); }
    void setSkipUnseenRuns(bool skip) { skipUnseen = skip; }
    // Programs from elsewhere, which may discard fragments: every run is
    // rendered (the skip's first assumption, in ofApp.h, fails for them)
    // and paths start as ChainMemory says.
    void setProgramsMayDiscard(bool may) { memory.setProgramsMayDiscard(may); }
    bool skipsUnseenRuns() const { return skipUnseen && !memory.programsMayDiscard(); }

    const ChainMemory& chain() const { return memory; }
    // Updates so far, those on the way to a frame included.
    int64_t framesRendered() const { return rendered; }
    int fps() const { return clock.fps(); }

private:
    void update(const FrameStep& step);

    ofApp& app;
    FrameClock clock;
    ChainMemory memory;
    bool skipUnseen;
    int64_t rendered = 0;
};
