/*
 * Builds an SVG picture as one string, with small helpers that each return a fragment to append.
 * The time axis is settled first from the tracks together, so that a row has the same x in each
 * panel. Each track is then sampled over that axis, and the samples and keys give the panel's
 * value range, which PanelDrawer uses to turn values into heights. SVG paints in document order,
 * so frames, time grid, curves and key marks must be appended in that sequence.
 */
#include "tracksPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "pieceTime.h"

namespace {

// Page geometry in SVG units. The plot is 1200 - 110 - 30 = 1060 wide, and the top margin must
// hold the title, the legend and the row labels above the first panel.
constexpr double pageWidth = 1200;
constexpr double left = 110;
constexpr double right = 30;
constexpr double top = 96;
constexpr double panelHeight = 118;
constexpr double panelGap = 22;
constexpr double bottom = 56;
constexpr double plotWidth = pageWidth - left - right;

// A style per named kind, in the kinds' order, then one for every other kind.
const char* const kindColours[] = {"#7a7a7a", "#1f77b4", "#2ca02c", "#e8730c", "#d62728"};
constexpr int otherKindStyle = 4;

// A named kind's numeric value is used directly as an index into kindColours, so named kinds must
// stay within 0 to 3. A named kind with value 4 would be drawn and listed as the catch-all.
int styleIndex(SyncInterpolation kind) {
    return interpolationName(kind) != nullptr ? static_cast<int>(kind) : otherKindStyle;
}

// Each style below otherKindStyle must have a name, since legend() turns the result into a
// std::string, which cannot be built from null.
const char* styleName(int style) {
    return style == otherKindStyle ? "other kind (0 in its segment)" : interpolationName(SyncInterpolation{style});
}

std::string number(double value) {
    // A result longer than 31 characters is cut short rather than written past the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string label(double value) {
    char text[32];
    // Six significant digits without trailing zeros: 0.5 gives "0.5", and 1234567 gives
    // "1.23457e+06".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Works on single bytes in one pass, so the & of an inserted entity is not escaped again, and
// multi-byte UTF-8 passes through unchanged. "a<b" becomes "a&lt;b".
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Only the content is escaped. The attributes go in as they are, so callers must pass well-formed
// markup. y is the text's baseline, not its top.
std::string text(double x, double y, const std::string& content, const std::string& attributes = "") {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + attributes + ">" + escaped(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" " + attributes + "/>\n";
}

// One shape per kind, so that the marks read apart without colour too.
std::string marker(int style, double x, double y) {
    // The style must lie in 0 to otherKindStyle, as it indexes the colours unchecked. Each shape
    // is built around (x, y), the exact spot of the key.
    const std::string colour = kindColours[style];
    const std::string paint = "fill=\"" + colour + "\" stroke=\"#ffffff\" stroke-width=\"1\"";
    switch (style) {
    case 0:
        return "<rect x=\"" + number(x - 4) + "\" y=\"" + number(y - 4) + "\" width=\"8\" height=\"8\" " + paint +
               "/>\n";
    case 1: return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4.5\" " + paint + "/>\n";
    case 2:
        return "<polygon points=\"" + number(x) + "," + number(y - 6) + " " + number(x + 6) + "," + number(y) + " " +
               number(x) + "," + number(y + 6) + " " + number(x - 6) + "," + number(y) + "\" " + paint + "/>\n";
    case 3:
        return "<polygon points=\"" + number(x) + "," + number(y - 6) + " " + number(x + 5.5) + "," + number(y + 4) +
               " " + number(x - 5.5) + "," + number(y + 4) + "\" " + paint + "/>\n";
    default: {
        const std::string cross = "stroke=\"" + colour + "\" stroke-width=\"2.2\"";
        return line(x - 4.5, y - 4.5, x + 4.5, y + 4.5, cross) + line(x - 4.5, y + 4.5, x + 4.5, y - 4.5, cross);
    }
    }
}

// A step of 1, 2 or 5 times a power of ten, giving about ten ticks.
double tickStep(double span) {
    // The span must be above zero for the logarithm to be finite. For a span of 34, raw is 3.4 and
    // power is 1; the factors 1 and 2 fall short, so the step is 5.
    double raw = span / 10;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) {
            return factor * power;
        }
    }
    // Reached when raw is over five times the power: a span of 70 gives raw 7 and a step of 10.
    return 10 * power;
}

// A linear map between rows and x positions, in both directions. The two rows must differ, or x()
// would divide by zero; timeAxis() sees to that.
struct TimeAxis {
    double firstRow;
    double lastRow;

