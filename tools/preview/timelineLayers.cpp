#include "timelineLayers.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ofGL.h"
#include "ofGui.h"
#include "pieceTime.h"

namespace {
const ImU32 rulerColour = IM_COL32(150, 150, 160, 255);
const ImU32 rulerBack = IM_COL32(32, 32, 38, 255);
const ImU32 rowKeyColour = IM_COL32(200, 120, 60, 255);
const ImU32 rowNameColour = IM_COL32(190, 190, 200, 255);
constexpr float labelSpacing = 70, tickSpacing = 6, beatSpacing = 3, onsetHeight = 6;

// Row steps that fall on whole seconds once they pass one.
const int32_t rowSteps[] = {1, 2, 4, 8, 16, 32, 80, 160, 320, 480, 960, 1920, 4800, 9600};

float pixelsPerRow(const TimelineView& view) {
    return view.width / float((view.end - view.begin) * double(rowsPerSecond));
}

int32_t stepAtLeast(float pixels, float perRow) {
    for (int32_t step : rowSteps)
        if (float(step) * perRow >= pixels) return step;
    return rowSteps[std::size(rowSteps) - 1];
}

// The columns of the times in view, none closer than a few pixels to the
// one before.
template <typename Mark>
void forEachTime(const std::vector<double>& times, const TimelineView& view, Mark mark) {
    float last = -1e9f;
    for (auto at = std::lower_bound(times.begin(), times.end(), view.begin); at != times.end() && *at <= view.end;
         ++at) {
        const float x = std::floor(view.xAt(*at));
        if (x - last < beatSpacing) continue;
        mark(x);
        last = x;
    }
}

void drawTimes(ImDrawList* list, const std::vector<double>& times, const TimelineView& view, float top, float bottom,
               ImU32 colour) {
    forEachTime(times, view, [&](float x) { list->AddRectFilled({x, top}, {x + 1, bottom}, colour); });
}
} // namespace

std::pair<size_t, size_t> keysWithin(const std::vector<SyncKey>& keys, double begin, double end) {
    const double low = std::floor(rowOfSeconds(begin)), high = std::ceil(rowOfSeconds(end));
    const auto first =
        std::lower_bound(keys.begin(), keys.end(), low, [](const SyncKey& key, double row) { return key.row < row; });
    const auto last =
        std::upper_bound(first, keys.end(), high, [](double row, const SyncKey& key) { return row < key.row; });
    return {size_t(first - keys.begin()), size_t(last - keys.begin())};
}

float waveformY(std::int16_t sample, float top, float bottom) {
    const float middle = (top + bottom) / 2, half = (bottom - top) / 2 - 1;
    return std::round(middle - float(sample) / 32768.0f * half);
}

namespace {
// The columns' peaks as drawWaveform draws them: the rows of each column
// from its highest sample to its lowest.
template <typename Column>
void forEachColumn(const MusicWaveform& waveform, const TimelineView& view, float top, float bottom, Column column) {
    const int count = int(view.width);
    const double end = view.begin + (view.end - view.begin) * count / double(view.width);
    const std::vector<MusicPeak> peaks = waveform.columns(view.begin, end, count);
    for (int i = 0; i < count; ++i)
        column(i, waveformY(peaks[size_t(i)].high, top, bottom), waveformY(peaks[size_t(i)].low, top, bottom) + 1);
}
} // namespace

void drawWaveform(ImDrawList* list, const MusicWaveform& waveform, const TimelineView& view, float top, float bottom) {
    forEachColumn(waveform, view, top, bottom, [&](int i, float high, float low) {
        const float x = view.x + float(i);
        list->AddRectFilled({x, high}, {x + 1, low}, waveformColour);
    });
}

void MusicPicture::draw(ImDrawList* list, const MusicWaveform* waveform, const MusicBeats* beats,
                        const TimelineView& view, float top, float bottom, ImU32 back) {
    const int w = int(view.width), h = int(bottom - top);
    if (w <= 0 || h <= 0 || (!waveform && !beats)) return;
    if (shownWaveform != waveform || shownBeats != beats || begin != view.begin || end != view.end || width != w ||
        height != h || shownBack != back) {
        paint(waveform, beats, {0, view.width, view.begin, view.end}, w, h, back);
        shownWaveform = waveform, shownBeats = beats, begin = view.begin, end = view.end, width = w, height = h;
        shownBack = back;
    }
    // Drawn by the controls only from a plain 2D texture.
    if (texture.getTextureTarget() != GL_TEXTURE_2D) {
        if (beats) drawBeats(list, *beats, view, top, bottom);
        if (waveform) drawWaveform(list, *waveform, view, top, bottom);
        return;
    }
    ofGuiAddOpaqueImage(list, texture.getTextureId(), {view.x, top}, {view.x + float(w), top + float(h)});
}

