/*
 * Turns a command line into one offscreen run of a single pass and writes the rendered picture to
 * a file. parseFxrunOptions fills FxrunOptions in two steps, first the values by themselves and
 * then what they ask of the named pass, and fxrunMain goes on only when neither finds a fault. It
 * then opens the output, reads the pictures and gathers the track values, all before a window
 * exists, so faults in files show without any GL work. With the context made, it allocates the
 * pass, uploads the pictures, runs the pass once, reads the result back and commits the file last.
 */
#include "fxrunCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofImageFile.h"
#include "passRegistry.h"
#include "passRun.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolPieceFolder.h"
#include "toolTracks.h"

namespace {
constexpr int largestSide = 16384;
const std::string tool = "fxrun";

// The raw string is closed and reopened around the TOOL_ macros, because a macro name inside a
// literal is not expanded; the neighbouring literals then join into one text.
const char usageText[] = R"(Usage: fxrun PASS [--size WxH] [--time T] [--piece DIR] [--tracks DIR]
             [--no-tracks] [--s1 V ... --s9 V] [--tex0 FILE] [--tex1 FILE]
             [--alpha keep] --out FILE
       fxrun PASS --source
       fxrun --help | --version

Runs one pass of the piece once, the way a frame of the piece runs it with
its uniforms set, on pictures given in files, and writes what it renders.

PASS is one of:
  ofxTuringPattern_A  the pattern field; reads no picture
  ofxTuringPattern_B  the horizontal blur of tex0
  ofxTuringPattern_C  the vertical blur of tex0
  ofxTuringPattern_D  the vertical fade of tex0
  ofxTuringPattern    the colour grading of tex0
  ofxFrontSide        the surface overlay on tex0, with the track values
                      s1 to s9; it declares tex1 but does not read it

Options:
@21 size
@21 time
@21 piece
@21 tracks
@21 no-tracks
@21 s1,s2,s3,s4,s5,s6,s7,s8,s9
@21 tex0
@21 tex1
@21 alpha
@21 out
@21 source
@21 help
@21 version

Pictures are OpenEXR (.exr: RGBA, 32-bit float) or PNG (.png: 8 bits per
channel), by the file name's extension. A file holds the picture as the
piece's window shows it: its first row is the top.

Tracks: ofxFrontSide takes s1 to s9 from the piece's track files at
--time, as the piece takes them: each track at row T x 16, rounded to a
float. It fails when the folder holds none of them, unless --no-tracks
says to render with every track at 0, when one that it needs is missing,
and when one is there but cannot be read whole.

)" TOOL_PIECE_FOLDER_HELP R"(
Alpha: every pass writes an alpha of its own; ofxFrontSide's is 1 where
its ray misses the surface (the pixel is opaque black) and elsewhere
tex0's alpha plus the overlay's. The window draws the last pass over black
with alpha blending, so what is seen is the colour times the alpha. A PNG
shows that by default: each channel clamped to 0..1, the colour times the
alpha, and alpha 1. With --alpha keep it holds the colour and the pass's
alpha instead, each clamped to 0..1. An OpenEXR file always holds the four
floats as rendered.

The piece hands every pass the cursor's position as "mouse", which no pass
reads; fxrun hands it (0, 0) wherever the cursor is.

Environment:
  DISPLAY            the display its OpenGL context is made on; fxrun
                     needs one (--source does not)

)" TOOL_EXIT_CODES_HELP;

// The names are the keys that readValues and checkAgainstPass look up as plain strings, and the
// "@21" lines of usageText repeat them. A renamed option has to change in all of these places;
// nothing at compile time ties them together.
const ToolOption fxrunOptions[] = {
    {.name = "size",
     .value = "WxH",
     .help = "the size of the pass in pixels, each side 1 to 16384\n"
             "(default 1280x720, the piece's)"},
    {.name = "time", .value = "T", .help = "the piece's time in seconds (default 0)"},
    {.name = "tracks",
     .value = "DIR",
     .help = "s1 to s9 from DIR/sync_s1.track ... sync_s9.track\n"
             "instead of the piece's folder"},
    {.name = "s1",
     .value = "V",
     .help = "one track value, over the track files; the overlay\n"
             "uses 0.001 times each (s4 it does not read)",
     .shown = "--s1 V ... --s9 V"},
    {"s2", "V"},
    {"s3", "V"},
    {"s4", "V"},
    {"s5", "V"},
    {"s6", "V"},
    {"s7", "V"},
    {"s8", "V"},
    {"s9", "V"},
    {.name = "tex0", .value = "FILE", .help = "the picture bound as tex0, for the passes that have it"},
    {.name = "tex1",
     .value = "FILE",
     .help = "the picture bound as tex1, for ofxFrontSide only\n"
             "A picture must be WxH; one not given is opaque black."},
    {.name = "alpha", .value = "keep", .help = "a PNG holds the pass's own alpha (see below)"},
    {.name = "out", .value = "FILE", .help = "where to write the rendered picture (.exr or .png)"},
    {.name = "source", .help = "print the pass's fragment program and stop"},
    pieceFolderOption,
    noTracksOption,
};

