// frameWriter: hands pictures to the outputs on a thread of its own, so that
// encoding and writing overlap the rendering.
//
//   FrameWriter writer({&video, &sheet});
//   renderer.render(plan, [&](int64_t frame, Picture& p) { return writer.push(frame, p); });
//   std::string error;
//   if (!writer.finish(error)) ...;      // an output failed: error says how
//
// push() takes the picture's bytes (handing back a spare buffer in their
// place) and waits while a few pictures are already queued, so that memory
// stays bounded when the outputs are slower than the renderer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frameOutputs.h"

class FrameWriter {
public:
    explicit FrameWriter(std::vector<FrameOutput*> outputs, size_t depth = 4);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // False once an output has failed; the picture is then not queued.
    bool push(int64_t frame, Picture& picture);
    // Waits until everything queued is written. False when an output
    // failed, with its error.
    bool finish(std::string& error);
    // Pictures every output has taken.
    int64_t written() const;

private:
    void run();

    std::vector<FrameOutput*> outputs;
    size_t depth;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<int64_t, Picture>> queue;
    std::vector<Picture> spares;
    bool closing = false;
    bool failed = false;
    std::string failure;
    int64_t done = 0;
    std::thread worker;
};
