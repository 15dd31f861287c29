// LoopRender: a video of a range of the piece, rendered by capture in the
// background while the preview plays on, from the tracks as the preview
// holds them at the start.
//
//   LoopRender render;
//   std::string fault;
//   if (!render.start({captureProgram, source, dataFolder, frames, "out/loop-10-12.mp4"}, fault)) show(fault);
//   ... each frame: status += render.state();    // "rendering out/loop-10-12.mp4: 30 of 120 frames"
//   if (std::optional<std::string> said = render.ended()) show(*said);   // once: where the file is, or why not
//   render.requestStop();                         // as capture's own Ctrl-C: the video so far kept aside
//
// The tracks go to capture as track files in a folder of the render's own,
// beside a link to the piece's data/, removed when capture ends. capture
// runs at a lower priority, so the preview keeps its frame rate first. A
// stop is capture's Ctrl-C: the frames rendered are kept as
// FILE.partial.mp4 and a finished FILE.mp4 from before stays as it was;
// capture is given stopSeconds to finish, within the preview's own
// deadline for a stop (toolInterrupt.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "frameRange.h"
#include "syncSource.h"

struct LoopRenderJob {
    std::string capture;    // the program
    SyncSource tracks;      // as shown now
    std::string dataFolder; // the piece's data/, absolute
    // Of the piece's frame rate; none: the whole piece, to the music's end.
    std::optional<FrameSpan> frames;
    std::string out; // FILE.mp4
};

class LoopRender {
public:
    // Generous: on a busy machine ffmpeg may take many seconds to close a
    // video, and the frames are only kept once it has.
    static constexpr int stopSeconds = 30;

    LoopRender() = default;
    ~LoopRender();
    LoopRender(const LoopRender&) = delete;
    LoopRender& operator=(const LoopRender&) = delete;

    // False with fault when a render runs already or its folder cannot be
    // made.
    bool start(const LoopRenderJob& job, std::string& fault);
    bool running() const { return active.load(); }
    // "rendering FILE: DONE of TOTAL frames", "" when none runs.
    std::string state() const;
    // Once after a render has ended: what capture said last (where the file
    // is, or why it is not there).
    std::optional<std::string> ended();
    // As Ctrl-C stops capture; returns at once, and ended() tells when it
    // has.
    void requestStop();
    // The same, returning once it has ended.
    void stop();

private:
    void run(LoopRenderJob job, std::string folder);
    void readMessages(int from);

    std::thread worker;
    std::atomic<bool> active{false};
    std::atomic<pid_t> child{-1};
    mutable std::mutex guard;
    std::string out;
    int64_t done = 0, total = 0;
    std::string lastMessage;
    std::optional<std::string> endNote;
};
