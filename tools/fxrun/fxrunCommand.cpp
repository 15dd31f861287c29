#include "fxrunCommand.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofImageFile.h"
#include "passRegistry.h"
#include "passRun.h"

namespace {
constexpr int largestSide = 16384;
constexpr int trackCount = 9;

const char* const usageText = R"(Usage: fxrun PASS --size WxH [--time T] [--s1 V ... --s9 V] [--tex0 FILE] [--tex1 FILE] --out FILE
       fxrun PASS --source
       fxrun --help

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
  --size WxH         the size of the pass in pixels, each side 1 to 16384
  --time T           the piece's time in seconds (default 0)
  --s1 V ... --s9 V  the track values, for ofxFrontSide only (default 0)
  --tex0 FILE        the picture bound as tex0, for the passes that have it
  --tex1 FILE        the picture bound as tex1, for ofxFrontSide only
                     A picture must be WxH; one not given is opaque black.
  --out FILE         where to write the rendered picture
  --source           print the pass's fragment program and stop
  --help             print this text and stop

Pictures are OpenEXR (.exr: RGBA, 32-bit float) or PNG (.png: 8 bits per
channel; written clamped to 0..1), by the file name's extension. A file
holds the picture as the piece's window shows it: its first row is the top.
The piece hands every pass the cursor's position as "mouse", which no pass
reads; fxrun hands it (0, 0) wherever the cursor is.

Exit status: 0 done; 2 a fault in the command line or an input picture
(named on stderr in one line); 1 the picture could not be made or written.
)";

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "fxrun: %s\n", message.c_str());
    return code;
}

bool parseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    return fault == std::errc() && stop == end && std::isfinite(value);
}

bool parseSide(std::string_view text, int& side) {
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, side);
    return fault == std::errc() && stop == end && side >= 1 && side <= largestSide;
}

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

// The index of "--s1" to "--s9", or -1.
int trackIndex(const std::string& option) {
    if (option.size() != 4 || option.compare(0, 3, "--s") != 0 || option[3] < '1' || option[3] > '9') return -1;
    return option[3] - '1';
}

bool setValue(FxrunOptions& options, const std::string& option, const std::string& value, std::string& error) {
    if (option == "--size") {
        if (parseSize(value, options.width, options.height)) return true;
        error = "bad size \"" + value + "\": give WxH with each side a whole number from 1 to " +
                std::to_string(largestSide) + ", e.g. 1280x720";
        return false;
    }
    const int track = trackIndex(option);
    float number = 0;
    if (option == "--time" || track >= 0) {
        if (!parseFloat(value, number)) {
            error = "bad number \"" + value + "\" for " + option + ": give a finite decimal number";
            return false;
        }
        if (track >= 0) options.tracks[size_t(track)] = number;
        else options.time = number;
        return true;
    }
    if (option == "--tex0") options.tex0 = value;
    else if (option == "--tex1") options.tex1 = value;
    else if (option == "--out") options.out = value;
    return true;
}

bool takesValue(const std::string& option) {
    return option == "--size" || option == "--time" || option == "--tex0" || option == "--tex1" || option == "--out" ||
           trackIndex(option) >= 0;
}

// What the options ask of the pass that it cannot do.
bool checkAgainstPass(const FxrunOptions& options, const std::vector<std::string>& given, std::string& error) {
    const std::unique_ptr<ofxFXObject> pass = makePass(options.pass);
    if (!pass) {
        error = "unknown pass \"" + options.pass + "\"; the passes are " + passList();
        return false;
    }
    if (options.source) {
        if (given.size() == 1) return true;
        error = "--source takes no other option";
        return false;
    }
    for (int i = 0; i < trackCount; ++i)
        if (options.tracks[size_t(i)] && !readsTracks(*pass)) {
            error = "--s" + std::to_string(i + 1) + ": " + options.pass + " reads no track values";
            return false;
        }
    if (options.width == 0) {
        error = "no --size given";
        return false;
    }
    if (options.out.empty()) {
        error = "no --out file given";
        return false;
    }
    if (!ofIsImageFileName(options.out)) {
        error = "--out \"" + options.out + "\": the name must end in .exr or .png";
        return false;
    }
    return true;
}
} // namespace

