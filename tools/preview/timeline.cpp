/*
 * Draws the timeline strip with ImGui and turns the mouse and typed text of a frame into one
 * TimelineAction for the caller. The source's keys are only read: a drag is shown on a copy, and
 * the edit goes out in the action. Timeline::draw first fixes the view and the area, which
 * secondsAt, xAt and zoom rely on, then draws, then reads the input, where a later action replaces
 * an earlier one. Drag, scrub, box and selection last from frame to frame, and the selection's
 * indices must ascend, since they are searched by halving.
 */
#include "timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <imgui.h>
#include <vector>

#include "boundedRead.h"
#include "pieceSeconds.h"
#include "pieceTime.h"
#include "sync.h"
#include "syncWords.h"
#include "timelineLayers.h"

namespace {
const ImU32 faultColour = IM_COL32(255, 90, 80, 255);
const ImU32 noteColour = IM_COL32(140, 230, 140, 255);
const ImU32 curveColour = IM_COL32(240, 200, 80, 255);
const ImU32 dimCurveColour = IM_COL32(150, 150, 170, 255);
const ImU32 nowColour = IM_COL32(255, 255, 255, 255);
const ImU32 keyColour = IM_COL32(255, 140, 40, 255);
const ImU32 backColour = IM_COL32(24, 24, 28, 255);
const ImU32 curveBackColour = IM_COL32(14, 14, 16, 255);
constexpr float keyRadius = 5;
// In pixels from the key's centre, three more than a mark's radius, so that a press just beside a
// mark still takes its key.
constexpr float grabDistance = 8;

// A name's index is the number of the SyncInterpolation it stands for: the key's menu casts one to
// the other, so the order here must follow the enum's.
const char* const kindNames[] = {"hold", "linear", "smoothstep", "quadratic"};

struct Scale {
    float low, high;
};

// The keys' values, with room around them; one value alone gets a unit.
Scale valueScale(const std::vector<SyncKey>& keys) {
    // A track without keys has no first value to start from, so it gets a fixed range around zero.
    if (keys.empty()) return {-1, 1};
    float low = keys[0].value, high = low;
    for (const SyncKey& key : keys) {
        if (!std::isfinite(key.value)) continue;
        low = std::min(low, key.value);
        high = std::max(high, key.value);
    }
    // Keys from 0 to 10 get a room of 1 and the range -1 to 11. A lone value of 300 gets 30 and
    // the range 270 to 330; a lone 0 gets the least room, 1. The room keeps a flat track's range
    // from being empty, which yOf would divide by.
    const float room = high > low ? (high - low) * 0.1f : std::max(1.0f, std::fabs(low) * 0.1f);
    return {low - room, high + room};
}

// Screen y grows downwards, so the lowest value lies at the bottom: with a scale of 0 to 10
// between top 100 and bottom 200, the value 2.5 lies at 175. Values outside the scale land outside
// the area; drawCurve clamps them itself.
float yOf(float value, const Scale& scale, float top, float bottom) {
    return bottom - (value - scale.low) / (scale.high - scale.low) * (bottom - top);
}

// The inverse of yOf, for the mouse: y 175 in the same area gives 2.5 again. Both must be given
// the same scale, or a key would jump away from the cursor that holds it.
float valueAt(float y, const Scale& scale, float top, float bottom) {
    return scale.low + (bottom - y) / (bottom - top) * (scale.high - scale.low);
}

// The pointer leads into the source's own list, so it holds only as long as that list does; draw
// looks its tracks up by name again each frame and keeps no pointer. Null for no source as for no
// such track.
const SyncSourceTrack* trackNamed(const SyncSource* source, const std::string& name) {
    if (!source) return nullptr;
    for (const SyncSourceTrack& track : source->tracks)
        if (track.name == name) return &track;
    return nullptr;
}

// Where the keys and curves of a row of the timeline go.
struct CurveArea {
    float x0, width, top, bottom;
    double begin, end; // seconds
    Scale scale;
    float xOf(double seconds) const { return x0 + float((seconds - begin) / (end - begin)) * width; }
    // The inverse of xOf: with x0 100, a width of 200 and a view from 10 to 20 seconds, x 150 is
    // 12.5 seconds. An x outside the area gives a time outside the view, which the searches for
    // keys near the edges use.
    double secondsAt(float x) const { return begin + double(x - x0) / double(width) * (end - begin); }
    ImVec2 at(const SyncKey& key) const { return {xOf(secondsOfRow(key.row)), yOf(key.value, scale, top, bottom)}; }
};

// A frame's controls hold at most 65536 vertices, for everything drawn
// (a mark takes some 24, a curve's point 2): the timeline's share is
// bounded whatever the number of keys or the window's width.
constexpr int mostCurvePoints = 1000;
// At most 600 columns of two marks come to some 28800 vertices, and nine curves of about 1000
// points to some 18000, which leaves room below 65536 for the rings, the rows' marks and the text.
constexpr int mostMarkColumns = 600;

// The curve of a track as the piece evaluates it, a point every two pixels
// and at most mostCurvePoints.
void drawCurve(ImDrawList* list, const std::vector<SyncKey>& keys, const CurveArea& area, ImU32 colour) {
    // The player's record points to keys it may change; evaluation only
    // reads them.
    const SyncTrack view{nullptr, keys.empty() ? nullptr : const_cast<SyncKey*>(keys.data()), int32_t(keys.size())};
    // A width of 1200 pixels gives 600 steps. The lower bound of 2 keeps a very narrow window from
    // dividing by zero below.
    const int count = std::clamp(int(area.width / 2), 2, mostCurvePoints);
    std::vector<ImVec2> points;
    points.reserve(size_t(count) + 1);
    for (int i = 0; i <= count; ++i) {
        const double seconds = area.begin + (area.end - area.begin) * i / count;
        const float value = curveValue(view, seconds);
        points.push_back({area.x0 + area.width * float(i) / float(count),
                          std::clamp(yOf(value, area.scale, area.top, area.bottom), area.top, area.bottom)});
    }
    list->AddPolyline(points.data(), int(points.size()), colour, ImDrawFlags_None, 1.0f);
}

// The keys in view as marks: in each column of marks (two pixels wide at
// least, at most mostMarkColumns across) the lowest and the highest of the
// keys whose centres fall in it, each where it is; keys between them hide
// under their marks' spread anyway. The keys named in shown (held, under the
// cursor) get a mark of their own.
void drawKeyMarks(ImDrawList* list, const std::vector<SyncKey>& keys, const CurveArea& area,
                  std::initializer_list<std::optional<size_t>> shown) {
    // The search reaches a radius beyond both edges, so that a key whose centre is just out of
    // view still shows the part of its mark that is in it.
    const auto [first, last] =
        keysWithin(keys, area.secondsAt(area.x0 - keyRadius), area.secondsAt(area.x0 + area.width + keyRadius));
    // 600 pixels give columns of 2, and 1800 pixels columns of 3.
    const float columnWidth = std::max(2.0f, area.width / float(mostMarkColumns));
    std::optional<long> column;
    ImVec2 lowest{}, highest{};
    // Draws the column gathered so far: nothing before the first key, and one mark instead of two
    // when its keys lie at one height. Called at each change of column, and once more after the
    // loop for the last.
    const auto mark = [&] {
        if (!column) return;
        list->AddCircleFilled(lowest, keyRadius, keyColour);
        if (highest.y != lowest.y) list->AddCircleFilled(highest, keyRadius, keyColour);
    };
    for (size_t k = first; k < last; ++k) {
        const ImVec2 at = area.at(keys[k]);
        // Rounded down and not towards zero: keys up to one column left of the area would
        // otherwise share column 0 with those right of its edge.
        const long c = long(std::floor((at.x - area.x0) / columnWidth));
        if (c != column) {
            mark();
            column = c;
            lowest = highest = at;
        }
        // The lowest key has the greatest y.
        if (at.y > lowest.y) lowest = at;
        if (at.y < highest.y) highest = at;
    }
    mark();
    for (const std::optional<size_t>& k : shown)
        if (k && *k < keys.size()) list->AddCircleFilled(area.at(keys[*k]), keyRadius, keyColour);
}

// The row a dragged key may take: between its neighbours, and within the
// music, where the view can reach it again; a key already outside the music
// goes no further out.
int32_t heldRow(const std::vector<SyncKey>& keys, size_t index, int32_t row, double musicSeconds) {
    const int32_t was = keys[index].row;
    const int32_t lastRow = int32_t(std::min(std::floor(rowOfSeconds(musicSeconds)), double(INT32_MAX)));
    // With neighbours at rows 400 and 600, a key dragged to row 700 stops at 599, so the rows keep
    // ascending without duplicates. A first key at row -20 may stay there or move right, but not
    // go to -21. The key's own row is within both bounds, so a key that is not moved keeps its
    // row.
    const int32_t low = std::max(index > 0 ? keys[index - 1].row + 1 : INT32_MIN, std::min(0, was));
    const int32_t high =
        std::min(index + 1 < keys.size() ? keys[index + 1].row - 1 : INT32_MAX, std::max(lastRow, was));
    return std::clamp(row, low, high);
}

// The key nearest to a point, within grabbing distance.
std::optional<size_t> keyNear(const std::vector<SyncKey>& keys, const CurveArea& area, ImVec2 point) {
    // The range in time only narrows the search; the true distance, height included, is measured
    // below.
    const auto [first, last] =
        keysWithin(keys, area.secondsAt(point.x - grabDistance), area.secondsAt(point.x + grabDistance));
    std::optional<size_t> nearest;
    float distance = grabDistance;
    for (size_t k = first; k < last; ++k) {
        const ImVec2 at = area.at(keys[k]);
        const float d = std::hypot(point.x - at.x, point.y - at.y);
        // A key exactly at the limit is not near, and of two keys equally far the earlier one
        // wins.
        if (d < distance) distance = d, nearest = k;
    }
    return nearest;
}

// Indices count from 0 and names from 1: 0 is s1 and 8 is s9.
std::string trackName(int index) { return "s" + std::to_string(index + 1); }

// The row of the beat nearest to a time; none without beats.
std::optional<int32_t> nearestBeatRow(const MusicBeats& beats, double seconds) {
    const std::vector<double>& times = beats.beats;
    if (times.empty()) return std::nullopt;
    auto at = std::lower_bound(times.begin(), times.end(), seconds);
    // The search finds the first beat not before the time; the one before it is taken when it is
    // closer, or when no beat follows. With beats at 1.0, 1.5 and 2.0, the time 1.7 gives 1.5, and
    // 1.75, halfway, gives 2.0. The beats must ascend.
    if (at == times.end() || (at != times.begin() && seconds - *(at - 1) < *at - seconds)) --at;
    return int32_t(std::lround(rowOfSeconds(*at)));
}

// A key's time and value as typed, "SECONDS VALUE": the time rounded to
// a row as a source's "12.5s" is (parseSourceRow), so that the key lands
// where every tool puts that time; the value a finite number.
bool readTyped(const char* typedText, SyncKey& key, std::string& fault) {
    const std::vector<std::string_view> words = splitWords(typedText);
    const char* const form = "type the time in seconds and the value, as 12.5 300";
    if (words.size() != 2 || words[0].starts_with('-')) {
        fault = form;
        return false;
    }
    // A time typed without its unit gets one, so that parseSourceRow does not take the number for
    // a row; a time already in seconds is left as it is.
    const std::string seconds = std::string(words[0]) + (readRowWord(words[0]).inSeconds ? "" : "s");
    int32_t row = 0;
    std::string rowFault;
    if (!parseSourceRow(seconds, row, rowFault)) {
        fault = form;
        return false;
    }
    float number = 0;
    const auto [stop, error] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), number);
    // The whole word must be the number, so 300x is refused. The test for a finite number is
    // needed as well, since from_chars accepts inf and nan.
    if (error != std::errc() || stop != words[1].data() + words[1].size() || !std::isfinite(number)) {
        fault = "the value is one number, as 300 or -1.5";
        return false;
    }
    // The key is written only after both words have been read: on a fault the caller's key is as
    // it was, and its interpolation is never touched here.
    key.value = number;
    key.row = row;
    return true;
}

} // namespace

