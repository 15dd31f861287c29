// frameOutputs: where captured pictures go. Each output is opened before
// the first picture (every fault of its place is found then, before any
// rendering), written one picture at a time in frame order, made whole
// aside, and only then put in place; a failed one is discarded, leaving
// nothing that looks finished and the file that was there as it was.
//
//   VideoFile video("piece.mp4", 60, firstFrame, musicPath);
//   std::string error;
//   if (!video.open(error)) fail(error);       // no ffmpeg, an unwritable place, a folder there
//   for (...) if (!video.write(frame, picture, error)) { video.discard(); fail(error); }
//   if (!video.finish(written, error)) fail(error);   // whole and checked, still aside
//   if (!video.place(interrupted, error)) fail(error);
//
// Every output of a capture is finished before any is placed, so that one
// that fails replaces nothing. An interrupted capture places what it
// rendered beside the output under a name of its own ("piece.partial.mp4",
// "sheet.partial.png", "frames.partial/"; -2, -3, ... when that is taken),
// leaving what is at the output's name as it was.
//
// A picture is PieceRenderer::width x height RGB bytes, top row first.
// Files are written aside as every tool's output (OutputFile,
// outputFile.h): a video and a sheet as files with no name until they are
// placed, PNG files in a folder of the run's own inside the output folder
// (OutputFolder).
//
// Each output has a file of its own: VideoFile in videoFile.cpp, PngFolder
// in pngFolder.cpp, StillPicture in stillPicture.cpp, ContactSheet in
// contactSheet.cpp; what they share is in frameOutputs.cpp. ffprobe's count of a video's
// packets is toolProbe.h's, which the farm counts its chunks by too.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "captureOptions.h"
#include "childProcess.h"
#include "encodingChoice.h"
#include "frameRange.h"
#include "pieceRenderer.h"
#include "toolFiles.h"

class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual bool open(std::string& error) = 0;
    // Whether open would succeed, as it would fail otherwise, making,
    // starting and writing nothing: a dry run's check of the output.
    virtual bool check(std::string& error) const = 0;
    virtual bool write(int64_t frame, const Picture& picture, std::string& error) = 0;
    // Makes the output whole and checks it, still aside: nothing is
    // replaced. written: how many pictures went in.
    virtual bool finish(int64_t written, std::string& error) = 0;
    // Puts the finished output in place: under its name, or, partial (an
    // interrupted capture), beside it under a name of its own. When it
    // cannot take its name, what was rendered is still kept under a name of
    // its own where it can be, and error says where.
    virtual bool place(bool partial, std::string& error) = 0;
    // Whether place(partial) finds its place as open did (its folder still
    // there, no folder at its name), asked of every output before any is
    // placed.
    virtual bool canPlace(bool partial, std::string& error) const = 0;
    virtual void discard() = 0;
    // What the output holds, for the closing line: where it is (once
    // placed) and its contents.
    virtual std::string describe(int64_t written) const = 0;
    // Once placed partial: the output's own name, quoted, when something was
    // there and is left as it was; empty otherwise.
    virtual std::string leftAsItWas() const = 0;

    // Whether the output writes the picture in float (PieceRenderer's
    // alsoInFloat): it is then given each frame's float picture, on the
    // render's thread, before write() gets the same frame.
    virtual bool wantsFloat() const { return false; }
    virtual void takeFloat(int64_t, ofFloatImage&) {}

    // finish, then place under its name.
    bool close(int64_t written, std::string& error) {
        return finish(written, error) && canPlace(false, error) && place(false, error);
    }
};

// A video through ffmpeg, encoded as the choice says (encodingChoice.h:
// H.264 in yuv420p in MP4 by default), raw pictures on its input; then the music
// cut to the frames written (from the start of the first to the end of the
// last), muxed in as AAC, so that picture and sound stay in step. Without a
// music file the video has no sound. The music is copied into the process
// when the video is opened, so that the mux does not depend on the file
// staying there; ffmpeg is given every file as "file:/proc/PID/fd/N", never
// by a name it could take for an option or a protocol. Before it is placed,
// ffprobe counts its packets: the video must hold exactly the frames
// written (and the sound, when there is music).
class VideoFile : public FrameOutput {
public:
    VideoFile(std::string path, int fps, int64_t firstFrame, std::string musicPath, EncodingChoice encoding = {});
    ~VideoFile() override;
    bool open(std::string& error) override;
    bool check(std::string& error) const override;
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool finish(int64_t written, std::string& error) override;
    bool place(bool partial, std::string& error) override;
    bool canPlace(bool partial, std::string& error) const override;
    void discard() override;
    std::string describe(int64_t written) const override;
    std::string leftAsItWas() const override;

private:
    std::string shown(std::string message) const;

