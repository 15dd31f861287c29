// PreviewApp: the piece with a transport of its own, for authoring. The
// piece's own update and draw run unchanged; the transport supplies the
// music position through the player's position source, and the sound, where
// a device plays it, follows the transport.
//
//   PreviewOptions options;
//   options.fromSeconds = Seconds{30'000'000};
//   ofSetupOpenGL(1280, 720, OF_WINDOW);
//   ofRunApp(new PreviewApp(options));
//
// After every jump of the transport (a seek, a wrap of the loop) and every
// reloaded program, the chain is rendered from the frames that its state
// depends on, so the frame shown is the one that playing frame by frame to
// that time shows. While playing, each update renders one frame, the one
// the time has reached, as the piece does.
//
// The music's waveform and beats are read in the background once the
// window is open; the timeline shows them once they are there.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileWatch.h"
#include "frameDriver.h"
#include "liveSources.h"
#include "loopRender.h"
#include "ofApp.h"
#include "pieceSeconds.h"
#include "statusLine.h"
#include "timeline.h"
#include "timelineMusic.h"
#include "trackEditor.h"
#include "transport.h"

// Times fall on frames as every tool rounds them: the first frame at or
// after the time (firstFrameAt, pieceSeconds.h).
struct PreviewOptions {
    Seconds fromSeconds;
    bool fromGiven = false;
    std::optional<std::pair<Seconds, Seconds>> loopSeconds;
    bool paused = false;
    std::string tracks = "tracks/sync.tracks";
    std::vector<std::pair<std::string, std::string>> programs; // pass, file
    std::optional<std::string> piece;                          // --piece DIR, as given
    // The piece's folder, for the track files that the set-up reads before
    // the source replaces them; empty: the current folder.
    std::string trackFolder;
    // Where the set-up says why it will not start (a time past the music's
    // end), having ended the main loop; null: nowhere.
    std::string* startFault = nullptr;
};

class PreviewApp : public ofApp {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int fps = pieceFps;

    // now: the time the transport follows. interrupt: when it turns true
    // the main loop ends.
    explicit PreviewApp(PreviewOptions options, std::function<Clock::time_point()> now = Clock::now,
                        const std::atomic<bool>* interrupt = nullptr);

    void setup() override;
    void update() override;
    // The picture fitted to the window above the timeline, or 1:1.
    void draw() override;
    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mousePressed(int x, int y, int button) override;
    void exit() override;

    // What a key does; shift makes the arrows step by a frame.
    void handleKey(int key, bool shift);
    // Reads the track source and every program again.
    void reloadAll();
    // A seek to a frame, as the keys make.
    void seekFrame(int64_t frame);

    const Transport& transport() const { return line; }
    // The frame the chain holds and draw() shows; -1 before the first.
    int64_t shownFrame() const { return driver.chain().held(); }
    // Frames rendered so far, warm-up frames included.
    int64_t framesRendered() const { return driver.framesRendered(); }
    // The driver of its frames, for what they leave out.
    const FrameDriver& frames() const { return driver; }
    std::string statusText() const;
    // Where draw() puts the picture, in window pixels.
    struct Placement {
        float x, y, width, height;
    };
    Placement picturePlacement(int windowWidth, int windowHeight) const;
    // What the window shows besides the picture: faults until mended.
    std::vector<std::string> faults() const;
    // What a mouse edit on the timeline does: written to the source, shown
    // from the next frame (a key held in a drag only shown).
    void applyEdit(const TimelineAction& action);
    const TrackEditor& trackEditor() const { return editor; }
    // Whether the timeline is drawn under the picture ('t' hides it).
    bool timelineShown() const { return controls && showTimeline; }
    // The loop, or the whole piece without one, to a video through
    // capture in the background ('v'); a second 'v' stops it as Ctrl-C
    // stops capture.
    void renderLoop();
    const LoopRender& loopRender() const { return videoRender; }

private:
    void drawTimeline(int windowWidth, int windowHeight);
    void followRender();
    void copyKeys();
    // Ctrl+A: the chosen track's keys in the loop, or all of them without
    // one, selected.
    void selectKeysInLoop();
    // Undo, redo and Delete; whether the key was one of them.
    bool editKey(int key, bool control, bool shift);
    void tracksEdited();
    void note(const std::string& text);
    void loadSources(const std::vector<std::string>& paths);
    // Whether a frame was rendered.
    bool render();
    void followWithSound();
    void afterChange();
    std::optional<double> measuredFps() const;

    PreviewOptions options;
    std::function<Clock::time_point()> now;
    const std::atomic<bool>* interrupt;

    Transport line{fps};
    FrameDriver driver{*this, fps, true};
    std::unique_ptr<LiveTracks> tracks;
    std::vector<LiveProgram> programs;
    FileWatch watch;
    StatusLine status;

    // The next update renders the transport's frame exactly.
    bool renderExactNext = true;
    // The next update renders the frame again, once, for a key being dragged.
    bool quickNext = false;
    uint64_t seenJumps = 0;
    bool soundPlaying = false;
    // Something changed that the status line shows at once.
    bool statusNow = false;
    float shownTracks[trackCount] = {};
    // When frames were rendered, over the last second.
    std::vector<Clock::time_point> frameTimes;
    Clock::time_point started{};

    TrackEditor editor{options.tracks};
    Timeline timeline;
    std::vector<MusicSection> sections;
    std::vector<std::string> trackFaults; // of the source as last read
    struct Note {
        std::string text;
        Clock::time_point until;
    };
    std::vector<Note> notes;
    bool controls = false; // the window has them (ofGui)
    bool oneToOne = false;
    std::optional<std::pair<float, float>> pressedAt; // of the left button
    Clock::time_point pressedWhen{};
    Clock::time_point updatedWhen{}; // the start of the last update
    bool showTimeline = true;
    // The waveform and beats under the curves ('w' hides them).
    TimelineMusicReader musicReader;
    bool showMusic = true;
    LoopRender videoRender;
    // Keys copied (Ctrl+C), their rows from the first of them; Ctrl+V adds
    // them to the chosen track from the row shown on.
    std::vector<SyncKey> copied;
    // Escape as the runner reports it; one that closed a key's fields is
    // held until it is let go.
    static constexpr int escapeKey = 27;
    bool escapeTaken = false;
};