int usageFault(const std::string& message) { return toolUsageError(tool, message); }

int inputFault(const std::string& message) { return toolInputError(tool, message); }

bool parseSide(std::string_view text, int& side) {
    return parseToolNumber(text, side) && side >= 1 && side <= largestSide;
}

// Splits at the first "x": in "1280x720" it is at index 4, so the sides are "1280" and "720". The
// npos test has to come first, as both substr calls count from x. When only the second side is
// bad, width has already been written, so the caller must not use the size after false.
bool parseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    return x != std::string::npos && parseSide(std::string_view(text).substr(0, x), width) &&
           parseSide(std::string_view(text).substr(x + 1), height);
}

std::string passList() {
    std::string list;
    for (const std::string& name : passNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// The extension is compared in lower case, so "OUT.PNG" counts as PNG. The lambda takes unsigned
// char because std::tolower is undefined for negative values, which a plain char can hold for
// bytes outside ASCII.
bool isPng(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".png";
}

std::string trackName(int i) { return "s" + std::to_string(i + 1); }

// The values of the options, each read as its kind.
std::optional<std::string> readValues(const ToolCommandLine& line, FxrunOptions& options) {
    // Returns the text of the first fault, or nothing when all values were read. Nothing here
    // depends on the pass; that is left to checkAgainstPass, which needs these fields filled.
    std::string fault;
    if (line.has("size") && !parseSize(line.value("size"), options.width, options.height))
        return "bad size '" + line.value("size") + "' for --size: give WxH with each side a whole number from 1 to " +
               std::to_string(largestSide) + ", e.g. 1280x720";
    if (!line.number("time", options.time, fault)) return fault;
    for (int i = 0; i < trackCount; ++i) {
        float value = 0;
        if (!line.number(trackName(i), value, fault)) return fault;
        // Stored only when the option was given, so that "--s3 0" (a value of 0 that replaces the
        // track file's) stays distinct from no --s3 at all (an empty optional, for which
        // trackValues may turn to the file).
        if (line.has(trackName(i))) options.tracks[size_t(i)] = value;
    }
    // An absent --alpha and a written "over-black" end up the same in keepAlpha; checkAgainstPass
    // asks the command line itself to tell them apart.
    const std::string alpha = line.value("alpha", "over-black");
    if (alpha != "keep" && alpha != "over-black")
        return "bad value '" + alpha + "' for --alpha: give keep (or over-black, the default)";
    options.keepAlpha = alpha == "keep";
    options.trackFolder = line.value("tracks");
    if (line.has(pieceFolderOption.name)) options.piece = line.value(pieceFolderOption.name);
    options.noTracks = line.has(noTracksOption.name);
    options.tex0 = line.value("tex0");
    options.tex1 = line.value("tex1");
    options.out = line.value("out");
    options.source = line.has("source");
    return std::nullopt;
}

// What the options ask of the pass that it cannot do.
std::optional<std::string> checkAgainstPass(const FxrunOptions& options, const ToolCommandLine& line) {
    // This pass is made only to be asked about and is dropped on return; fxrunMain makes its own.
    // An unknown name yields null, which has to be ruled out before readsTracks dereferences it.
    const std::unique_ptr<ofxFXObject> pass = makePass(options.pass);
    if (!pass) return "unknown pass '" + options.pass + "'; the passes are " + passList();
    if (options.source) {
        // A single given option can only be --source itself. This returns before the --out tests
        // because printing the program writes no file.
        if (line.given.size() == 1) return std::nullopt;
        return "--source takes no other option";
    }
    // Track options are refused, not ignored, for a pass that would not use them. The message
    // names the lowest-numbered track value given, then --tracks, then --no-tracks.
    if (!readsTracks(*pass)) {
        for (int i = 0; i < trackCount; ++i)
            if (options.tracks[size_t(i)]) return "--" + trackName(i) + ": " + options.pass + " reads no track values";
        for (const char* option : {"tracks", noTracksOption.name})
            if (line.has(option)) return std::string("--") + option + ": " + options.pass + " reads no track values";
    }
    if (line.has("tracks") && options.noTracks) return "--tracks and --no-tracks: give one of them";
    if (options.out.empty()) return "no --out file given";
    if (!ofIsImageFileName(options.out)) return "--out '" + options.out + "': the name must end in .exr or .png";
    // The name has passed the extension test above, so one that is not PNG is OpenEXR here. Only
    // an explicit over-black is refused: as a mere default it has no effect on an OpenEXR file.
    if (line.has("alpha") && !options.keepAlpha && !isPng(options.out))
        return "--alpha over-black is for PNG output; an OpenEXR file keeps the four floats";
    return std::nullopt;
}
} // namespace

std::optional<int> parseFxrunOptions(int argc, char** argv, FxrunOptions& options) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, usageText, argc, argv, fxrunOptions, line)) return stop;
    if (line.operands.empty()) return usageFault("no pass given; the passes are " + passList());
    if (line.operands.size() > 1)
        return usageFault("unexpected argument '" + line.operands[1] + "' after the pass " + line.operands[0]);
    // The pass name has to be in place before checkAgainstPass, which looks the pass up by it.
    // Both steps below report through usageFault, so their faults count as a wrong command line.
    options.pass = line.operands[0];
    if (std::optional<std::string> fault = readValues(line, options)) return usageFault(*fault);
    if (std::optional<std::string> fault = checkAgainstPass(options, line)) return usageFault(*fault);
    return std::nullopt;
}

