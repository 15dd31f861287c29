#include "timelineLayers.h"

#include <algorithm>
#include <cmath>

#include "pieceTime.h"

namespace {
const ImU32 rulerColour = IM_COL32(150, 150, 160, 255);
const ImU32 rulerBack = IM_COL32(32, 32, 38, 255);
const ImU32 rowKeyColour = IM_COL32(200, 120, 60, 255);
const ImU32 rowNameColour = IM_COL32(190, 190, 200, 255);
constexpr float labelSpacing = 70, tickSpacing = 6, beatSpacing = 3;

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

void drawTimes(ImDrawList* list, const std::vector<double>& times, const TimelineView& view, float top, float bottom,
               ImU32 colour) {
    float last = -1e9f;
    for (auto at = std::lower_bound(times.begin(), times.end(), view.begin); at != times.end() && *at <= view.end;
         ++at) {
        const float x = std::floor(view.xAt(*at));
        if (x - last < beatSpacing) continue;
        list->AddRectFilled({x, top}, {x + 1, bottom}, colour);
        last = x;
    }
}
} // namespace

float waveformY(std::int16_t sample, float top, float bottom) {
    const float middle = (top + bottom) / 2, half = (bottom - top) / 2 - 1;
    return std::round(middle - float(sample) / 32768.0f * half);
}

void drawWaveform(ImDrawList* list, const MusicWaveform& waveform, const TimelineView& view, float top, float bottom) {
    const int count = int(view.width);
    const double end = view.begin + (view.end - view.begin) * count / double(view.width);
    const std::vector<MusicPeak> peaks = waveform.columns(view.begin, end, count);
    for (int i = 0; i < count; ++i) {
        const float x = view.x + float(i);
        list->AddRectFilled({x, waveformY(peaks[size_t(i)].high, top, bottom)},
                            {x + 1, waveformY(peaks[size_t(i)].low, top, bottom) + 1}, waveformColour);
    }
}

void drawBeats(ImDrawList* list, const MusicBeats& beats, const TimelineView& view, float top, float bottom) {
    drawTimes(list, beats.beats, view, top, bottom, beatColour);
    drawTimes(list, beats.onsets, view, bottom - 6, bottom, onsetColour);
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

void drawRowMarks(ImDrawList* list, const SyncSourceTrack& track, const std::string& name, const TimelineView& view,
                  float top, float height) {
    for (const SyncKey& key : track.keys) {
        const double seconds = secondsOfRow(key.row);
        if (seconds < view.begin || seconds > view.end) continue;
        const float x = std::floor(view.xAt(seconds));
        list->AddRectFilled({x, top}, {x + 1, top + height}, rowKeyColour);
    }
    list->AddText(ImGui::GetFont(), height + 1, {view.x + 1, top - 1}, rowNameColour, name.c_str());
}
