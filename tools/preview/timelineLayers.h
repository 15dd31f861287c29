// timelineLayers: what the timeline draws besides the tracks' curves and
// keys: the music's waveform and beats under them, the time ruler, and the
// names and key marks of the thin rows.
//
//   const TimelineView view{areaX, areaWidth, viewBegin, viewEnd};
//   drawRuler(list, view, top, rulerHeight);
//   drawWaveform(list, waveform, view, curveTop, curveBottom);
//   drawBeats(list, beats, view, curveTop, curveBottom);
//   drawRowMarks(list, track, "s4", view, rowTop, rowHeight);
//
// The waveform takes a pixel column for each whole pixel of the width, from
// view.x on: column i holds the music of view.seconds(x + i) up to
// view.seconds(x + i + 1) (MusicWaveform::columns), drawn from its highest
// sample to its lowest about the middle of the band, full scale reaching a
// pixel inside its edges (waveformTop, waveformBottom).
#pragma once

#include <cstdint>
#include <imgui.h>
#include <string>
#include <utility>
#include <vector>

#include "musicBeats.h"
#include "musicWaveform.h"
#include "ofTexture.h"
#include "syncSource.h"

struct TimelineView {
    float x = 0, width = 1;
    double begin = 0, end = 1; // seconds

    float xAt(double seconds) const { return x + float((seconds - begin) / (end - begin)) * width; }
    double seconds(float at) const { return begin + double(at - x) / double(width) * (end - begin); }
};

constexpr ImU32 waveformColour = IM_COL32(52, 72, 96, 255);
constexpr ImU32 beatColour = IM_COL32(70, 70, 84, 255);
constexpr ImU32 onsetColour = IM_COL32(110, 110, 130, 255);
constexpr float rulerHeight = 12;

// The keys whose rows fall between two times widened to whole rows,
// [first, last), found by halving: the rows of a track's keys ascend.
std::pair<size_t, size_t> keysWithin(const std::vector<SyncKey>& keys, double begin, double end);

// The rows of a sample's extent in a band from top to bottom.
float waveformY(std::int16_t sample, float top, float bottom);

void drawWaveform(ImDrawList* list, const MusicWaveform& waveform, const TimelineView& view, float top, float bottom);

// The waveform over the beats as one opaque picture on the band's back
// colour, made again only when the view, the band or the music changes: a
// software renderer draws lines a pixel wide slowly, and a thousand and
// more of them cost a good part of a frame.
class MusicPicture {
public:
    // Either may be null.
    void draw(ImDrawList* list, const MusicWaveform* waveform, const MusicBeats* beats, const TimelineView& view,
              float top, float bottom, ImU32 back);

private:
    void paint(const MusicWaveform* waveform, const MusicBeats* beats, const TimelineView& view, int w, int h,
               ImU32 back);

    ofTexture texture;
    const MusicWaveform* shownWaveform = nullptr;
    const MusicBeats* shownBeats = nullptr;
    double begin = 0, end = 0;
    int width = 0, height = 0;
    ImU32 shownBack = 0;
};
// Beats as lines over the band, onsets as short marks at its foot; none
// where they would fall closer than a few pixels apart.
void drawBeats(ImDrawList* list, const MusicBeats& beats, const TimelineView& view, float top, float bottom);

// The rows between labelled ticks: whole seconds when zoomed out, fewer
// rows as it zooms in, at least 70 pixels apart.
int32_t rulerLabelRows(const TimelineView& view);
// Seconds labelled "12 s", a row within a second "+8".
std::string rulerLabel(int32_t row);
void drawRuler(ImDrawList* list, const TimelineView& view, float top, float height);

// A thin row's name at its left and a mark at each of its keys.
void drawRowMarks(ImDrawList* list, const SyncSourceTrack& track, const std::string& name, const TimelineView& view,
                  float top, float height);