    std::string path, music;
    EncodingChoice encoding;
    OutputFile whole;    // the muxed video, with no name until it is placed
    OutputFile stream;   // what the encoder writes, never placed
    std::string musicAt; // the copy of the music, for ffmpeg
    int musicCopy = -1;
    int fps;
    int64_t firstFrame;
    ChildProcess encoder;
    bool opened = false;
    bool hadFile = false, placedPartial = false;
    std::string placedAt;
};

// The float pictures handed over on the render's thread, kept until the
// writer's thread writes their frames.
class FloatPictures {
public:
    void put(int64_t frame, ofFloatImage& picture);
    // The picture of frame, once put; false when there is none.
    bool take(int64_t frame, ofFloatImage& picture);

private:
    std::mutex lock;
    std::deque<std::pair<int64_t, ofFloatImage>> held;
};

// Frame's picture as a file of the format into the aside file, which
// messages call shownName: the 8-bit picture, or for 16-bit PNG and EXR
// its float picture, taken from inFloat.
bool writeFramePicture(int64_t frame, FrameFormat format, const Picture& picture, FloatPictures& inFloat,
                       const std::string& aside, const std::string& shownName, std::string& error);

// One picture per frame in a folder, named by its frame number, six digits
// at least: 000123.png (000123.exr for EXR). The files are written into a folder of the run's
// own inside it (".capture-XXXXXX", made exclusively) and moved in when the
// capture is whole; an interrupted capture's folder becomes
// "FOLDER.partial/" beside it.
//
// In place (capture --resume), each file is put straight into the folder
// under its name once it is whole, and stays there however the run ends: a
// frame has its name whole or not at all, and what is there is the work
// that the next run keeps. Once it has its name, the SHA-256 of the file's
// bytes goes to the end of the manifest (recordDigestsIn), a line
// "frame 000123.png HEX": a frame without its line is not known to be this
// render's. Whatever else is at a frame's name (a link, a pipe, a device)
// is replaced by the frame, never opened.
class PngFolder : public FrameOutput {
public:
    // The manifest of a folder rendered in place (renderManifest.h).
    static constexpr const char* manifestName = frameManifestName;

    // frames: those it will be given, whose names are checked at open.
    explicit PngFolder(std::string folder, FrameSpan frames = {}, bool inPlace = false,
                       FrameFormat format = FrameFormat::png);
    ~PngFolder() override;
    bool open(std::string& error) override;
    bool check(std::string& error) const override;
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool finish(int64_t written, std::string& error) override;
    bool place(bool partial, std::string& error) override;
    bool canPlace(bool partial, std::string& error) const override;
    void discard() override;
    std::string describe(int64_t written) const override;
    std::string leftAsItWas() const override { return ""; }
    bool wantsFloat() const override { return format != FrameFormat::png; }
    void takeFloat(int64_t frame, ofFloatImage& picture) override { inFloat.put(frame, picture); }

    static std::string fileName(int64_t frame, FrameFormat format = FrameFormat::png);
    // A manifest's line for a finished frame: "frame NAME HEX\n".
    static std::string digestLine(const std::string& name, const std::string& digest);
    static constexpr const char* digestTag = "frame ";
    // In place: the descriptor of the manifest, which each frame's line is
    // appended to once the frame has its name (not owned).
    void recordDigestsIn(int manifestFd) { digestLog = manifestFd; }
    // Whether the file is a whole frame as write() leaves it: a PNG of
    // PieceRenderer's size whose chunks follow each other to IEND at the
    // file's very end. Reads its chunks' headers only, not the pixels.
    static bool isWholeFrame(const std::string& path);

private:
    std::string nameOf(int64_t frame) const { return fileName(frame, format); }
    // No folder at a frame's name, which could not be replaced at the end.
    bool checkNames(std::string& error) const;
    bool appendDigest(const std::string& line, std::string& error);