float curveValue(const SyncTrack& track, double seconds) { return pieceTrackValue(track, float(seconds)); }

std::vector<MusicSection> readSections(const std::string& path, std::vector<std::string>& faults) {
    std::vector<MusicSection> sections;
    std::string text, fault;
    // A file that cannot be read, or holds more than 65536 bytes, leaves one fault and no
    // sections. A faulty line costs only itself: the sections around it are still returned.
    if (!readBoundedFile(path, 1 << 16, text, fault)) {
        faults.push_back(fault);
        return sections;
    }
    size_t at = 0;
    // The test includes the end of the text, so that a last line without a line break is read;
    // after a final line break it yields one empty line, which is skipped. Skipped lines count in
    // the line number that a fault quotes.
    for (int line = 1; at <= text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        if (const size_t comment = content.find('#'); comment != std::string::npos) content.resize(comment);
        const size_t first = content.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const size_t gap = content.find_first_of(" \t", first);
        double start = 0;
        // Without a gap the count is larger than what is left, and substr then stops at the end of
        // the line; such a line has no name and is refused below.
        const std::string word = content.substr(first, gap - first);
        const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), start);
        const size_t name = gap == std::string::npos ? gap : content.find_first_not_of(" \t", gap);
        if (error != std::errc() || stop != word.data() + word.size() || name == std::string::npos) {
            faults.push_back(path + ":" + std::to_string(line) + ": a section is 'SECONDS NAME'");
            continue;
        }
        // The name is the rest of the line, inner spaces included: "12.5 Verse two  # loud" gives
        // 12.5 and "Verse two". The carriage return of a file with Windows line ends goes with the
        // trailing spaces.
        std::string title = content.substr(name);
        while (!title.empty() && (title.back() == ' ' || title.back() == '\r')) title.pop_back();
        sections.push_back({start, title});
    }
    return sections;
}

