// frameOutputs: where captured pictures go. Each output is opened before
// the first picture, written one picture at a time in frame order, and
// closed once; a failed one is discarded, leaving nothing that looks
// finished.
//
//   VideoFile video("piece.mp4", 60, firstFrame, musicPath);
//   std::string error;
//   if (!video.open(error)) fail(error);       // no ffmpeg, an unwritable place
//   for (...) if (!video.write(frame, picture, error)) { video.discard(); fail(error); }
//   if (!video.close(written, error)) fail(error);   // the finished file, under its name
//
// A picture is PieceRenderer::width x height RGB bytes, top row first. Every
// file is written aside and renamed into place when it is whole, as every
// tool's output (ToolOutput, toolFiles.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "childProcess.h"
#include "frameRange.h"
#include "pieceRenderer.h"
#include "toolFiles.h"

class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual bool open(std::string& error) = 0;
    virtual bool write(int64_t frame, const Picture& picture, std::string& error) = 0;
    // written: how many pictures went in. An interrupted capture closes
    // its outputs too, so that what was rendered is kept.
    virtual bool close(int64_t written, std::string& error) = 0;
    virtual void discard() = 0;
    // What the output holds, for the closing line: its name and contents.
    virtual std::string describe(int64_t written) const = 0;
};

// H.264 in yuv420p through ffmpeg, raw pictures on its input; then the music
// cut to the frames written (from the start of the first to the end of the
// last), muxed in as AAC, so that picture and sound stay in step. Without a
// music file the video has no sound.
class VideoFile : public FrameOutput {
public:
    VideoFile(std::string path, int fps, int64_t firstFrame, std::string musicPath);
    ~VideoFile() override;
    bool open(std::string& error) override;
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool close(int64_t written, std::string& error) override;
    void discard() override;
    std::string describe(int64_t written) const override;

private:
    std::string path, videoPart, music;
    std::optional<ToolOutput> whole; // the muxed video, aside until it is complete
    int fps;
    int64_t firstFrame;
    ChildProcess encoder;
    bool opened = false;
};

// One PNG per picture in a folder, named by its frame number, six digits
// at least: 000123.png.
class PngFolder : public FrameOutput {
public:
    explicit PngFolder(std::string folder);
    bool open(std::string& error) override;
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool close(int64_t written, std::string& error) override;
    void discard() override;
    std::string describe(int64_t written) const override;

    static std::string fileName(int64_t frame);

private:
    std::string folder;
    int64_t firstWritten = -1, lastWritten = -1;
};

// One picture of thumbnails: the given frames, in rows of at most
// sheetColumns, each a quarter of the picture's size (the mean of 4 x 4
// pixels) with its time as minutes, seconds and hundredths under it.
class ContactSheet : public FrameOutput {
public:
    static constexpr int thumbWidth = PieceRenderer::width / 4;
    static constexpr int thumbHeight = PieceRenderer::height / 4;
    static constexpr int margin = 8;
    static constexpr int labelHeight = 24;
    static constexpr int sheetColumns = 5;

    ContactSheet(std::string path, std::vector<int64_t> cellFrames, int fps);
    bool open(std::string& error) override;
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool close(int64_t written, std::string& error) override;
    void discard() override;
    std::string describe(int64_t written) const override;

    int sheetWidth() const { return width; }
    int sheetHeight() const { return height; }
    // "1:05.50": the time of frame at fps, hundredths rounded down.
    static std::string timeLabel(int64_t frame, int fps);

private:
    void cellOrigin(size_t cell, int& x, int& y) const;
    void drawLabel(size_t cell);

    std::string path;
    std::vector<int64_t> cells;
    int fps;
    int columns = 0, width = 0, height = 0;
    std::vector<unsigned char> rgb;
    size_t filled = 0;
};

// Whether path names a folder for --out: it ends in "/" or is one.
bool isFolderName(const std::string& path);
