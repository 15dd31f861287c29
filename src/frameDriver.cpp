#include "frameDriver.h"

#include <cmath>

#include "ofApp.h"

#if defined(__EMSCRIPTEN__)
#include <optional>
#include <string>

#include "ofPlatformFailure.h"
#include "pieceSeconds.h"
#include "pieceText.h"
#include "web/ofWebSeam.h"
#endif

int64_t firstFrameAtSeconds(double seconds, int fps) {
    return int64_t(std::ceil(std::round(seconds * fps * 1e6) / 1e6));
}

#if defined(__EMSCRIPTEN__)
namespace {
// ?t= read by the rule of capture's --at, refused in its words: what
// capture cannot render, the page does not show either.
std::optional<Seconds> addressedTime() {
    const std::optional<std::string> text = ofWebAddressText("t");
    if (!text) return std::nullopt;
    Seconds t;
    if (!parseSeconds(*text, t)) ofPlatformFailure(badSeconds("?t=", shownText(*text)));
    return t;
}
} // namespace

void holdAddressedFrame(ofApp& app) {
    const std::optional<Seconds> t = addressedTime();
    if (!ofWebSeamHolds() || !t) return;
    ofWebSetHeldFrameHook([&app, at = *t]() -> int64_t {
        // The frame must start within the music, as capture's --at: its
        // length comes once the browser has decoded it.
        if (ofWebSoundsDecoding()) return -1;
        // Made at the first frame, after setup has set the frame rate; the
        // music follows its clock from then on.
        static FrameDriver driver(app, ofGetTargetFrameRate(), false);
        const std::string fault =
            stillFrameFault("?t=", at, driver.fps(), Seconds{int64_t(app.music.getDurationMS()) * 1000});
        if (!fault.empty()) ofPlatformFailure(fault);
        const int64_t frame = firstFrameAt(at, driver.fps());
        driver.renderTo(frame);
        return frame;
    });
}
#else
void holdAddressedFrame(ofApp&) {}
#endif

ChainMemory::Path ChainMemory::pathTo(int64_t target) const {
    Path path;
    if (exact && heldFrame == target) return path;
    int64_t from = firstFrameToRender(target);
    if (exact && heldFrame >= from && heldFrame < target)
        from = heldFrame + 1; // the frames before are in the chain
    else if ((from == 0 || mayDiscard) && !fresh)
        path.reallocate = true; // back to allocation's black
    for (int64_t k = from; k <= target; ++k) path.steps.push_back({k, int(target - k)});
    return path;
}

void ChainMemory::took(const Path& path) {
    if (path.reallocate) fresh = true;
    if (path.steps.empty()) return;
    heldFrame = path.steps.back().frame;
    exact = true;
    fresh = false;
}

void ChainMemory::renderedInTime(int64_t frame) {
    exact = exact && frame == heldFrame + 1 && (heldFrame >= 0 || fresh);
    heldFrame = frame;
    fresh = false;
}

FrameDriver::FrameDriver(ofApp& piece, int fps, bool skipUnseenRuns)
    : app(piece), clock(piece.music, fps), skipUnseen(skipUnseenRuns) {}

void FrameDriver::renderTo(int64_t target) {
    const ChainMemory::Path path = memory.pathTo(target);
    if (path.reallocate) app.allocatePasses();
    for (const FrameStep& step : path.steps) update(step);
    memory.took(path);
}

void FrameDriver::renderInTime(int64_t frame) {
    update({frame, 0});
    memory.renderedInTime(frame);
}

void FrameDriver::update(const FrameStep& step) {
    clock.setFrame(step.frame);
    app.renderMode = {skipsUnseenRuns(), step.framesBeforeShown};
    // The piece's own update, also where a subclass (the preview) drives
    // itself through this from an update of its own.
    app.ofApp::update();
    app.renderMode = {};
    ++rendered;
}