// The selected keys moved as the one dragged: by its rows and its value.
std::vector<std::pair<size_t, SyncKey>> Timeline::movedTogether(const SyncSourceTrack& track, size_t dragged,
                                                                const SyncKey& to) const {
    std::vector<std::pair<size_t, SyncKey>> keys;
    if (dragged >= track.keys.size()) return keys;
    // A key dragged from row 100, value 2 to row 110, value 5 takes a selected key at row 200,
    // value 1 to row 210, value 4.
    const int32_t rows = to.row - track.keys[dragged].row;
    const float by = to.value - track.keys[dragged].value;
    for (size_t k : selected) {
        if (k >= track.keys.size()) continue;
        SyncKey key = track.keys[k];
        key.row += rows;
        // The dragged key takes its target value as it is: adding the float difference back could
        // miss it by a rounding.
        key.value = k == dragged ? to.value : key.value + by;
        keys.emplace_back(k, key);
    }
    return keys;
}

// Replaces the selection with the keys from first up to, but not including, end; an end at or
// before first selects none. The rows are 64 bits wide so that end can lie past the greatest row.
// The indices come out ascending, and draw drops them when another track is the chosen one.
size_t Timeline::selectRows(const SyncSourceTrack& track, int64_t first, int64_t end) {
    const auto before = [](const SyncKey& key, int64_t row) { return key.row < row; };
    const auto from = std::lower_bound(track.keys.begin(), track.keys.end(), first, before);
    const auto to = std::lower_bound(from, track.keys.end(), end, before);
    selected.clear();
    selectedTrack = track.name;
    for (auto k = from; k != to; ++k) selected.push_back(size_t(k - track.keys.begin()));
    return selected.size();
}

