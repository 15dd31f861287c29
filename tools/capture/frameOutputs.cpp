/*
 * Places finished aside files and writes single frames, for the outputs that share these steps.
 * Float pictures are queued by put() and claimed by take() when writeFramePicture() writes the
 * same frame; one mutex guards that queue, as the two run on different threads. A PictureFile
 * holds its file aside from openFile() to place(), which sets placedAt and placedPartial for
 * where() and leftAsItWas() to read.
 */
#include "frameOutputs.h"

#include <filesystem>
#include <system_error>

#include "ofImageFile.h"
#include "pieceText.h"
#include "toolFiles.h"

namespace fs = std::filesystem;

std::string shownUnder(const std::string& message, const std::string& aside, const std::string& name) {
    // The "file:" form is replaced first: were the bare path replaced first, the prefix would stay
    // in front of the user's name.
    return replacedPath(replacedPath(message, "file:" + aside, name), aside, name);
}

std::string frameCount(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

// The finished aside file into place: under its name, or partial beside it
// under a name of its own. When it cannot take its name it is kept beside
// it all the same, and the error says where.
bool placeAside(OutputFile& out, const std::string& path, bool partial, std::string& placedAt, bool& placedPartial,
                std::string& error) {
    if (partial) {
        if (!out.commitBeside(".partial", placedAt, error)) return false;
        placedPartial = true;
        return true;
    }
    if (out.commit(error)) {
        placedAt = path;
        return true;
    }
    // The second attempt reports into ignored, so that error keeps the reason the name itself
    // could not be taken. The result is false even when the file is kept.
    std::string ignored;
    if (out.commitBeside(".partial", placedAt, ignored)) {
        placedPartial = true;
        error += "; what was rendered is kept in \"" + placedAt + "\"";
    }
    return false;
}

bool isFolderName(const std::string& path) {
    std::error_code ignored;
    return (!path.empty() && path.back() == '/') || fs::is_directory(path, ignored);
}

// ---- pictures in float ---------------------------------------------------------

void FloatPictures::put(int64_t frame, ofFloatImage& picture) {
    const std::lock_guard<std::mutex> guard(lock);
    held.emplace_back(frame, std::move(picture));
}

// Frames must be asked for in rising order: with 7, 8 and 9 held, take(8) drops 7 and leaves 9,
// and a later take(7) finds nothing.
bool FloatPictures::take(int64_t frame, ofFloatImage& picture) {
    const std::lock_guard<std::mutex> guard(lock);
    // Frames come in order; one left behind by a failed write goes.
    while (!held.empty() && held.front().first < frame) held.pop_front();
    if (held.empty() || held.front().first != frame) return false;
    picture = std::move(held.front().second);
    held.pop_front();
    return true;
}

bool writeFramePicture(int64_t frame, FrameFormat format, const Picture& picture, FloatPictures& inFloat,
                       const std::string& aside, const std::string& shownName, std::string& error) {
    bool saved = false;
    ofFloatImage picked;
    // For 8-bit PNG the test stops at the format, so inFloat is not touched.
    if (format != FrameFormat::png && !inFloat.take(frame, picked)) {
        error = cannotWrite(shownName, "its picture in float was not read back");
        return false;
    }
    switch (format) {
    case FrameFormat::png16: saved = ofSavePng16File(aside, picked, error); break;
    case FrameFormat::exr: saved = ofSaveImageFile(aside, picked, "frame.exr", error); break;
    case FrameFormat::png:
        saved = ofSavePngFile(aside, PieceRenderer::width, PieceRenderer::height, 3, picture.data(), error);
        break;
    }
    if (!saved) error = shownUnder(error, aside, shownName);
    return saved;
}

// ---- one picture file ------------------------------------------------------------

bool PictureFile::openFile(std::string& error) {
    if (!out.open(path, error)) return false;
    // Noted at open, since leftAsItWas() needs to know after place() whether a file was there.
    hadFile = out.replaces();
    return true;
}

bool PictureFile::place(bool partial, std::string& error) {
    return placeAside(out, path, partial, placedAt, placedPartial, error);
}

// A partial file takes a name of its own, so only the final name needs checking.
bool PictureFile::canPlace(bool partial, std::string& error) const { return partial || out.checkPlace(error); }

void PictureFile::discard() { out.discard(); }

std::string PictureFile::where() const { return "\"" + (placedAt.empty() ? path : placedAt) + "\""; }

std::string PictureFile::leftAsItWas() const { return placedPartial && hadFile ? "\"" + path + "\"" : ""; }
