#include "frameOutputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ofImageFile.h"
#include "toolFiles.h"

namespace fs = std::filesystem;

namespace {
// Makes (and removes) a file in the folder, to learn before rendering
// whether PNG files can be written there at all.
bool probeFolder(const std::string& folder, std::string& error) {
    const std::string probe = folder + ".capture.part";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = cannotWrite(folder, std::strerror(errno));
        return false;
    }
    ::close(fd);
    std::remove(probe.c_str());
    return true;
}

// A message about the aside file, about the file the user asked for.
std::string shownUnder(std::string message, const std::string& aside, const std::string& name) {
    const size_t at = message.find(aside);
    if (at != std::string::npos) message.replace(at, aside.size(), name);
    return message;
}

// A PNG file written aside and renamed into place when whole.
bool savePng(const std::string& path, int width, int height, const unsigned char* rgb, std::string& error) {
    ToolOutput out;
    if (!out.open(path, error)) return false;
    if (!ofSavePngFile(out.asidePath(), width, height, 3, rgb, error)) {
        error = shownUnder(error, out.asidePath(), path);
        return false;
    }
    return out.commit(error);
}

std::string frameCount(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

// ffmpeg's choices: quick enough to keep up with the renderer on the same
// machine, and near-transparent.
const char* const x264Preset = "veryfast";
const char* const x264Quality = "18";
} // namespace

bool isFolderName(const std::string& path) {
    std::error_code ignored;
    return (!path.empty() && path.back() == '/') || fs::is_directory(path, ignored);
}

// ---- the video --------------------------------------------------------------

VideoFile::VideoFile(std::string file, int framesPerSecond, int64_t first, std::string musicPath)
    : path(std::move(file)), videoPart(path + ".video.part"), music(std::move(musicPath)), fps(framesPerSecond),
      firstFrame(first) {}

VideoFile::~VideoFile() {
    // This class's own, the one a destructor can call.
    if (opened) VideoFile::discard();
}

bool VideoFile::open(std::string& error) {
    whole.emplace();
    if (!whole->open(path, error)) {
        whole.reset();
        return false;
    }
    const std::string size = std::to_string(PieceRenderer::width) + "x" + std::to_string(PieceRenderer::height);
    const std::vector<std::string> args = {
        "ffmpeg",   "-nostdin",  "-hide_banner", "-loglevel",   "error",   "-y",         "-f",
        "rawvideo", "-pix_fmt",  "rgb24",        "-video_size", size,      "-framerate", std::to_string(fps),
        "-i",       "pipe:0",    "-an",          "-c:v",        "libx264", "-preset",    x264Preset,
        "-crf",     x264Quality, "-pix_fmt",     "yuv420p",     "-f",      "mp4",        videoPart};
    // The encoder keeps up easily on the renderer's leftovers; at the same
    // priority its threads would preempt the renderer's, which wait for
    // each other at every pass.
    if (!encoder.start(args, true, error, true)) {
        whole.reset();
        if (error.find("No such file") != std::string::npos) error += " (it comes with Debian's package ffmpeg)";
        return false;
    }
    opened = true;
    return true;
}

bool VideoFile::write(int64_t, const Picture& picture, std::string& error) {
    if (encoder.write(picture.data(), picture.size(), error)) return true;
    // It stopped reading because it failed: its own account says why.
    std::string ended;
    if (!encoder.finish(ended)) error = ended;
    return false;
}

bool VideoFile::close(int64_t written, std::string& error) {
    if (!encoder.finish(error)) {
        discard();
        return false;
    }
    // The sound of exactly the frames written: from the start of the first
    // to the end of the last.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", videoPart};
    const bool withMusic = !music.empty() && written > 0;
    if (withMusic) {
        const Seconds start = frameStart(firstFrame, fps);
        const Seconds length{frameStart(firstFrame + written, fps).microseconds - start.microseconds};
        // Cut from the music decoded from its start: a seek into an MP3 decodes
        // the first frames there without what they borrow from the frames
        // before, and the sound would begin with some 30 ms of silence.
        const std::string cut = "atrim=start=" + formatSeconds(start) + ":duration=" + formatSeconds(length);
        args.insert(args.end(), {"-i", music, "-map", "0:v:0", "-map", "1:a:0", "-af", cut + ",asetpts=PTS-STARTPTS",
                                 "-c:a", "aac", "-b:a", "192k"});
    }
    args.insert(args.end(), {"-c:v", "copy", "-movflags", "+faststart", "-f", "mp4", whole->asidePath()});
    if (!runProgram(args, error) || !whole->commit(error)) {
        discard();
        return false;
    }
    std::remove(videoPart.c_str());
    whole.reset();
    opened = false;
    return true;
}

void VideoFile::discard() {
    std::string ignored;
    encoder.finish(ignored);
    std::remove(videoPart.c_str());
    whole.reset();
    opened = false;
}

std::string VideoFile::describe(int64_t written) const {
    return "\"" + path + "\" (" + frameCount(written) + (music.empty() ? ", no music" : ", with the music") + ")";
}

// ---- the folder of PNG files ---------------------------------------------------