namespace {
// "tex0" and "tex1", each read from its file when one is given.
using Inputs = std::array<std::optional<ofFloatImage>, 2>;

bool readInputs(const FxrunOptions& options, Inputs& inputs, std::string& error) {
    const std::string* files[2] = {&options.tex0, &options.tex1};
    for (int i = 0; i < 2; ++i) {
        if (files[i]->empty()) continue;
        const std::string name = "--tex" + std::to_string(i);
        // An entry is filled only for a file that was named, and fxrunMain takes a filled entry to
        // mean that the option was given. After a failure the entry may hold an empty picture, so
        // inputs is of use only when this returns true.
        inputs[i].emplace();
        ofFloatImage& picture = *inputs[i];
        if (!checkReadable(*files[i], error)) return false;
        // The size first, from the header: a small file may declare a
        // picture that takes gigabytes to decode.
        int width = 0, height = 0;
        if (!ofReadImageFileSize(*files[i], width, height, error)) {
            error = name + " " + error;
            return false;
        }
        // The match with the pass's size also bounds the decoding that follows: at 1280x720 the
        // four floats per pixel come to 1280 x 720 x 16 = 14,745,600 bytes.
        if (width != options.width || height != options.height) {
            error = name + " '" + *files[i] + "' is " + std::to_string(width) + "x" + std::to_string(height) +
                    ", not the pass's " + std::to_string(options.width) + "x" + std::to_string(options.height);
            return false;
        }
        if (!ofLoadImageFile(*files[i], picture, error)) {
            error = name + " " + error;
            return false;
        }
    }
    return true;
}

// s1 to s9: given ones, then those of the track files (--tracks DIR or the
// piece's folder), for a pass that reads them; without files, 0.
bool trackValues(const FxrunOptions& options, bool passReadsTracks, std::array<float, trackCount>& values,
                 std::string& error) {
    PieceFolder piece;
    if (!findPieceFolder(tool, options.piece, piece, error)) return false;
    // --tracks takes precedence over the piece's folder, whichever way that one was found.
    const std::string folder = options.trackFolder.empty() ? piece.path : options.trackFolder;
    std::array<bool, trackCount> fromFiles{};
    bool anyFromFiles = false;
    for (int i = 0; i < trackCount; ++i) {
        values[size_t(i)] = options.tracks[size_t(i)].value_or(0.f);
        // With "--s3 5" on a pass that reads tracks, values[2] is 5 and fromFiles[2] is false,
        // while the other eight are marked to be read. With --no-tracks none is marked, and those
        // not given stay at 0.
        fromFiles[size_t(i)] = passReadsTracks && !options.noTracks && !options.tracks[size_t(i)];
        anyFromFiles = anyFromFiles || fromFiles[size_t(i)];
    }
    // The folder is looked into only when some value must come from it, so nine given values, or
    // --no-tracks, work without any track files.
    if (!anyFromFiles) return true;
    if (std::optional<std::string> bad = trackFilesFault(folder)) {
        error = *bad;
        return false;
    }
    // Only the marked entries are replaced; the values given on the command line, set in the loop
    // above, stay.
    return readPieceTrackValues(folder, options.time, fromFiles, values, error);
}

// As the window shows it: each channel clamped to 0..1 (NaN to 0), then
// blended over black, so the colour times the alpha and an opaque pixel.
void composeOverBlack(ofFloatImage& image) {
    // The comparison is written so that NaN fails it and takes the 0 branch; std::min or std::max
    // alone could let a NaN through, depending on the order of their arguments.
    auto unit = [](float v) { return v > 0.f ? std::min(v, 1.f) : 0.f; };
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const float alpha = unit(image.rgba[i + 3]);
        // A pixel (2, 0.5, -1) with alpha 0.5 becomes (0.5, 0.25, 0) with alpha 1: the clamp comes
        // before the multiplication, so a bright 2 counts as 1.
        for (size_t c = 0; c < 3; ++c) image.rgba[i + c] = unit(image.rgba[i + c]) * alpha;
        image.rgba[i + 3] = 1.f;
    }
}

