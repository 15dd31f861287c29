// The web side of ofSoundPlayer: the browser decodes the file
// (decodeAudioData) and plays it through its own audio; the position is the
// audio clock's, smoothed between its steps by ofSoundClock.
//
// The browser lets sound start only after a click on the page: until then
// (and until the file is decoded) a playing sound holds at its start, so
// that the piece shows its picture of time 0; Module.pieceStartAudio(),
// which the page calls on the click, lets it run.
#include <emscripten.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ofDataPath.h"
#include "ofFileCheck.h"
#include "ofLog.h"
#include "ofSoundClock.h"
#include "ofSoundPlayer.h"
#include "ofWebSeam.h"

namespace {
bool deviceDisabled = false;
int nextSoundId = 1;

// (The JavaScript of EM_JS passes through the C preprocessor, which splits
// "=>", "===" and "!==": functions are written out, and == and != do.)
// Module.pieceSounds[id]: the decoded buffer, and while it sounds, the
// source node with the audio time at which its offset 0 played.
// clang-format off: the JavaScript is not C++
EM_JS(void, ofWebSoundLoad, (int id, const unsigned char* bytes, int length), {
    Module.pieceSounds = Module.pieceSounds || {};
    const sound = {buffer : null, failed : false, wanted : null, node : null, zero : 0};
    Module.pieceSounds[id] = sound;
    const data = HEAPU8.slice(bytes, bytes + length).buffer;
    // Decoded without the page's audio context, which the browser lets run
    // only after a click.
    const decoder = new OfflineAudioContext(2, 1, 48000);
    decoder.decodeAudioData(data).then(
        function(buffer) {
            sound.buffer = buffer;
            if (Module.pieceSoundStartPending) Module.pieceSoundStartPending(sound);
        },
        function(error) {
            sound.failed = true;
            console.warn('[warning] ofSoundPlayer: the browser cannot decode the music: ' + error);
        });
    if (!Module.pieceStartAudio) {
        // The one context of the page, made and resumed by the click.
        Module.pieceStartAudio = function() {
            if (!Module.pieceAudio) Module.pieceAudio = new AudioContext();
            return Module.pieceAudio.resume().then(function() {
                for (const s of Object.values(Module.pieceSounds)) Module.pieceSoundStartPending(s);
            });
        };
        Module.pieceSoundStartPending = function(s) {
            const context = Module.pieceAudio;
            if (s.wanted == null || !s.buffer || !context || context.state != 'running' || s.node) return;
            const node = context.createBufferSource();
            node.buffer = s.buffer;
            node.connect(context.destination);
            node.start(0, s.wanted / 1000);
            s.node = node;
            s.zero = context.currentTime - s.wanted / 1000;
            node.onended = function() {
                if (s.node == node) s.ended = true;
            };
        };
    }
});

// Plays from ms once the page lets it; null ms stops.
EM_JS(void, ofWebSoundPlayFrom, (int id, double ms), {
    const s = Module.pieceSounds[id];
    if (!s) return;
    if (s.node) {
        s.node.onended = null;
        s.node.stop();
        s.node = null;
    }
    s.ended = false;
    s.wanted = ms < 0 ? null : ms;
    if (s.wanted != null) Module.pieceSoundStartPending(s);
});

EM_JS(void, ofWebSoundUnload, (int id), {
    const s = Module.pieceSounds && Module.pieceSounds[id];
    if (s && s.node) s.node.stop();
    if (Module.pieceSounds) delete Module.pieceSounds[id];
});

// The position in ms as the audio clock has it: -1 before the sound
// started, -2 once it ended.
EM_JS(double, ofWebSoundPosition, (int id), {
    const s = Module.pieceSounds[id];
    if (!s || !s.node) return -1;
    if (s.ended) return -2;
    return (Module.pieceAudio.currentTime - s.zero) * 1000;
});

EM_JS(double, ofWebSoundDuration, (int id), {
    const s = Module.pieceSounds[id];
    return s && s.buffer ? s.buffer.duration * 1000 : 0;
});

// The longest the audio clock waits between its steps: the browser moves
// it once per block it mixes, and a block may be some tens of ms.
EM_JS(double, ofWebSoundPeriodMs, (), {
    const c = Module.pieceAudio;
    return c ? Math.max(20, (c.baseLatency || 0) * 1000) : 20;
});
// clang-format on

bool readFile(const std::string& path, std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return true;
}

using Steady = std::chrono::steady_clock;
} // namespace

