/*
 * Moves pictures from the rendering thread through a bounded queue to a worker that writes each to
 * the outputs in turn. One mutex guards the shared state and one condition variable wakes both
 * sides. The first failure sticks: it empties the queue, and push() refuses from then on.
 */
#include "frameWriter.h"

// worker is the last member declared, so run() starts once all the others exist.
FrameWriter::FrameWriter(std::vector<FrameOutput*> outs, size_t queueDepth)
    : outputs(std::move(outs)), depth(queueDepth), worker([this] { run(); }) {}

FrameWriter::~FrameWriter() {
    std::string ignored;
    finish(ignored);
}

bool FrameWriter::push(int64_t frame, Picture& picture) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return failed || queue.size() < depth; });
    if (failed) return false;
    Picture spare;
    if (!spares.empty()) {
        spare = std::move(spares.back());
        spares.pop_back();
    }
    queue.emplace_back(frame, std::move(picture));
    picture = std::move(spare);
    changed.notify_all();
    return true;
}

bool FrameWriter::finish(std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    changed.notify_all();
    // A second finish(), as the destructor may make, finds nothing to join and gives the same
    // result.
    if (worker.joinable()) worker.join();
    if (failed) error = failure;
    return !failed;
}

int64_t FrameWriter::written() const {
    std::lock_guard<std::mutex> guard(lock);
    return done;
}

void FrameWriter::run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return closing || !queue.empty(); });
        // An empty queue here means closing, so what was queued before finish() is written first.
        if (queue.empty()) return;
        auto [frame, picture] = std::move(queue.front());
        queue.pop_front();
        // The outputs write unlocked, so that push() can queue meanwhile.
        guard.unlock();
        std::string error;
        bool ok = true;
        for (FrameOutput* output : outputs)
            if (ok) ok = output->write(frame, picture, error);
        guard.lock();
        if (ok)
            ++done;
        else if (!failed) {
            failed = true;
            failure = error;
            queue.clear();
        }
        spares.push_back(std::move(picture));
        changed.notify_all();
    }
}