// As drawBeats and drawWaveform draw them over back, the beats behind; the
// top row first, as the controls draw a picture. Every pixel is opaque and
// one texel, so that the picture is drawn without blending or filtering,
// the most of its cost on a software renderer.
void MusicPicture::paint(const MusicWaveform* waveform, const MusicBeats* beats, const TimelineView& view, int w, int h,
                         ImU32 back) {
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    const auto put = [&](unsigned char* p, ImU32 c) {
        p[0] = c & 0xff, p[1] = (c >> 8) & 0xff, p[2] = (c >> 16) & 0xff, p[3] = 255;
    };
    for (size_t i = 0; i < pixels.size(); i += 4) put(&pixels[i], back);
    const auto fill = [&](int x, int from, int to, ImU32 c) {
        if (x < 0 || x >= w) return;
        for (int y = std::max(0, from); y < std::min(h, to); ++y)
            put(&pixels[(size_t(y) * size_t(w) + size_t(x)) * 4], c);
    };
    if (beats) {
        forEachTime(beats->beats, view, [&](float x) { fill(int(x), 0, h, beatColour); });
        forEachTime(beats->onsets, view, [&](float x) { fill(int(x), h - int(onsetHeight), h, onsetColour); });
    }
    if (waveform)
        forEachColumn(*waveform, view, 0, float(h),
                      [&](int i, float high, float low) { fill(i, int(high), int(low), waveformColour); });
    if (!texture.isAllocated() || width != w || height != h) {
        texture.allocate(w, h, GL_RGBA8);
        texture.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    }
    texture.loadData(pixels.data(), w, h, GL_RGBA);
}

void drawBeats(ImDrawList* list, const MusicBeats& beats, const TimelineView& view, float top, float bottom) {
    drawTimes(list, beats.beats, view, top, bottom, beatColour);
    drawTimes(list, beats.onsets, view, bottom - onsetHeight, bottom, onsetColour);
}

int32_t rulerLabelRows(const TimelineView& view) { return stepAtLeast(labelSpacing, pixelsPerRow(view)); }

std::string rulerLabel(int32_t row) {
    const int32_t second = row / rowsPerSecond, within = row % rowsPerSecond;
    return within == 0 ? std::to_string(second) + " s" : "+" + std::to_string(within);
}

void drawRuler(ImDrawList* list, const TimelineView& view, float top, float height) {
    const float perRow = pixelsPerRow(view);
    const int32_t labelled = rulerLabelRows(view);
    const int32_t ticked = std::min(labelled, stepAtLeast(tickSpacing, perRow));
    list->AddRectFilled({view.x, top}, {view.x + view.width, top + height}, rulerBack);
    const auto firstRow = int32_t(std::ceil(view.begin * rowsPerSecond / ticked)) * ticked;
    for (int32_t row = std::max(firstRow, 0); secondsOfRow(row) <= view.end; row += ticked) {
        const float x = std::floor(view.xAt(secondsOfRow(row)));
        const bool label = row % labelled == 0;
        list->AddRectFilled({x, top + height - (label ? height : 3)}, {x + 1, top + height}, rulerColour);
        if (label) list->AddText(ImGui::GetFont(), height - 1, {x + 2, top}, rulerColour, rulerLabel(row).c_str());
    }
}

// Each thin row's share of the frame's 65536 vertices (a mark takes 4),
// beside its curve and the chosen track's marks.
constexpr int mostRowMarks = 200;

void drawRowMarks(ImDrawList* list, const SyncSourceTrack& track, const std::string& name, const TimelineView& view,
                  float top, float height) {
    // A mark a column at most (a pixel wide, or wider where the row is wider
    // than mostRowMarks pixels), whatever the number of keys: the rows
    // ascend, so the keys of one column come one after the other.
    const float columnWidth = std::max(1.0f, view.width / float(mostRowMarks));
    std::optional<long> lastColumn;
    const auto [first, last] = keysWithin(track.keys, view.begin, view.end);
    for (size_t k = first; k < last; ++k) {
        const double seconds = secondsOfRow(track.keys[k].row);
        if (seconds < view.begin || seconds > view.end) continue;
        const float x = std::floor(view.xAt(seconds));
        const long column = long(std::floor((x - view.x) / columnWidth));
        if (column == lastColumn) continue;
        lastColumn = column;
        list->AddRectFilled({x, top}, {x + 1, top + height}, rowKeyColour);
    }
    list->AddText(ImGui::GetFont(), height + 1, {view.x + 1, top - 1}, rowNameColour, name.c_str());
}