double Timeline::secondsAt(float x) const { return viewBegin + (x - areaX) / areaWidth * (viewEnd - viewBegin); }

float Timeline::xAt(double seconds) const {
    return areaX + float((seconds - viewBegin) / (viewEnd - viewBegin)) * areaWidth;
}

void Timeline::zoom(float wheel, float mouseX, bool scroll, double length) {
    const double span = viewEnd - viewBegin;
    if (scroll) {
        const double by = -wheel * span * 0.1;
        // Scrolling moves a tenth of the span for each wheel step and stops at the ends of the
        // music: a view from 10 to 30 becomes 8 to 28, and one from 1 to 21 only 0 to 20. The view
        // must lie within the music here, which draw sees to.
        const double shift = std::clamp(by, -viewBegin, length - viewEnd);
        viewBegin += shift;
        viewEnd += shift;
        return;
    }
    const double at = secondsAt(mouseX);
    const double next = std::clamp(span * std::pow(0.8, double(wheel)), 0.5, length);
    // The time under the cursor keeps its place: a view from 0 to 100 zoomed in one step at 50
    // spans 80 and runs from 10 to 90.
    viewBegin = at - (at - viewBegin) * next / span;
    viewEnd = viewBegin + next;
    // A view pushed over an end slides back with its span unchanged. In music of 100 seconds, a
    // view from 10 to 90 zoomed out at 90 would run from -10 to 90, and becomes 0 to 100.
    if (viewBegin < 0) viewBegin = 0, viewEnd = next;
    if (viewEnd > length) viewEnd = length, viewBegin = length - next;
}