bool allocated(ofxFXObject& pass) {
    return pass.outputPair.buffers[0].isAllocated() && pass.outputPair.buffers[1].isAllocated();
}
} // namespace

int fxrunMain(int argc, char** argv) {
    FxrunOptions options;
    if (std::optional<int> stop = parseFxrunOptions(argc, argv, options)) return *stop;
    // Not tested for null, since parseFxrunOptions has already refused a name that makePass does
    // not know.
    const std::unique_ptr<ofxFXObject> pass = makePass(options.pass);
    if (options.source) {
        // Printed before any window is made, which is why --source needs no display.
        std::fputs(pass->fragmentSource.c_str(), stdout);
        return toolDone;
    }
    std::string error;
    OutputFile out;
    // Opened ahead of the slower work, so an output that cannot be opened ends the run before
    // pictures are decoded or a pass is run.
    if (!out.open(options.out, error)) return inputFault(error);
    Inputs inputs;
    if (!readInputs(options, inputs, error)) return inputFault(error);
    PassValues values;
    values.time = options.time;
    // Setting mouse, even to (0, 0), makes runPassOnce write the uniform again after the frame's
    // setters; left empty, the cursor's position would stay in it.
    values.mouse = {0.f, 0.f};
    if (!trackValues(options, readsTracks(*pass), values.tracks, error)) return inputFault(error);

    // A tiny window: the passes draw into framebuffers of their own.
    ofSetupOpenGL(16, 16, OF_WINDOW);
    // Has to precede the making of textures and framebuffers: they become GL_TEXTURE_2D with
    // coordinates from 0 to 1 instead of rectangle textures addressed in pixels.
    ofDisableArbTex();
    // With blending on, the pass's colour would be mixed with what the buffer holds according to
    // its alpha, and the four floats would not arrive as the program wrote them.
    ofDisableBlendMode();
    pass->allocate(options.width, options.height);
    if (!allocated(*pass)) return inputFault("cannot allocate " + options.pass + "'s float framebuffers");
    if (!pass->program.isLoaded()) return inputFault("the program of " + options.pass + " did not link");
    // runPassOnce binds no more inputs than the pass has, so a surplus picture would be dropped
    // without a word. A pass with one input refuses --tex1 here, as 1 >= 1.
    for (int i = 0; i < 2; ++i)
        if (inputs[i] && i >= pass->inputCount)
            return usageFault("--tex" + std::to_string(i) + ": " + options.pass + " has no input tex" +
                              std::to_string(i));

    // bound holds pointers into this array, so the array must outlive the run. Its fixed size
    // keeps the addresses valid while bound grows.
    ofTexture textures[2];
    std::vector<const ofTexture*> bound;
    for (int i = 0; i < 2; ++i) {
        if (inputs[i]) textures[i] = floatTexture(*inputs[i]);
        // The null keeps the place of an input not given: with --tex1 alone, bound is {null,
        // tex1}, and the picture is not mistaken for tex0.
        bound.push_back(inputs[i] ? &textures[i] : nullptr);
    }
    const ofFbo& rendered = runPassOnce(*pass, bound, values);
    // The first run since allocate renders into the buffer that the pass
    // then hands on.
    if (rendered.getTexture().getTextureId() != pass->getTexture().getTextureId())
        return inputFault("the rendered buffer is not the one " + options.pass + " hands on");
    ofFloatImage picture = readImage(rendered);
    // Works on the copy in memory, not on the framebuffer. An OpenEXR picture skips this with or
    // without --alpha keep.
    if (isPng(options.out) && !options.keepAlpha) composeOverBlack(picture);
    // Cleared so that a nonzero errno after a failed save stems from the save and not from an
    // earlier call; if it is still 0, the message blames the encoder.
    errno = 0;
    if (!ofSaveImageFile(out.asidePath(), picture, options.out, error))
        return inputFault(cannotWrite(options.out, errno != 0 ? std::strerror(errno) : "the encoder failed"));
    // Commit comes last, and each failure above returns without reaching it.
    if (!out.commit(error)) return inputFault(error);
    return toolDone;
}