bool parseFxrunOptions(const std::vector<std::string>& args, FxrunOptions& options, std::string& error) {
    std::vector<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        if (arg.rfind("-", 0) != 0) {
            if (!options.pass.empty()) {
                error = "unexpected argument \"" + arg + "\" after the pass " + options.pass;
                return false;
            }
            options.pass = arg;
            continue;
        }
        for (const std::string& seen : given)
            if (seen == arg) {
                error = arg + " given twice";
                return false;
            }
        given.push_back(arg);
        if (arg == "--source") {
            options.source = true;
            continue;
        }
        if (!takesValue(arg)) {
            error = "unknown option \"" + arg + "\"; see fxrun --help";
            return false;
        }
        if (i + 1 == args.size()) {
            error = arg + " needs a value";
            return false;
        }
        if (!setValue(options, arg, args[++i], error)) return false;
    }
    if (options.pass.empty()) {
        error = "no pass given; the passes are " + passList() + " (see fxrun --help)";
        return false;
    }
    return checkAgainstPass(options, given, error);
}

namespace {
// "tex0" and "tex1", each read from its file when one is given.
using Inputs = std::array<std::optional<ofFloatImage>, 2>;

bool readInputs(const FxrunOptions& options, Inputs& inputs, std::string& error) {
    const std::string* files[2] = {&options.tex0, &options.tex1};
    for (int i = 0; i < 2; ++i) {
        if (files[i]->empty()) continue;
        const std::string name = "--tex" + std::to_string(i);
        ofFloatImage& picture = inputs[i].emplace();
        if (!ofLoadImageFile(*files[i], picture, error)) {
            error = name + " " + error;
            return false;
        }
        if (picture.width != options.width || picture.height != options.height) {
            error = name + " \"" + *files[i] + "\" is " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + ", not the pass's " + std::to_string(options.width) + "x" +
                    std::to_string(options.height);
            return false;
        }
    }
    return true;
}

bool allocated(ofxFXObject& pass) {
    return pass.outputPair.buffers[0].isAllocated() && pass.outputPair.buffers[1].isAllocated();
}
} // namespace

int fxrunMain(int argc, char** argv) {
    FxrunOptions options;
    std::string error;
    if (!parseFxrunOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) return fail(2, error);
    if (options.help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    const std::unique_ptr<ofxFXObject> pass = makePass(options.pass);
    if (options.source) {
        std::fputs(pass->fragmentSource.c_str(), stdout);
        return 0;
    }
    Inputs inputs;
    if (!readInputs(options, inputs, error)) return fail(2, error);

    // A tiny window: the passes draw into framebuffers of their own.
    ofSetupOpenGL(16, 16, OF_WINDOW);
    ofDisableArbTex();
    ofDisableBlendMode();
    pass->allocate(options.width, options.height);
    if (!allocated(*pass)) return fail(1, "cannot allocate " + options.pass + "'s float framebuffers");
    if (!pass->program.isLoaded()) return fail(1, "the program of " + options.pass + " did not link");
    for (int i = 0; i < 2; ++i)
        if (inputs[i] && i >= pass->inputCount)
            return fail(2, "--tex" + std::to_string(i) + ": " + options.pass + " has no input tex" + std::to_string(i));

    ofTexture textures[2];
    std::vector<const ofTexture*> bound;
    for (int i = 0; i < 2; ++i) {
        if (inputs[i]) textures[i] = floatTexture(*inputs[i]);
        bound.push_back(inputs[i] ? &textures[i] : nullptr);
    }
    PassValues values;
    values.time = options.time;
    values.mouse = {0.f, 0.f};
    for (int i = 0; i < trackCount; ++i) values.tracks[size_t(i)] = options.tracks[size_t(i)].value_or(0.f);

    const ofFbo& rendered = runPassOnce(*pass, bound, values);
    // The first run since allocate renders into the buffer that the pass
    // then hands on.
    if (rendered.getTexture().getTextureId() != pass->getTexture().getTextureId())
        return fail(1, "the rendered buffer is not the one " + options.pass + " hands on");
    if (!ofSaveImageFile(options.out, readImage(rendered), error)) return fail(1, error);
    return 0;
}