struct ofSoundPlayer::Impl {
    int id = 0;
    bool loaded = false;
    bool playing = false;
    bool paused = false;
    // The position that a paused sound holds, and from which a silent one
    // counts.
    double heldMs = 0;
    Steady::time_point silentStart{};
    bool sounding = false; // the audio clock runs, and clock follows it
    ofSoundClock clock;
    PositionSource source;

    bool silent() const { return deviceDisabled || ofWebSeamHolds(); }

    void playFrom(double ms) {
        heldMs = ms;
        sounding = false;
        silentStart = Steady::now();
        if (!silent() && !paused) ofWebSoundPlayFrom(id, ms);
        if (!silent() && paused) ofWebSoundPlayFrom(id, -1);
    }

    int position() {
        if (paused) return int(heldMs);
        const double duration = silent() ? 0 : ofWebSoundDuration(id);
        if (silent())
            return int(heldMs + std::chrono::duration<double, std::milli>(Steady::now() - silentStart).count());
        const double device = ofWebSoundPosition(id);
        if (device == -2) {
            playing = false;
            return 0;
        }
        // Held at its start until the click and the decode let it sound.
        if (device < 0) return int(heldMs);
        if (!sounding) {
            clock.start(Steady::now(), ofWebSoundPeriodMs());
            sounding = true;
        }
        const double ms = heldMs + clock.update(device - heldMs, Steady::now());
        return int(std::floor(duration > 0 ? std::min(ms, duration) : ms));
    }
};

ofSoundPlayer::ofSoundPlayer() : impl(std::make_unique<Impl>()) {
    impl->id = nextSoundId++;
    // The page's test seam drives every player as capture's frame clock does.
    if (ofWebSeamHolds()) impl->source = [] { return ofWebSeamPositionMS(); };
}

ofSoundPlayer::~ofSoundPlayer() { unloadSound(); }

bool ofSoundPlayer::loadSound(const std::string& fileName, bool) {
    unloadSound();
    const std::string path = ofToDataPath(fileName);
    const std::string unreadable = ofCheckRegularFile(path);
    std::vector<unsigned char> bytes;
    if (!unreadable.empty() || !readFile(path, bytes)) {
        ofLog(OF_LOG_ERROR, "ofSoundPlayer",
              "loadSound(): could not load \"" + path + "\": " + (unreadable.empty() ? "unreadable" : unreadable));
        return false;
    }
    if (!impl->silent()) ofWebSoundLoad(impl->id, bytes.data(), int(bytes.size()));
    impl->loaded = true;
    return true;
}

void ofSoundPlayer::unloadSound() {
    if (impl->loaded && !impl->silent()) ofWebSoundUnload(impl->id);
    impl->loaded = impl->playing = impl->paused = false;
}

void ofSoundPlayer::play() {
    if (!impl->loaded) return;
    impl->playing = true;
    impl->paused = false;
    impl->playFrom(ofWebStartMS());
}

void ofSoundPlayer::stop() {
    if (impl->loaded && !impl->silent()) ofWebSoundPlayFrom(impl->id, -1);
    impl->playing = impl->paused = false;
}

void ofSoundPlayer::setPaused(bool paused) {
    if (!impl->playing || paused == impl->paused) return;
    const double at = impl->position();
    impl->paused = paused;
    impl->playFrom(at);
}

void ofSoundPlayer::setPositionMS(int ms) {
    if (!impl->playing) return;
    const int duration = getDurationMS();
    impl->playFrom(std::max(0, duration > 0 ? std::min(ms, duration) : ms));
}

bool ofSoundPlayer::isLoaded() const { return impl->loaded; }
bool ofSoundPlayer::isPlaying() const { return impl->playing; }
bool ofSoundPlayer::isPaused() const { return impl->playing && impl->paused; }

int ofSoundPlayer::getPositionMS() const {
    const int ms = impl->source ? impl->source() : impl->playing ? impl->position() : 0;
    // The latest position for the page's tests, which see the piece's time
    // only through the page.
    EM_ASM({ Module.pieceMusicMS = $0; }, ms);
    return ms;
}

int ofSoundPlayer::getDurationMS() const {
    return impl->loaded && !impl->silent() ? int(ofWebSoundDuration(impl->id)) : 0;
}

void ofSoundPlayer::setPositionSource(PositionSource source) { impl->source = std::move(source); }

void ofSoundDisableDevice() { deviceDisabled = true; }
