// pieceRenderer: the piece rendered frame by frame, through the same ofApp,
// update and draw as in its window, with a frame clock in place of the
// music's own.
//
//   ofSetupHeadlessGL();                       // or any current GL context
//   PieceRenderer renderer(60, true);          // track files from the current directory
//   renderer.render({{0, 120}}, [](int64_t frame, const Picture& rgb) {
//       ...                                    // 1280 x 720 RGB, top row first
//       return true;                           // false stops
//   });
//
// The app reads its track files from the current directory, as the piece
// does, or from the folder given, and its music from the data folder. No sound device is opened and the
// music is stopped at once: a render is not listened to, and its position
// comes from the clock.
// Its frames are rendered by a FrameDriver; skipping leaves out the quads
// of the runs that do not reach the picture (RenderMode in ofApp.h), and
// the pictures stay the same to the bit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frameDriver.h"
#include "frameRange.h"
#include "ofApp.h"
#include "ofImageFile.h"
#include "ofOffscreenWindow.h"

using Picture = std::vector<unsigned char>;
// Takes frame's picture; false stops the render.
using PictureSink = std::function<bool(int64_t frame, Picture& picture)>;
// The same picture in float (width x height RGBA, alpha 1, GL row 0 first
// as ofFloatImage holds it), handed over as soon as the frame is rendered,
// before its 8-bit picture.
using FloatPictureSink = std::function<void(int64_t frame, ofFloatImage& picture)>;

class PieceRenderer {
public:
    static constexpr int width = pieceWidth;
    static constexpr int height = pieceHeight;

    // The track files come from trackFolder (empty: the current folder), or
    // none at all withoutTrackFiles.
    PieceRenderer(int fps, bool skipUnseen, const std::string& trackFolder = "", bool withoutTrackFiles = false);
    ~PieceRenderer();
    PieceRenderer(const PieceRenderer&) = delete;
    PieceRenderer& operator=(const PieceRenderer&) = delete;

    // False when the offscreen window could not be allocated (logged).
    bool isReady() const { return window.isAllocated(); }
    // The decoded music's length; 0 when it did not load.
    int musicDurationMS() const;
    // The piece being rendered, set up.
    ofApp& piece() { return *app; }

    // What renders its frames.
    FrameDriver& frames() { return *driver; }

    // Renders the frames of the spans in order (each with what the chain
    // needs before it: renderPlan()) and hands each picture to sink, in
    // frame order, a few frames after rendering it (the read-back overlaps
    // the next frames). Stops early when sink returns false or *stop turns
    // true. Returns the number of pictures handed on.
    int64_t render(const std::vector<FrameSpan>& wanted, const PictureSink& sink,
                   const std::atomic<bool>* stop = nullptr);

    // From now on render() also reads each frame back in float, from the
    // overlay's own floating-point output, and gives it to sink: what the
    // window shows before its 8 bits round it (readFloatPicture).
    void alsoInFloat(FloatPictureSink sink) { floatSink = std::move(sink); }
    // The overlay's output as the window composes it, in float: each
    // colour times alpha (both clamped to 0..1, as blending over the black
    // window into 8 bits clamps them), alpha 1.
    void readFloatPicture(ofFloatImage& picture);

    // Renders the frames as render() does, drawing them (or not) but
    // reading none back: what a window does, for measuring.
    void renderWithoutReadBack(const std::vector<FrameSpan>& wanted, bool draw = true);

private:
    void renderFrame(int64_t frame, bool draw, bool readBack);
    bool handOn(const PictureSink& sink);

    std::unique_ptr<ofApp> app;
    std::unique_ptr<FrameDriver> driver;
    ofOffscreenWindow window{width, height};
    std::vector<int64_t> pendingFrames; // frames whose pictures are in the window's ring, oldest first
    Picture picture;
    FloatPictureSink floatSink;
    std::vector<float> overlay;
};
