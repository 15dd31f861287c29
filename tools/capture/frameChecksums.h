// frameChecksums: a line for each frame rendered, its number and the
// SHA-256 of its pixels as read back, so that two machines can be shown to
// render the same frames bit for bit without comparing the pictures.
//
//   FrameChecksums sums("sums.txt");
//   if (!sums.open(error)) fail(error);
//   sums.write(120, picture, error);      // "120 9f86d081...\n", on disk at once
//   sums.close(written, error);
//
// The digest is of the 1280 x 720 RGB bytes, 8 bits each, top row first:
// what a PNG frame of capture decodes to, so that sha256sum of
// `ffmpeg -i 000120.png -f rawvideo -pix_fmt rgb24 -` gives the same digest.
// Each line goes to the file as its frame is written, so an interrupted
// capture keeps the lines of every frame it rendered, placed beside the
// output as every output's partial (sums.partial.txt).
#pragma once

#include <string>

#include "frameOutputs.h"

class FrameChecksums : public FrameOutput {
public:
    explicit FrameChecksums(std::string path);
    ~FrameChecksums() override;
    bool open(std::string& error) override;
    bool check(std::string& error) const override { return OutputFile::checkOpen(path, error); }
    bool write(int64_t frame, const Picture& picture, std::string& error) override;
    bool finish(int64_t written, std::string& error) override;
    bool place(bool partial, std::string& error) override;
    bool canPlace(bool partial, std::string& error) const override;
    void discard() override;
    std::string describe(int64_t written) const override;
    std::string leftAsItWas() const override;

    // The line for frame with picture's pixels, its "\n" included.
    static std::string line(int64_t frame, const Picture& picture);

private:
    void closeFile();

    std::string path;
    OutputFile out; // the lines so far, with no name until placed
    int fd = -1;    // where they are appended
    bool hadFile = false, placedPartial = false;
    std::string placedAt;
};