TimelineAction Timeline::draw(float x, float y, float width, float stripHeight, const TimelineInput& in) {
    TimelineAction action;
    // Without a length one second stands in, so that the view is never empty and the divisions by
    // its span hold.
    const double length = in.lengthSeconds > 0 ? in.lengthSeconds : 1;
    // A view that is still empty, or that ends past music that has become shorter, starts again as
    // the whole length.
    if (viewEnd <= viewBegin || viewEnd > length) viewBegin = 0, viewEnd = length;

    ImGui::SetNextWindowPos({x, y});
    ImGui::SetNextWindowSize({width, stripHeight});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 4});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, backColour);
    ImGui::Begin("timeline", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* list = ImGui::GetWindowDrawList();

    // The messages: faults until mended, then notes.
    const float lineHeight = ImGui::GetTextLineHeight();
    // Two lines are laid out whatever there is to say, faults first: one fault and three notes
    // show the fault and the first note, and blank lines fill the rest. What lies below thus keeps
    // its place under the mouse.
    int shown = 0;
    for (const std::string& fault : in.faults) {
        if (shown++ == 2) break;
        ImGui::PushStyleColor(ImGuiCol_Text, faultColour);
        ImGui::TextUnformatted(fault.c_str());
        ImGui::PopStyleColor();
    }
    for (const std::string& note : in.notes) {
        if (shown++ >= 2) break;
        ImGui::PushStyleColor(ImGuiCol_Text, noteColour);
        ImGui::TextUnformatted(note.c_str());
        ImGui::PopStyleColor();
    }
    for (; shown < 2; ++shown) ImGui::Dummy({1, lineHeight});

    // The tracks, a button each; the digits choose them too.
    for (int i = 0; i < 9; ++i) {
        if (i > 0) ImGui::SameLine();
        // Remembered before the button is drawn: a click changes chosenTrack between the push and
        // the pop, and asking again would pop a colour that was not pushed.
        const bool isChosen = i == chosenTrack;
        if (isChosen) ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(150, 100, 30, 255));
        if (ImGui::Button(trackName(i).c_str())) chosenTrack = i;
        if (isChosen) ImGui::PopStyleColor();
    }
    ImGui::SameLine();
    if (ImGui::Button(snapToBeats ? "snap to beats: on" : "snap to beats: off")) snapToBeats = !snapToBeats;

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    areaX = origin.x;
    areaWidth = std::max(1.0f, avail.x);
    const float sectionHeight = lineHeight + 2;
    const float rulerTop = origin.y + sectionHeight;
    const float rowsTop = rulerTop + rulerHeight;
    const float bottom = origin.y + std::max(avail.y, sectionHeight + 40);
    // The chosen track takes most of the height; the others a thin row each.
    const float thin = 7;
    const float bigTop = rowsTop + 8 * thin + 4;

    // Sections along the top.
    if (in.sections) {
        for (size_t i = 0; i < in.sections->size(); ++i) {
            const MusicSection& section = (*in.sections)[i];
            // A section lasts until the next one starts, and the last until the end of the music.
            const double next = i + 1 < in.sections->size() ? (*in.sections)[i + 1].start : length;
            const float left = std::max(areaX, xAt(section.start)), right = std::min(areaX + areaWidth, xAt(next));
            if (right <= left) continue;
            list->AddRectFilled({left, origin.y}, {right - 1, origin.y + sectionHeight - 1},
                                i % 2 ? IM_COL32(60, 60, 90, 255) : IM_COL32(45, 70, 70, 255));
            // A long name is cut at its section's edge instead of running into the next.
            list->PushClipRect({left, origin.y}, {right, origin.y + sectionHeight});
            list->AddText({left + 3, origin.y + 1}, IM_COL32(220, 220, 220, 255), section.name.c_str());
            list->PopClipRect();
        }
    }

    const TimelineView view{areaX, areaWidth, viewBegin, viewEnd};
    drawRuler(list, view, rulerTop, rulerHeight);

    // The other eight tracks, thin, in order.
    list->PushClipRect({areaX, rowsTop}, {areaX + areaWidth, bottom}, true);
    int row = 0;
    for (int i = 0; i < 9; ++i) {
        if (i == chosenTrack) continue;
        const SyncSourceTrack* t = trackNamed(in.source, trackName(i));
        // The row is counted before a missing track is skipped, so its place stays empty and the
        // tracks below do not move up.
        const float top = rowsTop + float(row++) * thin;
        if (!t) continue;
        drawCurve(list, t->keys, {areaX, areaWidth, top + 1, top + thin - 1, viewBegin, viewEnd, valueScale(t->keys)},
                  dimCurveColour);
        drawRowMarks(list, *t, t->name, view, top, thin);
    }

    // The chosen track with its keys.
    const std::string name = trackName(chosenTrack);
    const SyncSourceTrack* chosenSource = trackNamed(in.source, name);
    // During a drag the scale is the one kept at the press. Were it taken from the moving key, the
    // range would change with every move and the key would run from the cursor.
    const Scale scale = drag && drag->track == name ? Scale{drag->low, drag->high}
                        : chosenSource              ? valueScale(chosenSource->keys)
                                                    : Scale{-1, 1};
    list->AddRectFilled({areaX, bigTop}, {areaX + areaWidth, bottom}, curveBackColour);
    // The beats behind the waveform, which shows whole.
    musicPicture.draw(list, in.waveform, in.beats, view, bigTop, bottom, curveBackColour);
    std::optional<size_t> hovered, pressedKey;
    const ImVec2 mouse = ImGui::GetMousePos();
    // A press is judged where it happened: by the time of this frame the mouse may have left the
    // key it pressed.
    const ImVec2 press = in.pressedAt ? ImVec2{in.pressedAt->first, in.pressedAt->second} : mouse;
    // Indices mean something only for one track's present keys. When another track is chosen, or a
    // reload leaves fewer keys than an index needs, the whole selection goes.
    if (selectedTrack != name || !chosenSource ||
        std::any_of(selected.begin(), selected.end(), [&](size_t k) { return k >= chosenSource->keys.size(); }))
        selected.clear(), selectedTrack = name;
    // Settled before the mouse is read, as the drag may end below and its last move must still
    // carry the whole selection.
    const bool groupDrag = drag && drag->track == name && selected.size() > 1 &&
                           std::binary_search(selected.begin(), selected.end(), drag->index);
    if (chosenSource) {
        // The keys held in a drag show where they are held.
        const bool held = drag && drag->track == name && drag->index < chosenSource->keys.size();
        std::vector<SyncKey> heldKeys;
        if (held) {
            heldKeys = chosenSource->keys;
            heldKeys[drag->index] = drag->key;
            if (groupDrag)
                for (const auto& [k, key] : movedTogether(*chosenSource, drag->index, drag->key)) heldKeys[k] = key;
        }
        const std::vector<SyncKey>& keys = held ? heldKeys : chosenSource->keys;
        const CurveArea area{areaX, areaWidth, bigTop, bottom, viewBegin, viewEnd, scale};
        drawCurve(list, keys, area, curveColour);
        hovered = keyNear(keys, area, mouse);
        pressedKey = keyNear(keys, area, press);
        drawKeyMarks(list, keys, area, {held ? std::optional<size_t>(drag->index) : std::nullopt, hovered});
        // The selected keys ringed, a ring in a column of a quarter of the
        // marks' count at most (the indices ascend with the rows), whatever
        // the selection holds: a ring costs more vertices than a mark. Only
        // those in view are walked, found among the file's keys, whose rows
        // ascend, as far from the view as a drag has moved them.
        const float ringColumn = std::max(2.0f, areaWidth / (float(mostMarkColumns) / 4));
        const double shifted = held && std::binary_search(selected.begin(), selected.end(), drag->index)
                                   ? secondsOfRow(double(drag->key.row) - double(chosenSource->keys[drag->index].row))
                                   : 0;
        // With the selection dragged 2 seconds later and 10 to 20 seconds in view, the file's keys
        // from 8 to 18 seconds are the ones to look at.
        const auto [first, last] = keysWithin(chosenSource->keys, area.secondsAt(areaX - keyRadius) - shifted,
                                              area.secondsAt(areaX + areaWidth + keyRadius) - shifted);
        std::optional<long> ringed;
        for (auto k = std::lower_bound(selected.begin(), selected.end(), first); k != selected.end() && *k < last;
             ++k) {
            const ImVec2 at = area.at(keys[*k]);
            const long column = long(std::floor((at.x - areaX) / ringColumn));
            if (at.x < areaX - keyRadius || at.x > areaX + areaWidth + keyRadius || column == ringed) continue;
            ringed = column;
            list->AddCircle(at, keyRadius + 2, nowColour, 0, 1.5f);
        }
        char label[96];
        std::snprintf(label, sizeof label, "%s  %.6g .. %.6g", name.c_str(), double(scale.low), double(scale.high));
        list->AddText({areaX + 4, bigTop + 2}, IM_COL32(200, 200, 200, 255), label);
    }
    const float nowX = xAt(in.nowSeconds);
    list->AddLine({nowX, origin.y}, {nowX, bottom}, nowColour, 1.0f);
    list->PopClipRect();

    // The mouse over the whole of it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::InvisibleButton("curves", {areaWidth, bottom - origin.y},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Kept for the tests further down: IsItemHovered and IsItemActivated ask about the item
    // submitted last, so nothing else may be submitted between the button and the presses read
    // below.
    const bool over = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    const bool onCurve = mouse.y >= bigTop;
    const auto rowAt = [&](float mx) { return int32_t(std::lround(rowOfSeconds(secondsAt(mx)))); };

    // The strip is already drawn, so the new view shows from the next frame on.
    if (over && io.MouseWheel != 0) zoom(io.MouseWheel, mouse.x, io.KeyShift, length);
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && io.KeyShift && onCurve &&
        chosenSource) {
        // Shift: a key's selection toggled, or a box begun.
        if (pressedKey && press.y >= bigTop) {
            // Both the removal and the insertion keep the indices ascending: with 2, 5 and 9
            // selected, key 5 leaves 2 and 9, and key 7 gives 2, 5, 7 and 9.
            const auto at = std::lower_bound(selected.begin(), selected.end(), *pressedKey);
            if (at != selected.end() && *at == *pressedKey)
                selected.erase(at);
            else
                selected.insert(at, *pressedKey);
        } else {
            boxFrom = {press.x, press.y};
        }
    } else if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // A press on an unselected key drops the selection, so that the key moves alone. On a
        // selected one it keeps the selection, which moves along, and a press on no key leaves it
        // too.
        if (pressedKey && !std::binary_search(selected.begin(), selected.end(), *pressedKey)) selected.clear();
        if (pressedKey && press.y >= bigTop && chosenSource) {
            drag = Drag{name, *pressedKey, chosenSource->keys[*pressedKey], scale.low, scale.high};
        } else {
            scrubbing = true;
        }
    }
    if (over && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !hovered && onCurve && chosenSource) {
        // The second press of the double click has just begun a scrub above; it ends here, so that
        // adding a key does not also seek.
        scrubbing = false;
        SyncKey key{rowAt(mouse.x), valueAt(mouse.y, scale, bigTop, bottom), SyncInterpolation::Linear};
        // The new key takes the kind of the last key before it, so that both halves of the segment
        // it splits keep that kind. Before the first key it is linear.
        for (const SyncKey& before : chosenSource->keys)
            if (before.row < key.row) key.interpolation = before.interpolation;
        action = {std::nullopt, TimelineEdit::add, name, 0, key};
    }
    if (scrubbing) {
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left))
            action.seekSeconds = std::clamp(secondsAt(mouse.x), 0.0, length);
        else
            scrubbing = false;
    }
    if (drag) {
        SyncKey moved = drag->key;
        moved.row = rowAt(mouse.x);
        // Read only while the button is down: Ctrl let go in the same frame as the button still
        // leaves the key on its beat.
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) drag->snapping = snapToBeats || io.KeyCtrl;
        if (in.beats && drag->snapping) moved.row = nearestBeatRow(*in.beats, secondsAt(mouse.x)).value_or(moved.row);
        moved.value = valueAt(std::clamp(mouse.y, bigTop, bottom), scale, bigTop, bottom);
        // Until the mouse has moved a pixel the key stays exactly where it was, so a mere click
        // neither snaps it nor centres it on the cursor. Once away, it follows even back to its
        // start.
        drag->away = drag->away || ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f);
        if (!drag->away) moved = drag->key;
        const SyncSourceTrack* t = trackNamed(in.source, drag->track);
        // A reload during the drag can take the track or the key away; the drag then ends without
        // an edit.
        if (!t || drag->index >= t->keys.size()) {
            drag.reset();
        } else {
            moved.row = heldRow(t->keys, drag->index, moved.row, length);
            const bool changed = moved.row != drag->key.row || moved.value != drag->key.value;
            drag->key = moved;
            const bool released = !ImGui::IsMouseDown(ImGuiMouseButton_Left);
            // While the button is down an edit goes out only when the key has changed; the release
            // sends one in any case, so that the caller learns that the drag is over.
            if (released || changed)
                action = {std::nullopt, released ? TimelineEdit::moveDone : TimelineEdit::moving, drag->track,
                          drag->index, moved};
            if (released && groupDrag) {
                action.edit = TimelineEdit::moveSelected;
                action.keys = movedTogether(*t, drag->index, moved);
            }
            if (released) drag.reset();
        }
    }

    // A box drawn with shift held selects the keys in it.
    if (boxFrom) {
        const ImVec2 from{boxFrom->first, boxFrom->second};
        // The box may be drawn in any direction.
        const ImVec2 low{std::min(from.x, mouse.x), std::min(from.y, mouse.y)};
        const ImVec2 high{std::max(from.x, mouse.x), std::max(from.y, mouse.y)};
        list->AddRect(low, high, nowColour);
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            boxFrom.reset();
            // The box replaces the selection, so one that holds no key empties it. It goes by the
            // keys' centres and adds them in ascending order.
            selected.clear();
            for (size_t k = 0; chosenSource && k < chosenSource->keys.size(); ++k) {
                const SyncKey& key = chosenSource->keys[k];
                const float kx = xAt(secondsOfRow(key.row)), ky = yOf(key.value, scale, bigTop, bottom);
                if (kx >= low.x && kx <= high.x && ky >= low.y && ky <= high.y) selected.push_back(k);
            }
        }
    }

    // A key's value and time, typed.
    if (typeRequest && typeRequest->first == name && chosenSource && typeRequest->second < chosenSource->keys.size()) {
        // Typing takes over from the mouse, which would otherwise go on moving the key or the
        // playhead behind the popup.
        drag.reset();
        scrubbing = false;
        openTyping(name, typeRequest->second, chosenSource->keys[typeRequest->second]);
    }
    // A request lasts one frame, served or not: one for another track or for a key that is gone
    // must not open the popup later.
    typeRequest.reset();
    drawTyping(in, action);

    // A key's menu: the kind of the segment after it, or away with it.
    if (over && hovered && onCurve && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        // The menu stays open over many frames while the mouse leaves the key, so it keeps the
        // key's track and index, and looks them up again each frame in case a reload has removed
        // the key.
        menuTrack = name;
        menuIndex = *hovered;
        ImGui::OpenPopup("key");
    }
    if (ImGui::BeginPopup("key")) {
        const SyncSourceTrack* t = trackNamed(in.source, menuTrack);
        if (t && menuIndex < t->keys.size()) {
            for (size_t k = 0; k < std::size(kindNames); ++k)
                if (ImGui::MenuItem(kindNames[k], nullptr, int32_t(t->keys[menuIndex].interpolation) == int32_t(k))) {
                    SyncKey key = t->keys[menuIndex];
                    key.interpolation = SyncInterpolation(int32_t(k));
                    action = {std::nullopt, TimelineEdit::kind, menuTrack, menuIndex, key};
                }
            ImGui::Separator();
            if (ImGui::MenuItem("delete"))
                action = {std::nullopt, TimelineEdit::remove, menuTrack, menuIndex, t->keys[menuIndex]};
        }
        ImGui::EndPopup();
    }
    hoveredKey.reset();
    if (over && hovered && onCurve && chosenSource) hoveredKey = {name, *hovered};
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return action;
}