PngFolder::PngFolder(std::string path) : folder(std::move(path)) {
    if (folder.empty() || folder.back() != '/') folder += '/';
}

std::string PngFolder::fileName(int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(frame));
    return name;
}

bool PngFolder::open(std::string& error) {
    std::error_code fault;
    fs::create_directories(folder, fault);
    if (fault) {
        error = cannotWrite(folder, fault.message());
        return false;
    }
    return probeFolder(folder, error);
}

bool PngFolder::write(int64_t frame, const Picture& picture, std::string& error) {
    if (!savePng(folder + fileName(frame), PieceRenderer::width, PieceRenderer::height, picture.data(), error))
        return false;
    if (firstWritten < 0) firstWritten = frame;
    lastWritten = frame;
    return true;
}

bool PngFolder::close(int64_t, std::string&) { return true; }
void PngFolder::discard() {}

std::string PngFolder::describe(int64_t written) const {
    if (written == 0) return "\"" + folder + "\" (no frame)";
    return "\"" + folder + "\" (" + frameCount(written) + ", " + fileName(firstWritten) + " to " +
           fileName(lastWritten) + ")";
}

// ---- the contact sheet --------------------------------------------------------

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
constexpr int glyphAdvance = 6 * glyphScale;
constexpr unsigned char sheetGrey = 24;
constexpr unsigned char labelGrey = 230;

const Glyph* findGlyph(char c) {
    for (const Glyph& g : glyphs)
        if (g.c == c) return &g;
    return nullptr;
}
} // namespace

ContactSheet::ContactSheet(std::string file, std::vector<int64_t> cellFrames, int framesPerSecond)
    : path(std::move(file)), cells(std::move(cellFrames)), fps(framesPerSecond) {
    const int count = int(cells.size());
    columns = std::clamp(count, 1, sheetColumns);
    const int rows = std::max(1, (count + columns - 1) / columns);
    width = columns * thumbWidth + (columns + 1) * margin;
    height = rows * (thumbHeight + labelHeight) + (rows + 1) * margin;
    rgb.assign(size_t(width) * size_t(height) * 3, sheetGrey);
    for (size_t cell = 0; cell < cells.size(); ++cell) drawLabel(cell);
}

std::string ContactSheet::timeLabel(int64_t frame, int framesPerSecond) {
    const int64_t hundredths = frame * 100 / framesPerSecond;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                  static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
    return text;
}

void ContactSheet::cellOrigin(size_t cell, int& x, int& y) const {
    const int column = int(cell) % columns, row = int(cell) / columns;
    x = margin + column * (thumbWidth + margin);
    y = margin + row * (thumbHeight + labelHeight + margin);
}

void ContactSheet::drawLabel(size_t cell) {
    int x0 = 0, y0 = 0;
    cellOrigin(cell, x0, y0);
    const std::string text = timeLabel(cells[cell], fps);
    const int textWidth = int(text.size()) * glyphAdvance - glyphScale;
    int x = x0 + (thumbWidth - textWidth) / 2;
    const int y = y0 + thumbHeight + (labelHeight - 7 * glyphScale) / 2;
    for (char c : text) {
        if (const Glyph* glyph = findGlyph(c))
            for (int gy = 0; gy < 7 * glyphScale; ++gy)
                for (int gx = 0; gx < 5 * glyphScale; ++gx)
                    if (glyph->rows[gy / glyphScale][gx / glyphScale] == '#') {
                        unsigned char* p = &rgb[(size_t(y + gy) * size_t(width) + size_t(x + gx)) * 3];
                        p[0] = p[1] = p[2] = labelGrey;
                    }
        x += glyphAdvance;
    }
}

bool ContactSheet::open(std::string& error) {
    if (cells.empty()) {
        error = "the contact sheet \"" + path + "\" would have no cell";
        return false;
    }
    // Opened and dropped: whether the sheet can be written is known before
    // rendering, and nothing stays beside it meanwhile.
    ToolOutput probe;
    return probe.open(path, error);
}

bool ContactSheet::write(int64_t frame, const Picture& picture, std::string&) {
    const auto at = std::lower_bound(cells.begin(), cells.end(), frame);
    if (at == cells.end() || *at != frame) return true;
    int x0 = 0, y0 = 0;
    cellOrigin(size_t(at - cells.begin()), x0, y0);
    const size_t row = size_t(PieceRenderer::width) * 3;
    for (int ty = 0; ty < thumbHeight; ++ty)
        for (int tx = 0; tx < thumbWidth; ++tx)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += picture[size_t(ty * 4 + dy) * row + size_t(tx * 4 + dx) * 3 + c];
                rgb[(size_t(y0 + ty) * size_t(width) + size_t(x0 + tx)) * 3 + c] = (unsigned char)((sum + 8) / 16);
            }
    ++filled;
    return true;
}

bool ContactSheet::close(int64_t, std::string& error) { return savePng(path, width, height, rgb.data(), error); }

void ContactSheet::discard() {}

std::string ContactSheet::describe(int64_t) const {
    return "\"" + path + "\" (" + std::to_string(filled) + " of " + std::to_string(cells.size()) + " cells, " +
           std::to_string(width) + "x" + std::to_string(height) + ")";
}
