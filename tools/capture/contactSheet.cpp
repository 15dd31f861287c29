/*
 * Gathers chosen frames into one PNG of small pictures in a grid, each with its time beneath. The
 * constructor works out the layout, open reserves the file and draws the grey sheet with all its
 * labels, write shrinks each chosen frame into its cell, and finish encodes the sheet. The pixels
 * stay in rgb from open to finish, so those calls must come in that order. A cell whose frame does
 * not arrive stays grey above its label.
 */
#include "frameOutputs.h"

#include <algorithm>
#include <new>

#include "ofImageFile.h"
#include "pieceTime.h"

namespace {
// 5 x 7 glyphs of what a time label uses.
struct Glyph {
    char c;
    const char* rows[7];
};
const Glyph glyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {':', {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
};
constexpr int glyphScale = 2;
// Five columns of dots and one blank, at two pixels a dot: 12 pixels from one character to the
// next.
constexpr int glyphAdvance = 6 * glyphScale;
constexpr unsigned char sheetGrey = 24;
constexpr unsigned char labelGrey = 230;

// Null for a character not in the table, which drawLabel leaves as a gap.
const Glyph* findGlyph(char c) {
    for (const Glyph& g : glyphs)
        if (g.c == c) return &g;
    return nullptr;
}
} // namespace

ContactSheet::ContactSheet(std::string file, std::vector<int64_t> cellFrames, int framesPerSecond)
    : PictureFile(std::move(file)), cells(std::move(cellFrames)), fps(framesPerSecond) {
    std::string ignored;
    // A constructor cannot report a fault, so the layout is left unset here, and check finds the
    // same fault again with its message before open uses any size.
    if (cells.empty() || !fits(cells.size(), ignored)) return;
    const int count = int(cells.size());
    columns = std::min(count, sheetColumns);
    // Rounds up, so that a last row only partly filled still counts: 10 cells in 4 columns give
    // (10 + 3) / 4 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    width = columns * thumbWidth + (columns + 1) * margin;
    height = rows * (thumbHeight + labelHeight) + (rows + 1) * margin;
}

bool ContactSheet::fits(size_t count, std::string& error) {
    const auto tooMany = [&](const std::string& what) {
        error = "the contact sheet would have " + std::to_string(count) + " cells" + what + ", more than it holds (" +
                std::to_string(maxCells) + " cells, " + std::to_string(maxBytes >> 20) +
                " MiB): give a larger --every or a shorter range";
        return false;
    };
    // No cells pass here; check refuses an empty sheet itself, before asking.
    if (count == 0) return true;
    if (count > maxCells) return tooMany("");
    // Each step checked, so that no size wraps whatever the bounds above.
    const size_t columnCount = std::min(count, size_t(sheetColumns)), rows = (count + columnCount - 1) / columnCount;
    // One margin goes with each column and row and one more closes the sheet, the same size as the
    // constructor reaches. The last product is the three bytes of each pixel.
    size_t w = 0, h = 0, bytes = 0;
    const bool wraps = __builtin_mul_overflow(columnCount, size_t(thumbWidth) + size_t(margin), &w) ||
                       __builtin_add_overflow(w, size_t(margin), &w) ||
                       __builtin_mul_overflow(rows, size_t(thumbHeight) + size_t(labelHeight) + size_t(margin), &h) ||
                       __builtin_add_overflow(h, size_t(margin), &h) || __builtin_mul_overflow(w, h, &bytes) ||
                       __builtin_mul_overflow(bytes, size_t(3), &bytes);
    if (wraps || bytes > maxBytes) return tooMany(" (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return true;
}

std::string ContactSheet::timeLabel(int64_t frame, int framesPerSecond) {
    // Whole hundredths, rounded down: frame 50 at 60 frames a second is 5000 / 60 = 83, or 0.83
    // seconds.
    return clockText(frame * 100 / framesPerSecond, ClockForm::hundredths);
}

// Cells fill row by row: with 4 columns, cell 5 is in column 1 of row 1. columns must not be 0,
// which holds once check has passed.
void ContactSheet::cellOrigin(size_t cell, int& x, int& y) const {
    const int column = int(cell) % columns, row = int(cell) / columns;
    x = margin + column * (thumbWidth + margin);
    y = margin + row * (thumbHeight + labelHeight + margin);
}

void ContactSheet::drawLabel(size_t cell) {
    int x0 = 0, y0 = 0;
    cellOrigin(cell, x0, y0);
    const std::string text = timeLabel(cells[cell], fps);
    // The blank after the last character is left out, so that the text is centred by its ink: 8
    // characters are 8 * 12 - 2 = 94 pixels wide.
    const int textWidth = int(text.size()) * glyphAdvance - glyphScale;
    int x = x0 + (thumbWidth - textWidth) / 2;
    const int y = y0 + thumbHeight + (labelHeight - 7 * glyphScale) / 2;
    for (char c : text) {
        if (const Glyph* glyph = findGlyph(c))
            for (int gy = 0; gy < 7 * glyphScale; ++gy)
                for (int gx = 0; gx < 5 * glyphScale; ++gx)
                    if (glyph->rows[gy / glyphScale][gx / glyphScale] == '#') {
                        // Dividing gx and gy by the scale makes each dot of the glyph a 2 x 2
                        // block; the index is in bytes, three to a pixel.
                        unsigned char* p = &rgb[(size_t(y + gy) * size_t(width) + size_t(x + gx)) * 3];
                        p[0] = p[1] = p[2] = labelGrey;
                    }
        x += glyphAdvance;
    }
}

bool ContactSheet::check(std::string& error) const {
    if (cells.empty()) {
        error = "the contact sheet \"" + path + "\" would have no cell";
        return false;
    }
    return fits(cells.size(), error) && PictureFile::check(error);
}

bool ContactSheet::open(std::string& error) {
    if (!check(error)) return false;
    // Held until the end: whether the sheet can be written is known before
    // rendering, and the file has no name meanwhile.
    if (!openFile(error)) return false;
    try {
        rgb.assign(size_t(width) * size_t(height) * 3, sheetGrey);
    } catch (const std::bad_alloc&) {
        // The file is already open by now, so it has to be discarded before failing.
        error = "no memory for the contact sheet \"" + path + "\" (" + std::to_string(width) + "x" +
                std::to_string(height) + ")";
        out.discard();
        return false;
    }
    for (size_t cell = 0; cell < cells.size(); ++cell) drawLabel(cell);
    return true;
}

bool ContactSheet::write(int64_t frame, const Picture& picture, std::string&) {
    // The binary search needs cells in ascending order and without repeats, as it finds only the
    // first of equal frames. A frame that has no cell is no fault.
    const auto at = std::lower_bound(cells.begin(), cells.end(), frame);
    if (at == cells.end() || *at != frame) return true;
    int x0 = 0, y0 = 0;
    cellOrigin(size_t(at - cells.begin()), x0, y0);
    const size_t row = size_t(PieceRenderer::width) * 3;
    for (int ty = 0; ty < thumbHeight; ++ty)
        for (int tx = 0; tx < thumbWidth; ++tx)
            for (int c = 0; c < 3; ++c) {
                // Each thumbnail pixel is the mean of a 4 x 4 block, channel by channel. Adding 8
                // rounds to nearest: a sum of 40 gives 48 / 16 = 3. Sixteen samples of 255 sum to
                // 4080 and give 255, so the result fits a byte.
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += picture[size_t(ty * 4 + dy) * row + size_t(tx * 4 + dx) * 3 + c];
                rgb[(size_t(y0 + ty) * size_t(width) + size_t(x0 + tx)) * 3 + c] = (unsigned char)((sum + 8) / 16);
            }
    ++filled;
    return true;
}

bool ContactSheet::finish(int64_t, std::string& error) {
    // The picture goes to the aside file, and an error is reworded to show the path the user gave.
    if (!ofSavePngFile(out.asidePath(), width, height, 3, rgb.data(), error)) {
        error = shownUnder(error, out.asidePath(), path);
        return false;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. No frame can
    // be written after this.
    std::vector<unsigned char>().swap(rgb);
    return true;
}

std::string ContactSheet::describe(int64_t) const {
    return where() + " (" + std::to_string(filled) + " of " + std::to_string(cells.size()) + " cells, " +
           std::to_string(width) + "x" + std::to_string(height) + ")";
}
