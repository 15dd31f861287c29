/*
 * Runs the app without sound under a FrameDriver and passes its pictures to a sink. Each frame is
 * advanced by the driver, drawn into the offscreen window and read back through the window's ring,
 * so its picture comes out some frames later. pendingFrames runs parallel to that ring and gives
 * each picture its frame number.
 */
#include "pieceRenderer.h"

#include <algorithm>

PieceRenderer::PieceRenderer(int fps, bool skipUnseen, const std::string& trackFolder, bool withoutTrackFiles) {
    ofSoundDisableDevice();
    app = std::make_unique<ofApp>();
    // Both settings are in place before setup() runs.
    app->trackFolder = trackFolder;
    app->withoutTrackFiles = withoutTrackFiles;
    app->setup();
    app->music.stop();
    driver = std::make_unique<FrameDriver>(*app, fps, skipUnseen);
}

PieceRenderer::~PieceRenderer() {
    // The driver was built on *app, so it goes first.
    driver.reset();
    app.reset();
}

int PieceRenderer::musicDurationMS() const { return app->music.getDurationMS(); }

int64_t PieceRenderer::render(const std::vector<FrameSpan>& wanted, const PictureSink& sink,
                              const std::atomic<bool>* stop) {
    int64_t handed = 0;
    bool going = isReady(), stopped = false;
    for (const FrameSpan& span : wanted)
        for (int64_t k = span.first; going && !stopped && k < span.end; ++k) {
            stopped = stop && stop->load();
            if (stopped) break;
            renderFrame(k, true, true);
            if (floatSink) {
                ofFloatImage inFloat;
                readFloatPicture(inFloat);
                floatSink(k, inFloat);
            }
            pendingFrames.push_back(k);
            // A full ring must give up its oldest picture before the next frame: with a ring of 3,
            // frame 0 reaches the sink after frame 2 is rendered.
            if (window.pending() == window.ringSize()) {
                going = handOn(sink);
                // A picture the sink refuses adds 0, and going then ends the render.
                handed += going;
            }
        }
    // What is in the ring was rendered: it is handed on, stopped or not.
    while (going && window.pending() > 0) {
        going = handOn(sink);
        handed += going;
    }
    // After a refusal pictures may remain; they are dropped so that the next render() starts with
    // ring and pendingFrames both empty.
    while (window.takePicture(picture)) {}
    pendingFrames.clear();
    return handed;
}

void PieceRenderer::readFloatPicture(ofFloatImage& picture) {
    app->overlay.outputPair.destination->readPixels(overlay);
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(overlay.size());
    const auto unit = [](float v) { return v > 0.f ? std::min(v, 1.f) : 0.f; }; // NaN as 0
    for (size_t i = 0; i + 3 < overlay.size(); i += 4) {
        // Alpha is clamped before it multiplies: red 0.5 at alpha 0.5 gives 0.25, and at alpha 1.5
        // it stays 0.5.
        const float alpha = unit(overlay[i + 3]);
        for (size_t c = 0; c < 3; ++c) picture.rgba[i + c] = unit(overlay[i + c]) * alpha;
        picture.rgba[i + 3] = 1.f;
    }
}

void PieceRenderer::renderWithoutReadBack(const std::vector<FrameSpan>& wanted, bool draw) {
    for (const FrameSpan& span : wanted)
        for (int64_t k = span.first; k < span.end; ++k) renderFrame(k, draw, false);
}

void PieceRenderer::renderFrame(int64_t frame, bool draw, bool readBack) {
    // The driver advances even when nothing is drawn, so the app's state still reaches this frame.
    driver->renderTo(frame);
    if (!draw) return;
    window.begin();
    app->draw();
    window.end(readBack);
}

bool PieceRenderer::handOn(const PictureSink& sink) {
    // Needs a pending picture, as front() on an empty list is undefined. The sink may move the
    // bytes out, as FrameWriter::push() does, leaving another buffer in picture.
    window.takePicture(picture);
    const int64_t frame = pendingFrames.front();
    pendingFrames.erase(pendingFrames.begin());
    return sink(frame, picture);
}
