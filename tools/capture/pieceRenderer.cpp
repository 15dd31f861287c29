/*
 * Drives the app one step at a time: set the clock, update, and for kept frames draw into the
 * offscreen window. Pictures come back through the window's ring, so their frame numbers wait in
 * pendingFrames until handOn() pairs the two and calls the sink.
 */
#include "pieceRenderer.h"

#include <utility>

PieceRenderer::PieceRenderer(int fps, bool skipUnseen) : skip(skipUnseen) {
    ofSoundDisableDevice();
    app = std::make_unique<ofApp>();
    app->setup();
    app->music.stop();
    clock = std::make_unique<FrameClock>(app->music, fps);
}

PieceRenderer::~PieceRenderer() {
    // The clock was built on app->music, so it goes before the app that owns the music.
    clock.reset();
    app.reset();
}

int PieceRenderer::musicDurationMS() const { return app->music.getDurationMS(); }

int64_t PieceRenderer::render(const std::vector<RenderStep>& steps, const PictureSink& sink,
                              const std::atomic<bool>* stop) {
    // The setting is the process's; the window's is put back afterwards.
    const bool windowSetting = std::exchange(skipUnseenRuns, skip);
    int64_t handed = 0;
    bool going = isReady();
    for (size_t i = 0; going && i < steps.size(); ++i) {
        if (stop && stop->load()) break;
        renderFrame(steps[i], true);
        if (!steps[i].keep) continue;
        pendingFrames.push_back(steps[i].frame);
        // A full ring gives up its oldest picture before another frame is drawn into it.
        if (window.pending() == window.ringSize()) {
            going = handOn(sink);
            // Adds one only when the sink accepted the picture.
            handed += going;
        }
    }
    // What is in the ring was rendered: it is handed on, stopped or not.
    while (going && window.pending() > 0) {
        going = handOn(sink);
        handed += going;
    }
    // After a refusal the ring may still hold pictures; they are dropped so that the next render()
    // does not pair them with its own frame numbers.
    while (window.takePicture(picture)) {}
    pendingFrames.clear();
    skipUnseenRuns = windowSetting;
    return handed;
}

void PieceRenderer::renderWithoutReadBack(const std::vector<RenderStep>& steps) {
    const bool windowSetting = std::exchange(skipUnseenRuns, skip);
    for (const RenderStep& step : steps) renderFrame(step, false);
    skipUnseenRuns = windowSetting;
}

void PieceRenderer::renderFrame(const RenderStep& step, bool readBack) {
    clock->setFrame(step.frame);
    framesBeforeShown = int(step.framesBeforeKept);
    app->update();
    framesBeforeShown = 0;
    // Unkept frames only advance the app's state.
    if (!step.keep) return;
    window.begin();
    app->draw();
    window.end(readBack);
}

bool PieceRenderer::handOn(const PictureSink& sink) {
    window.takePicture(picture);
    const int64_t frame = pendingFrames.front();
    pendingFrames.erase(pendingFrames.begin());
    return sink(frame, picture);
}