    std::string folder; // with its "/"
    OutputFolder files; // the run's own folder inside it, or the folder itself in place
    std::string placedAt;
    bool inPlace = false;
    FrameSpan expected;
    FrameFormat format;
    FloatPictures inFloat;
    std::vector<int64_t> frames;
    int digestLog = -1;
};

// An output of one picture file, held from open with no name until it is
// placed: a still and a contact sheet.
class PictureFile : public FrameOutput {
public:
    explicit PictureFile(std::string path) : path(std::move(path)) {}
    bool check(std::string& error) const override { return OutputFile::checkOpen(path, error); }
    bool place(bool partial, std::string& error) override;
    bool canPlace(bool partial, std::string& error) const override;
    void discard() override;
    std::string leftAsItWas() const override;

protected:
    // The file opened aside, where it goes checked.
    bool openFile(std::string& error);
    // Where it is, quoted: its name, or the one it was placed under.
    std::string where() const;

    std::string path;
    OutputFile out;
    bool hadFile = false, placedPartial = false;
    std::string placedAt;
};

// One frame as a picture file: the same file that a PngFolder of the same
// format holds for the frame.
class StillPicture : public PictureFile {
public:
    StillPicture(std::string path, int64_t frame, FrameFormat format);
    bool open(std::string& error) override { return openFile(error); }
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool finish(int64_t written, std::string& error) override;
    std::string describe(int64_t written) const override;
    bool wantsFloat() const override { return format != FrameFormat::png; }
    void takeFloat(int64_t frame, ofFloatImage& picture) override { inFloat.put(frame, picture); }

private:
    int64_t frame;
    FrameFormat format;
    FloatPictures inFloat;
    bool written = false;
};

// One picture of thumbnails: the given frames, in rows of at most
// sheetColumns, each a quarter of the picture's size (the mean of 4 x 4
// pixels) with its time as minutes, seconds and hundredths under it. At
// most maxCells cells (200 rows: 1648 x 42408 pixels, 210 MB while it is
// made); more are refused by fits(), before anything is allocated.
class ContactSheet : public PictureFile {
public:
    static constexpr int thumbWidth = PieceRenderer::width / 4;
    static constexpr int thumbHeight = PieceRenderer::height / 4;
    static constexpr int margin = 8;
    static constexpr int labelHeight = 24;
    static constexpr int sheetColumns = 5;
    static constexpr size_t maxCells = 1000;
    static constexpr size_t maxBytes = size_t(256) << 20;

    ContactSheet(std::string path, std::vector<int64_t> cellFrames, int fps);
    bool open(std::string& error) override;
    bool check(std::string& error) const override;
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool finish(int64_t written, std::string& error) override;
    std::string describe(int64_t written) const override;

    // Whether a sheet of that many cells is within the bounds (at least
    // one, at most maxCells, its picture at most maxBytes); error says why
    // not.
    static bool fits(size_t cells, std::string& error);
    int sheetWidth() const { return width; }
    int sheetHeight() const { return height; }
    // "1:05.50": the time of frame at fps, hundredths rounded down.
    static std::string timeLabel(int64_t frame, int fps);

private:
    void cellOrigin(size_t cell, int& x, int& y) const;
    void drawLabel(size_t cell);

    std::vector<int64_t> cells;
    int fps;
    int columns = 0, width = 0, height = 0;
    std::vector<unsigned char> rgb;
    size_t filled = 0;
};

// The finished aside file into place: under its name, or partial beside it
// under a name of its own. When it cannot take its name it is kept beside
// it all the same, and the error says where.
bool placeAside(OutputFile& out, const std::string& path, bool partial, std::string& placedAt, bool& placedPartial,
                std::string& error);

// Whether path names a folder for --out: it ends in "/" or is one.
bool isFolderName(const std::string& path);

// A message about an aside file, about the file the user asked for.
std::string shownUnder(const std::string& message, const std::string& aside, const std::string& name);
// "1 frame", "2 frames".
std::string frameCount(int64_t n);
