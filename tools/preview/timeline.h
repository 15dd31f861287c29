// Timeline: the strip along the bottom of the preview's window, drawn with
// the window's controls (ofGui.h): the music's sections, a ruler of seconds
// and rows, the current time, the nine tracks (each on a row of its own with
// its name and key marks, the chosen one large with its keys over the
// music's waveform and beats) and the author's messages, faults in red.
//
//   Timeline timeline;
//   TimelineInput in{...};                  // each frame, inside ofGuiBeginFrame/EndFrame
//   TimelineAction act = timeline.draw(0, pictureHeight, width, Timeline::height, in);
//   if (act.seekSeconds) seek(*act.seekSeconds);
//   if (act.edit == TimelineEdit::moveDone) editor.moveKey(...);
//
// The mouse on the chosen track's curve: a click or a drag away from any
// key seeks to the time under it; a drag of a key moves it in time (by
// rows) and value; a double click adds a key there; a right click on a key
// offers the kinds of the segment after it, and deletion. The wheel zooms in
// time about the cursor, with shift it scrolls. (Undo, redo and Delete are
// the application's keys, which keyUnderCursor() serves.) While a key is dragged the
// value scale holds still, so the key stays under the cursor. A dragged key
// snaps to the row of the nearest beat while Ctrl is held or beat snapping
// is on (the toggle in the strip, or toggleBeatSnap()). A double click on a
// key, or Enter over it (typeKeyUnderCursor()), opens a field with its time
// in seconds and its value, "12.5 300": Enter writes them as typed,
// Escape closes them and writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicBeats.h"
#include "musicWaveform.h"
#include "syncSource.h"
#include "timelineLayers.h"

struct MusicSection {
    double start = 0; // seconds
    std::string name;
};

// The sections of bin/data/sections.txt: "SECONDS NAME" a line, '#'
// comments; faults as FILE:LINE: message.
std::vector<MusicSection> readSections(const std::string& path, std::vector<std::string>& faults);

struct TimelineInput {
    double lengthSeconds = 0;           // of the music
    double nowSeconds = 0;              // of the frame shown
    const SyncSource* source = nullptr; // null while the source has faults
    const std::vector<MusicSection>* sections = nullptr;
    // The music under the chosen track's curve; null: not drawn (not yet
    // read, or hidden).
    const MusicWaveform* waveform = nullptr;
    const MusicBeats* beats = nullptr;
    std::vector<std::string> faults; // shown in red until mended
    std::vector<std::string> notes;  // shown for a while
    // Where the left button last went down, as its event said: a frame
    // may come after the cursor has moved on from there.
    std::optional<std::pair<float, float>> pressedAt;
};

// The value a track's curve shows at a time: the piece's value at it, as
// the piece takes it (pieceTrackValue), from the time in single precision.
float curveValue(const SyncTrack& track, double seconds);

enum class TimelineEdit { none, moving, moveDone, add, remove, kind, undo, redo, moveSelected, removeSelected, paste };

struct TimelineAction {
    std::optional<double> seekSeconds;
    TimelineEdit edit = TimelineEdit::none;
    std::string track;
    size_t index = 0;
    SyncKey key{}; // the key as moved or added; for kind, the kind in key
    // moveSelected: the selected keys as moved; removeSelected: their
    // indices; paste: the keys to add.
    std::vector<std::pair<size_t, SyncKey>> keys{};
};

class Timeline {
public:
    static constexpr float height = 220;

    TimelineAction draw(float x, float y, float width, float stripHeight, const TimelineInput& in);
    // The chosen track, 0 to 8.
    int chosen() const { return chosenTrack; }
    void choose(int track) { chosenTrack = track; }
    bool dragging() const { return drag.has_value(); }
    bool beatSnap() const { return snapToBeats; }
    void toggleBeatSnap() { snapToBeats = !snapToBeats; }
    // Whether the fields of a key take the keyboard: keys are the fields'.
    bool typing() const { return typingNow; }
    // The keys of the chosen track selected (shift-click, or a box drawn
    // with shift held): a drag of one of them moves them all, as one edit.
    const std::vector<size_t>& selection() const { return selected; }
    const std::string& selectionTrack() const { return selectedTrack; }
    void clearSelection() { selected.clear(); }
    // Selects the keys of a track, the chosen one, whose rows are from
    // first up to end, end not included (Ctrl+A); how many.
    size_t selectRows(const SyncSourceTrack& track, int64_t first, int64_t end);
    // Opens the fields of the key under the cursor in the next frame, on a
    // double click or Enter as the window's events tell them (a frame may
    // hold both clicks of a double click).
    void typeKeyUnderCursor() { typeRequest = hoveredKey; }
    // Drops a drag that is held, as an outside change to the source does.
    void dropDrag() { drag.reset(); }
    // The key under the cursor in the last frame drawn: its track and index.
    const std::optional<std::pair<std::string, size_t>>& keyUnderCursor() const { return hoveredKey; }

    // The stretch of the music shown from the next frame on, as the wheel
    // would zoom to it (at least half a second, within the music).
    void showSpan(double begin, double end) { viewBegin = begin, viewEnd = end; }

    // Where a time falls on the curve area of the last frame drawn, and back.
    double secondsAt(float x) const;
    float xAt(double seconds) const;

private:
    struct Drag {
        std::string track;
        size_t index;
        SyncKey key;
        float low, high; // the value scale, held while dragging
        // The cursor has left where the key was pressed: a click alone
        // (the first of a double click) moves nothing.
        bool away = false;
        // Snapping to beats as the last frame with the button down had it:
        // a Ctrl let go with the button, in one slow frame, still snaps.
        bool snapping = false;
    };
    void zoom(float wheel, float mouseX, bool scroll, double length);
    void openTyping(const std::string& track, size_t index, const SyncKey& key);
    std::vector<std::pair<size_t, SyncKey>> movedTogether(const SyncSourceTrack& track, size_t dragged,
                                                          const SyncKey& to) const;
    void drawTyping(const TimelineInput& in, TimelineAction& action);

    int chosenTrack = 0;
    double viewBegin = 0, viewEnd = 0; // seconds; empty: the whole music
    float areaX = 0, areaWidth = 1;
    std::optional<Drag> drag;
    bool scrubbing = false;
    std::optional<std::pair<std::string, size_t>> hoveredKey;
    std::string menuTrack;
    size_t menuIndex = 0;
    bool snapToBeats = false;
    std::vector<size_t> selected; // ascending
    std::string selectedTrack;
    std::optional<std::pair<float, float>> boxFrom; // where a box selection began
    MusicPicture musicPicture;
    // The key whose value and time are being typed.
    struct Typing {
        std::string track;
        size_t index = 0;
        char text[80] = {}; // "SECONDS VALUE"
        bool focus = true;
        std::string fault;
    };
    Typing typed;
    bool typingNow = false;
    std::optional<std::pair<std::string, size_t>> typeRequest;
};