    double x(double row) const { return left + (row - firstRow) / (lastRow - firstRow) * plotWidth; }
    double rowAt(double x) const { return firstRow + (x - left) / plotWidth * (lastRow - firstRow); }
};

TimeAxis timeAxis(const std::vector<SyncSourceTrack>& tracks) {
    // Starting both ends at 0 keeps row 0 on the axis even if the keys all lie later. Only the
    // first and last key of a track are read, so keys must be in row order.
    double first = 0;
    double last = 0;
    for (const SyncSourceTrack& track : tracks) {
        if (!track.keys.empty()) {
            first = std::min(first, static_cast<double>(track.keys.front().row));
            last = std::max(last, static_cast<double>(track.keys.back().row));
        }
    }
    // With no keys, or with keys at row 0 only, the axis would have no length, so it gets one
    // second.
    if (last <= first) {
        last = first + rowsPerSecond;
    }
    // Keeps marks at the ends off the frame: keys from row 0 to 1000 give an axis from -15 to
    // 1015.
    double margin = (last - first) * 0.015;
    return {first - margin, last + margin};
}

struct Sample {
    double row;
    double value;
};

// Every pixel column, plus each key row and the row just before it, so
// that jumps stand upright where they happen.
std::vector<Sample> sampleTrack(SyncSourceTrack& track, const TimeAxis& axis) {
    std::vector<double> rows;
    for (int column = 0; column <= static_cast<int>(plotWidth); ++column) {
        rows.push_back(axis.rowAt(left + column));
    }
    for (const SyncKey& key : track.keys) {
        rows.push_back(key.row);
        // The largest double below the key's row yields the value just before the key. Its x is
        // practically that of the key, so a jump becomes an upright stroke instead of a slope
        // across a column.
        rows.push_back(std::nextafter(static_cast<double>(key.row), -INFINITY));
    }
    std::sort(rows.begin(), rows.end());
    // unique() drops only neighbouring duplicates, so it relies on the sort above. The curve also
    // needs its rows in ascending order.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    SyncTrack view = trackView(track);
    std::vector<Sample> samples;
    for (double row : rows) {
        // Rounding in rowAt() can push an edge column slightly past the axis.
        if (row >= axis.firstRow && row <= axis.lastRow) {
            samples.push_back({row, trackValue(&view, row)});
        }
    }
    return samples;
}

// The panel's span, and the values the track reaches within it.
struct ValueRange {
    double low;
    double high;
    double lowest;
    double highest;
};

ValueRange valueRange(const std::vector<Sample>& samples, const SyncSourceTrack& track) {
    double low = std::numeric_limits<double>::infinity();
    // Low above high means that no finite value has been seen yet, which the check further down
    // relies on.
    double high = -low;
    auto include = [&](double value) {
        if (std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    };
    for (const Sample& sample : samples) {
        include(sample.value);
    }
    // Marks are drawn at the key's own value, so it must fit in the panel even where the sampled
    // curve does not reach it.
    for (const SyncKey& key : track.keys) {
        include(key.value);
    }
    if (low > high) {
        return {-1, 1, 0, 0};
    }
    // A flat track still needs a span above zero, because y() divides by it. A constant 50 gets a
    // margin of 5 and the range 45 to 55; a constant 3 gets 1 and the range 2 to 4.
    double margin = high > low ? (high - low) * 0.1 : std::max(1.0, std::fabs(low) * 0.1);
    return {low - margin, high + margin, low, high};
}

class PanelDrawer {
public:
    PanelDrawer(const TimeAxis& axis, double panelTop, const ValueRange& range)
        : axis(axis), panelTop(panelTop), range(range) {}

    double y(double value) const {
        // SVG's y grows downwards, so the value is subtracted from the panel's lower edge:
        // range.high lands on panelTop.
        return panelTop + panelHeight - (value - range.low) / (range.high - range.low) * panelHeight;
    }

    std::string frame(const std::string& name, std::size_t keyCount) const {
        std::string svg = "<rect x=\"" + number(left) + "\" y=\"" + number(panelTop) + "\" width=\"" +
                          number(plotWidth) + "\" height=\"" + number(panelHeight) +
                          "\" fill=\"#fbfbfd\" stroke=\"#9a9aa6\" stroke-width=\"1\"/>\n";
        svg += text(16, panelTop + 22, name, "font-size=\"17\" font-weight=\"bold\" fill=\"#222\"");
        svg += text(16, panelTop + 40, std::to_string(keyCount) + (keyCount == 1 ? " key" : " keys"),
                    "font-size=\"11\" fill=\"#666\"");
        bool withZero = range.low < 0 && range.high > 0;
        if (withZero) {
            svg += line(left, y(0), left + plotWidth, y(0), "stroke=\"#b8b8c4\" stroke-dasharray=\"4 3\"");
        }
        // The values reached, and 0 where it lies between them; a label
        // too close to one already placed would only blur both.
        std::vector<double> placed;
        // The order sets the priority: the lowest value is labelled first, and 0 gives way to
        // both. For values from 0.5 to 20, 0 would sit about 2.5 units from 0.5, so its label is
        // dropped while the dashed line stays. A flat track gets one label, as its highest equals
        // its lowest.
        for (double value : {range.lowest, range.highest, 0.0}) {
            bool crowded = false;
            for (double other : placed) {
                crowded = crowded || std::fabs(y(other) - y(value)) < 11;
            }
            if (crowded || (value == 0.0 && !withZero)) {
                continue;
            }
            placed.push_back(value);
            svg += line(left - 4, y(value), left, y(value), "stroke=\"#777\"");
            svg += text(left - 7, y(value) + 3.5, label(value), "font-size=\"10\" fill=\"#555\" text-anchor=\"end\"");
        }
        return svg;
    }

    std::string curve(const std::vector<Sample>& samples) const {
        std::string svg;
        std::string points;
        // Ends the current run of points as its own polyline. The check for empty keeps several
        // unplaceable values in a row from producing empty elements.
        auto flush = [&]() {
            if (!points.empty()) {
                svg += "<polyline fill=\"none\" stroke=\"#26263a\" stroke-width=\"1.6\" points=\"" + points + "\"/>\n";
                points.clear();
            }
        };
        for (const Sample& sample : samples) {
            // Values the picture cannot place break the line.
            double value = sample.value;
            if (!std::isfinite(value)) {
                flush();
                continue;
            }
            points += (points.empty() ? "" : " ") + number(axis.x(sample.row)) + "," + number(y(value));
        }
        flush();
        return svg;
    }

    // Past one mark per few pixels the marks would only hide the curve.
    std::string markers(const SyncSourceTrack& track) const {
        std::string svg;
        // The limit is 1060 / 3, so 353 keys are still marked and 354 get the note instead.
        if (static_cast<double>(track.keys.size()) > plotWidth / 3) {
            return text(16, panelTop + 56, "too many to mark", "font-size=\"10\" fill=\"#888\"");
        }
        for (const SyncKey& key : track.keys) {
            if (std::isfinite(key.value)) {
                svg += marker(styleIndex(key.interpolation), axis.x(key.row), y(key.value));
            }
        }
        return svg;
    }

private:
    TimeAxis axis;
    double panelTop;
    ValueRange range;
};

std::string timeTicks(const TimeAxis& axis, double panelsTop, double panelsBottom, std::size_t panelCount) {
    std::string svg;
    double step = tickStep(secondsOfRow(axis.lastRow - axis.firstRow));
    // Ticks start at the first multiple of the step inside the axis. With a start of -0.3 s and a
    // step of 2, ceil(-0.15) is -0, which adding 0.0 turns into 0.
    double first = std::ceil(secondsOfRow(axis.firstRow) / step) * step + 0.0; // + 0.0: no "-0" tick
    for (double seconds = first; rowOfSeconds(seconds) <= axis.lastRow; seconds += step) {
        double row = rowOfSeconds(seconds);
        double x = axis.x(row);
        // The grid line is repeated per panel to leave the gaps clear, while rows are labelled
        // only above the first panel and seconds only below the last.
        for (std::size_t i = 0; i < panelCount; ++i) {
            double panelTop = panelsTop + static_cast<double>(i) * (panelHeight + panelGap);
            svg += line(x, panelTop, x, panelTop + panelHeight, "stroke=\"#e3e3ea\" stroke-width=\"1\"");
            svg += line(x, panelTop + panelHeight, x, panelTop + panelHeight + 5, "stroke=\"#777\"");
        }
        svg += line(x, panelsTop - 5, x, panelsTop, "stroke=\"#777\"");
        svg += text(x, panelsTop - 8, label(row), "font-size=\"10\" fill=\"#777\" text-anchor=\"middle\"");
        svg +=
            text(x, panelsBottom + 18, label(seconds) + " s", "font-size=\"12\" fill=\"#333\" text-anchor=\"middle\"");
    }
    svg += text(left - 8, panelsTop - 8, "row", "font-size=\"10\" fill=\"#777\" text-anchor=\"end\"");
    svg += text(left + plotWidth / 2, panelsBottom + 40,
                "time in seconds (" + std::to_string(rowsPerSecond) + " rows per second)",
                "font-size=\"12\" fill=\"#333\" text-anchor=\"middle\"");
    return svg;
}

std::string legend() {
    std::string svg;
    double x = left;
    // The bound is inclusive so that the catch-all style is listed too. Entries appear whether or
    // not a track uses them.
    for (int style = 0; style <= otherKindStyle; ++style) {
        svg += marker(style, x + 6, 58);
        svg += text(x + 16, 62, styleName(style), "font-size=\"12\" fill=\"#333\"");
        x += 118;
    }
    return svg;
}

} // namespace

std::string plotTracks(std::vector<SyncSourceTrack>& tracks, const std::string& title) {
    TimeAxis axis = timeAxis(tracks);
    // The last panel has no gap after it. Three tracks give 96 + 3 * 140 - 22 = 494, and a page
    // height of 550.
    double panelsBottom = top + static_cast<double>(tracks.size()) * (panelHeight + panelGap) - panelGap;
    double height = panelsBottom + bottom;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(pageWidth) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(pageWidth) +
                      " " + number(height) + "\" font-family=\"sans-serif\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += text(16, 30, title, "font-size=\"19\" font-weight=\"bold\" fill=\"#222\"");
    svg += legend();
    std::vector<PanelDrawer> panels;
    std::vector<std::vector<Sample>> samples;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Kept for the second loop, so that the curve is drawn from the very samples its range was
        // measured on.
        samples.push_back(sampleTrack(tracks[i], axis));
        panels.emplace_back(axis, top + static_cast<double>(i) * (panelHeight + panelGap),
                            valueRange(samples.back(), tracks[i]));
        svg += panels.back().frame(tracks[i].name, tracks[i].keys.size());
    }
    // Must follow the frames, whose opaque fill would hide the grid, and precede the curves, which
    // it would otherwise cross.
    svg += timeTicks(axis, top, panelsBottom, tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        svg += panels[i].curve(samples[i]);
        svg += panels[i].markers(tracks[i]);
    }
    svg += "</svg>\n";
    return svg;
}