void Timeline::openTyping(const std::string& track, size_t index, const SyncKey& key) {
    // Starting afresh drops the fault left by a key typed earlier.
    typed = Typing();
    typed.track = track;
    typed.index = index;
    // The product is taken in 64 bits: in 32 it would overflow from row 2148 on.
    const Seconds time{int64_t(key.row) * 1'000'000 / rowsPerSecond};
    std::snprintf(typed.text, sizeof typed.text, "%s %s", formatSeconds(time).c_str(), shortestText(key.value).c_str());
    ImGui::OpenPopup("type");
}

void Timeline::drawTyping(const TimelineInput& in, TimelineAction& action) {
    // Both this and the OpenPopup in openTyping must run inside the timeline's window, since ImGui
    // finds a popup by its name within the window. Once it has opened, every way out must pass
    // EndPopup.
    typingNow = ImGui::BeginPopup("type");
    if (!typingNow) return;
    const SyncSourceTrack* t = trackNamed(in.source, typed.track);
    if (!t || typed.index >= t->keys.size()) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::Text("%s, key %zu: seconds and value, Enter writes them", typed.track.c_str(), typed.index + 1);
    if (typed.focus) ImGui::SetKeyboardFocusHere();
    // The focus is asked for once; asked for in each frame, it could not leave the field.
    typed.focus = false;
    ImGui::SetNextItemWidth(240);
    const bool enter = ImGui::InputText("##key", typed.text, sizeof typed.text,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    if (!typed.fault.empty())
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(faultColour), "%s", typed.fault.c_str());
    // A copy of the key as it stands, so that the edit keeps its interpolation and changes only
    // the row and the value.
    SyncKey key = t->keys[typed.index];
    // The text is read only on Enter. A fault leaves the popup open with the text in it, and is
    // shown from the next frame, as its line is drawn above.
    const bool written = enter && readTyped(typed.text, key, typed.fault);
    if (written) action = {std::nullopt, TimelineEdit::moveDone, typed.track, typed.index, key};
    // Escape leaves the key as it was. Closed, the fields no longer take
    // the keys that come before the next frame.
    if (written || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        ImGui::CloseCurrentPopup();
        typingNow = false;
    }
    ImGui::EndPopup();
}
