// The web side of ofSoundPlayer: the browser decodes the file
// (decodeAudioData) and plays it through its own audio; the position is the
// audio clock's, smoothed between its steps by ofSoundClock.
//
// The browser lets sound start only after a click on the page: until then
// (and until the file is decoded) a playing sound holds at its start, so
// that the piece shows its picture of time 0; Module.pieceStartAudio(),
// which the page calls on the click, lets it run.
#include <emscripten.h>

#include <algorithm>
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
// The JavaScript is not C++:
// clang-format off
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
            // A browser without a sound device never runs its audio: the
            // piece then plays in silence, keeping time, as on the desktop.
            setTimeout(
                function() {
                    if (Module.pieceAudio.state == 'running' || Module.pieceSilentFrom != null) return;
                    Module.pieceSilentFrom = performance.now();
                    console.warn('[warning] ofSoundPlayer: the browser does not run its audio (no sound device?): ' +
                                 'the piece plays in silence, keeping time');
                },
                5000);
            return Module.pieceAudio.resume().then(function() {
                for (const s of Object.values(Module.pieceSounds)) Module.pieceSoundStartPending(s);
            });
        };
        Module.pieceSoundStartPending = function(s) {
            const context = Module.pieceAudio;
            if (Module.pieceSilentFrom != null) return;
            if (s.wanted == null || !s.buffer || !context || context.state != 'running' || s.node) return;
            const node = context.createBufferSource();
            node.buffer = s.buffer;
            node.connect(context.destination);
            node.start(0, s.wanted / 1000);
            s.node = node;
            s.zero = context.currentTime - s.wanted / 1000;
            node.onended = function() {
                if (s.node != node) return;
                s.ended = true;
                if (Module.pieceMusicEnded) Module.pieceMusicEnded();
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
    s.silentZero = null;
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
    if (s && Module.pieceSilentFrom != null && s.wanted != null) {
        // Without the browser's audio: the page's clock from where the
        // sound started, to the end of its decoded length.
        if (s.silentZero == null) s.silentZero = performance.now() - s.wanted;
        const ms = performance.now() - s.silentZero;
        if (s.ended || (s.buffer && ms >= s.buffer.duration * 1000)) {
            if (!s.ended && Module.pieceMusicEnded) Module.pieceMusicEnded();
            s.ended = true;
            return -2;
        }
        return ms;
    }
    if (!s || !s.node) return -1;
    if (s.ended) return -2;
    return (Module.pieceAudio.currentTime - s.zero) * 1000;
});

EM_JS(int, ofWebSoundDecoding, (), {
    for (const s of Object.values(Module.pieceSounds || {}))
        if (!s.buffer && !s.failed) return 1;
    return 0;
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

struct ofSoundPlayer::Impl final : ofSoundPlayerState::Sound {
    int id = 0;
    bool loaded = false;
    // Where the sound last started or held, from which a silent one counts.
    double fromMs = 0;
    Steady::time_point silentStart{};
    bool clockRuns = false; // the audio clock runs, and clock follows it
    ofSoundClock clock;

    bool silent() const { return deviceDisabled || ofWebSeamHolds(); }
    bool audible() const { return loaded && !silent(); }
    // Decoded, for its length, also while the page holds a frame, silent.
    bool decoded() const { return loaded && !deviceDisabled; }

    void startAt(double ms, double deviceMs) {
        fromMs = ms;
        clockRuns = false;
        silentStart = Steady::now();
        if (audible()) ofWebSoundPlayFrom(id, deviceMs);
    }

    void playFrom(double ms) override { startAt(ms, ms); }
    void holdAt(double ms) override { startAt(ms, -1); }

    void stop() override {
        if (audible()) ofWebSoundPlayFrom(id, -1);
    }

    bool sounding() override { return silent() || ofWebSoundPosition(id) != -2; }

    double soundingMS() override {
        if (silent()) return fromMs + std::chrono::duration<double, std::milli>(Steady::now() - silentStart).count();
        const double device = ofWebSoundPosition(id);
        // Held at its start until the click and the decode let it sound.
        if (device < 0) return fromMs;
        if (!clockRuns) {
            clock.start(Steady::now(), ofWebSoundPeriodMs());
            clockRuns = true;
        }
        return fromMs + clock.update(device - fromMs, Steady::now());
    }

    int lengthMS() const override {
        const int length = decoded() ? int(ofWebSoundDuration(id)) : 0;
        return length > 0 ? length : -1;
    }
};

ofSoundPlayer::ofSoundPlayer() : impl(std::make_unique<Impl>()), state(*impl) { impl->id = nextSoundId++; }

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
    if (!deviceDisabled) ofWebSoundLoad(impl->id, bytes.data(), int(bytes.size()));
    impl->loaded = true;
    state.setLoaded(true);
    return true;
}

void ofSoundPlayer::unloadSound() {
    if (impl->decoded()) ofWebSoundUnload(impl->id);
    impl->loaded = false;
    state.setLoaded(false);
}

void ofSoundPlayer::play() { state.play(ofWebStartMS()); }

int ofSoundPlayer::getPositionMS() const {
    const int ms = state.positionMS();
    // The latest position for the page's tests, which see the piece's time
    // only through the page.
    EM_ASM({ Module.pieceMusicMS = $0; }, ms);
    return ms;
}

int ofSoundPlayer::getDurationMS() const { return std::max(0, impl->lengthMS()); }

void ofSoundDisableDevice() { deviceDisabled = true; }

bool ofWebSoundsDecoding() { return ofWebSoundDecoding() != 0; }
