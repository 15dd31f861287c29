/*
 * Picks one frame out of those a render hands over and writes it to the aside file; finish then
 * fails if that frame never came.
 */
#include "frameOutputs.h"

#include "toolFiles.h"

// ---- a still --------------------------------------------------------------------

StillPicture::StillPicture(std::string file, int64_t stillFrame, FrameFormat frameFormat)
    : PictureFile(std::move(file)), frame(stillFrame), format(frameFormat) {}

bool StillPicture::write(int64_t given, const Picture& picture, std::string& error) {
    // Any other frame counts as success, so the render goes on.
    if (given != frame) return true;
    if (!writeFramePicture(frame, format, picture, inFloat, out.asidePath(), path, error)) return false;
    // Reached only when the picture was written, so finish still fails after a failed write.
    written = true;
    return true;
}

bool StillPicture::finish(int64_t, std::string& error) {
    if (written) return true;
    error = cannotWrite(path, "frame " + std::to_string(frame) + " was not rendered");
    return false;
}

std::string StillPicture::describe(int64_t) const { return where() + " (frame " + std::to_string(frame) + ")"; }
